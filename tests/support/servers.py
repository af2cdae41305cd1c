#!/usr/bin/env python3
"""Local test servers for pelmor's HTTP tests (Python 3 standard library; HTTP/2 when the
h2 package is importable).

What it provides, all listening on 127.0.0.1 with ephemeral ports:
  - TestCA: a throwaway certificate authority made with the openssl command, issuing
    server certificates (valid, expired, for another name) and a second, untrusted CA;
  - Server: an HTTP/1.1 server, plain or TLS; with TLS it can offer HTTP/2 by ALPN;
  - Proxy: a forward proxy (CONNECT tunnels and absolute-form GET of http targets) that
    routes only to 127.0.0.1;
  - MuteListener (accepts, reads, never answers) and FullListener (its accept queue is
    full, so connecting hangs).
Every request seen by any of them is recorded in one Log, which the /_log path returns.

Built-in paths (query parameters in brackets):
  /echo                      200 with the request head as received as its body
  /status [code reason body] that status, reason phrase and body
  /gzip [body members damage]  body in the gzip coding; damage=crc|header|trunc|trailing
  /coded [coding body]       Content-Encoding: coding; deflate is really deflated
  /redirect [n code final t] n > 0: redirect to n-1; n = 0: 200 "end of chain"
  /redirect-to [loc code]    one redirect with that Location as given (none if absent)
  /delay-head [ms]           the whole response after ms milliseconds
  /trickle [ms count bytes length code]  head now, then one byte group per ms
  /hold [body ms code]       a chunked body sent whole, its last chunk held back for ms
  /cut [length send]         Content-Length: length, send bytes, then close
  /reset [send]              send bytes of a response head, then reset the connection
  /reset-after [ms]          a whole keep-alive response, then a reset after ms
  /never [ms]                read the request, answer nothing for ms
  /endless-headers           a status line, then header lines until the client leaves
  /big [bytes gzip]          a body of that many "a" bytes, gzip-coded if gzip=1
  /_log [match clear]        the records whose text holds match; clear=1 empties the log
  /_route (POST) [path code ctype coding]  serve the request body at path from now on

Command line (what the C++ tests start):
  servers.py [--name HOST ...] [--lifetime SECONDS]
prints one line "READY key=value ..." and serves until standard input closes or the
lifetime ends, whichever is first. As a module, Toolkit.start() does the same in-process.
"""

import gzip
import os
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

try:
    import h2.config
    import h2.connection
    import h2.events
    import h2.settings
    HAVE_H2 = True
except ImportError:  # the HTTP/2 server is optional
    HAVE_H2 = False

LOOPBACK = "127.0.0.1"
MAX_HEAD = 64 * 1024          # request heads larger than this are refused
IDLE_TIMEOUT = 30.0           # a connection idle this long is closed
MAX_WAIT_MS = 120_000         # longest delay or hold any path will do
MAX_BODY = 64 * 1024 * 1024   # largest body /big or /trickle will send


# --------------------------------------------------------------------------- certificates

class TestCA:
    """A certificate authority in a directory, driven through the openssl command."""

    CONFIG = """\
[ca]
default_ca = test_ca
[test_ca]
dir = {dir}
database = $dir/index.txt
new_certs_dir = $dir/issued
serial = $dir/serial
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[anything]
commonName = supplied
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
"""

    def __init__(self, directory, name="Pelmor Test CA"):
        self.dir = directory
        os.makedirs(os.path.join(directory, "issued"), exist_ok=True)
        open(os.path.join(directory, "index.txt"), "w").close()
        with open(os.path.join(directory, "serial"), "w") as f:
            f.write("1000\n")
        self.config = os.path.join(directory, "ca.cnf")
        with open(self.config, "w") as f:
            f.write(self.CONFIG.format(dir=directory))
        self.key = os.path.join(directory, "ca.key")
        self.cert = os.path.join(directory, "ca.pem")
        self._openssl("req", "-x509", "-new", "-newkey", "ec", "-pkeyopt",
                      "ec_paramgen_curve:prime256v1", "-nodes", "-days", "3650",
                      "-subj", "/CN=" + name, "-keyout", self.key, "-out", self.cert,
                      "-addext", "basicConstraints=critical,CA:TRUE",
                      "-addext", "keyUsage=critical,keyCertSign,cRLSign")

    def _openssl(self, *args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, timeout=60)

    def issue(self, label, names, expired=False):
        """A server certificate for names (DNS names or IPv4 addresses); returns the
        paths of the certificate and its key."""
        key = os.path.join(self.dir, label + ".key")
        csr = os.path.join(self.dir, label + ".csr")
        cert = os.path.join(self.dir, label + ".pem")
        ext = os.path.join(self.dir, label + ".ext")
        alt = ",".join(("IP:" if _is_ipv4(n) else "DNS:") + n for n in names)
        with open(ext, "w") as f:
            f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                    "subjectAltName=" + alt + "\n")
        self._openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-subj", "/CN=" + names[0], "-keyout", key, "-out", csr)
        dates = (["-startdate", "20000101000000Z", "-enddate", "20010101000000Z"] if expired
                 else ["-days", "3650"])
        self._openssl("ca", "-batch", "-notext", "-config", self.config, "-cert", self.cert,
                      "-keyfile", self.key, "-in", csr, "-out", cert, "-extfile", ext, *dates)
        return cert, key


def _is_ipv4(name):
    try:
        socket.inet_aton(name)
        return name.count(".") == 3
    except OSError:
        return False


def tls_context(cert, key, alpn=("http/1.1",)):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    ctx.load_cert_chain(cert, key)
    ctx.set_alpn_protocols(list(alpn))
    return ctx


# --------------------------------------------------------------------------- the record

class Log:
    """Every request any server or the proxy saw, as text blocks:
    "request server=NAME conn=N proto=P", the request line, its header lines, a blank line."""

    def __init__(self):
        self._lock = threading.Lock()
        self._records = []

    def add(self, server, conn, proto, request_line, headers):
        text = "request server=%s conn=%d proto=%s\n%s\n" % (server, conn, proto, request_line)
        text += "".join("%s: %s\n" % (n, v) for n, v in headers) + "\n"
        with self._lock:
            self._records.append(text)

    def text(self, match="", clear=False):
        with self._lock:
            out = "".join(r for r in self._records if match in r)
            if clear:
                self._records.clear()
        return out


_conn_ids = iter(range(1, 1 << 62))
_conn_lock = threading.Lock()


def _next_conn_id():
    with _conn_lock:
        return next(_conn_ids)


# --------------------------------------------------------------------------- requests

class Request:
    def __init__(self, method, target, version, headers, raw_head, proto):
        self.method = method
        self.target = target
        self.version = version
        self.headers = headers            # list of (name, value) as received
        self.raw_head = raw_head          # bytes of the head as received (HTTP/1.1)
        self.proto = proto
        self.body = b""
        split = urllib.parse.urlsplit(target)
        self.path = split.path
        self.query = {k: v[0] for k, v in urllib.parse.parse_qs(split.query, keep_blank_values=True).items()}

    def header(self, name):
        for n, v in self.headers:
            if n.lower() == name.lower():
                return v
        return None

    def int_arg(self, name, default, lo=0, hi=MAX_BODY):
        try:
            return max(lo, min(hi, int(self.query.get(name, default))))
        except ValueError:
            return default


def read_head(rfile):
    """The request head up to its blank line, or None when the peer went away first."""
    lines = []
    size = 0
    while True:
        line = rfile.readline(MAX_HEAD + 1)
        if not line:
            return None
        size += len(line)
        if size > MAX_HEAD:
            return None
        lines.append(line)
        if line in (b"\r\n", b"\n"):
            if len(lines) == 1:      # blank lines ahead of a request are passed over
                lines = []
                continue
            return b"".join(lines)


def read_head_unbuffered(sock):
    """The head read byte by byte, so that nothing after it is taken from the socket (a
    tunnel's first bytes belong to the tunnel)."""
    raw = b""
    while not raw.endswith(b"\r\n\r\n") and len(raw) <= MAX_HEAD:
        b = sock.recv(1)
        if not b:
            return None
        raw += b
    return raw if raw.endswith(b"\r\n\r\n") else None


def parse_head(raw, proto):
    text = raw.decode("latin-1")
    lines = text.split("\n")
    parts = lines[0].rstrip("\r").split(" ")
    if len(parts) != 3:
        return None
    headers = []
    for line in lines[1:]:
        line = line.rstrip("\r")
        if not line:
            break
        name, _, value = line.partition(":")
        headers.append((name, value.strip()))
    return Request(parts[0], parts[1], parts[2], headers, raw, proto)


class Reply:
    """A whole response: what the simple paths give, over HTTP/1.1 or HTTP/2 alike."""

    def __init__(self, status=200, body=b"", headers=(), reason=None, delay_ms=0):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode()
        self.headers = list(headers)
        self.reason = reason
        self.delay_ms = delay_ms


REASONS = {200: "OK", 204: "No Content", 299: "Whatever", 300: "Multiple Choices",
           301: "Moved Permanently", 302: "Found", 303: "See Other", 304: "Not Modified",
           307: "Temporary Redirect", 308: "Permanent Redirect", 400: "Bad Request",
           404: "Not Found", 500: "Internal Server Error"}


def gzip_members(body, members):
    if members <= 1:
        return gzip.compress(body)
    step = max(1, len(body) // members)
    parts = [body[i:i + step] for i in range(0, len(body), step)] or [b""]
    return b"".join(gzip.compress(p) for p in parts)


def simple_reply(server, req):
    """The reply of a path that answers with one whole response, or None."""
    q = req.query
    custom = server.routes.get(req.path)
    if custom is not None:
        return custom
    if req.path == "/echo":
        head = req.raw_head if req.raw_head else (
            ("%s %s %s\r\n" % (req.method, req.target, req.version)) +
            "".join("%s: %s\r\n" % hv for hv in req.headers) + "\r\n").encode("latin-1")
        return Reply(200, head, [("Content-Type", "text/plain")])
    if req.path == "/status":
        code = req.int_arg("code", 200, 100, 999)
        return Reply(code, q.get("body", ""), [("Content-Type", "text/plain")], q.get("reason"))
    if req.path == "/gzip":
        body = q.get("body", "hello, gzip").encode()
        data = gzip_members(body, req.int_arg("members", 1, 1, 64))
        damage = q.get("damage", "")
        if damage == "crc":
            data = data[:-8] + bytes([data[-8] ^ 0xFF]) + data[-7:]
        elif damage == "header":
            data = b"\x1f\x8c" + data[2:]
        elif damage == "trunc":
            data = data[:len(data) // 2]
        elif damage == "trailing":
            data += b"garbage!"
        return Reply(200, data, [("Content-Type", "text/plain"), ("Content-Encoding", "gzip")])
    if req.path == "/coded":
        coding = q.get("coding", "br")
        body = q.get("body", "coded body").encode()
        if coding == "deflate":
            body = zlib.compress(body)
        return Reply(200, body, [("Content-Type", "text/plain"), ("Content-Encoding", coding)])
    if req.path == "/redirect":
        n = req.int_arg("n", 0, 0, 100)
        if n == 0:
            return Reply(200, "end of chain " + q.get("t", ""), [("Content-Type", "text/plain")])
        rest = dict(q)
        rest["n"] = str(n - 1)
        loc = "/redirect?" + urllib.parse.urlencode(rest)
        return Reply(req.int_arg("code", 302, 300, 399), "", [("Location", loc)])
    if req.path == "/redirect-to":
        headers = [("Location", q["loc"])] if "loc" in q else []
        return Reply(req.int_arg("code", 302, 300, 399), q.get("body", ""), headers)
    if req.path == "/delay-head":
        return Reply(200, q.get("body", "late"), [("Content-Type", "text/plain")],
                     delay_ms=req.int_arg("ms", 1000, 0, MAX_WAIT_MS))
    if req.path == "/big":
        body = b"a" * req.int_arg("bytes", 1024)
        headers = [("Content-Type", "text/plain")]
        if q.get("gzip") == "1":
            body = gzip.compress(body, 9)
            headers.append(("Content-Encoding", "gzip"))
        return Reply(200, body, headers)
    if req.path == "/_log":
        return Reply(200, server.log.text(q.get("match", ""), q.get("clear") == "1"),
                     [("Content-Type", "text/plain")])
    if req.path == "/_route" and req.method == "POST":
        headers = [("Content-Type", q.get("ctype", "application/octet-stream"))]
        if "coding" in q:
            headers.append(("Content-Encoding", q["coding"]))
        server.routes[q.get("path", "/")] = Reply(req.int_arg("code", 200, 100, 999), req.body, headers)
        return Reply(204)
    return None


# --------------------------------------------------------------------------- HTTP/1.1

class Exchange:
    """One request on an HTTP/1.1 connection and the means to answer it byte by byte."""

    def __init__(self, server, sock, req):
        self.server = server
        self.sock = sock
        self.req = req

    def send(self, data):
        try:
            self.sock.sendall(data)
            return True
        except OSError:
            return False

    def head(self, status, headers, reason=None):
        lines = ["HTTP/1.1 %d %s" % (status, reason if reason is not None else REASONS.get(status, "Status"))]
        lines += ["%s: %s" % hv for hv in headers]
        return self.send(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))

    def reply(self, r):
        if r.delay_ms and not self.server.sleep(r.delay_ms / 1000):
            return False
        if r.status in (204, 304) or r.status < 200:
            return self.head(r.status, r.headers, r.reason)  # these have no body (RFC 9110 6.4.1)
        headers = r.headers + [("Content-Length", str(len(r.body)))]
        return self.head(r.status, headers, r.reason) and self.send(r.body)

    def wait_gone(self, seconds):
        """Waits until the peer closes or seconds pass; True when the peer closed."""
        end = time.monotonic() + seconds
        while not self.server.stopping.is_set():
            left = end - time.monotonic()
            if left <= 0:
                return False
            self.sock.settimeout(min(left, 0.2))
            try:
                if not self.sock.recv(4096):
                    return True
            except socket.timeout:
                continue
            except OSError:
                return True
        return True

    def reset(self):
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.sock.close()


def streaming_reply(x):
    """Paths that answer over time or break the connection. False: close the connection."""
    req, q, server = x.req, x.req.query, x.server
    if req.path == "/trickle":
        every = req.int_arg("ms", 100, 1, MAX_WAIT_MS) / 1000
        count = req.int_arg("count", 600, 1, 100_000)
        group = b"x" * req.int_arg("bytes", 1, 1, 65536)
        length = req.query.get("length")
        headers = [("Content-Type", "text/plain")]
        headers.append(("Content-Length", length) if length else ("Transfer-Encoding", "chunked"))
        if not x.head(req.int_arg("code", 200, 100, 999), headers):
            return False
        for _ in range(count):
            if not server.sleep(every):
                return False
            data = group if length else b"%x\r\n%s\r\n" % (len(group), group)
            if not x.send(data):
                return False
        return False
    if req.path == "/hold":
        body = q.get("body", "held").encode()
        x.head(req.int_arg("code", 200, 100, 999), [("Content-Type", "text/plain"), ("Transfer-Encoding", "chunked")])
        x.send(b"%x\r\n%s\r\n" % (len(body), body))
        x.wait_gone(req.int_arg("ms", 30_000, 0, MAX_WAIT_MS) / 1000)
        return False
    if req.path == "/cut":
        length = req.int_arg("length", 100)
        sent = req.int_arg("send", 10, 0, length)
        x.head(200, [("Content-Type", "text/plain"), ("Content-Length", str(length))])
        x.send(b"c" * sent)
        return False
    if req.path == "/reset":
        x.send(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"[:req.int_arg("send", 0, 0, 41)])
        time.sleep(0.05)
        x.reset()
        return False
    if req.path == "/reset-after":
        x.reply(Reply(200, "answered, then reset", [("Content-Type", "text/plain")]))
        if server.sleep(req.int_arg("ms", 50, 0, MAX_WAIT_MS) / 1000):
            x.reset()
        return False
    if req.path == "/never":
        x.wait_gone(req.int_arg("ms", 60_000, 0, MAX_WAIT_MS) / 1000)
        return False
    if req.path == "/endless-headers":
        if not x.send(b"HTTP/1.1 200 OK\r\n"):
            return False
        filler = b"X-Filler: " + b"f" * 1000 + b"\r\n"
        for _ in range(MAX_BODY // len(filler)):
            if server.stopping.is_set() or not x.send(filler):
                return False
        return False
    return None


def serve_http1(server, sock, conn_id, proto_name):
    sock.settimeout(IDLE_TIMEOUT)
    rfile = sock.makefile("rb")
    try:
        if proto_name == "http/1.1" and server.tls is None and rfile.peek(1)[:1] == b"\x16":
            # A TLS ClientHello on the plain port: answer in plain HTTP, as servers do.
            sock.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        while not server.stopping.is_set():
            try:
                raw = read_head(rfile)
            except (OSError, ValueError):
                return
            if raw is None:
                return
            req = parse_head(raw, proto_name)
            if req is None:
                Exchange(server, sock, None).send(
                    b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                return
            length = req.header("Content-Length")
            if length and length.isdigit() and int(length) <= MAX_BODY:
                req.body = rfile.read(int(length))
            if req.path != "/_log":
                server.log.add(server.name, conn_id, proto_name, raw.decode("latin-1").split("\r\n")[0],
                               req.headers)
            x = Exchange(server, sock, req)
            outcome = streaming_reply(x)
            if outcome is None:
                r = simple_reply(server, req) or Reply(404, "not found", [("Content-Type", "text/plain")])
                outcome = x.reply(r)
            if not outcome or (req.header("Connection") or "").lower() == "close":
                return
    finally:
        try:
            rfile.close()
            sock.close()
        except OSError:
            pass


# --------------------------------------------------------------------------- HTTP/2

def serve_http2(server, sock, conn_id):
    """An HTTP/2 connection: every stream is answered by simple_reply, concurrently."""
    config = h2.config.H2Configuration(client_side=False, header_encoding="utf-8")
    conn = h2.connection.H2Connection(config=config)
    lock = threading.Lock()
    conn.initiate_connection()
    conn.update_settings({h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: 1000})
    sock.sendall(conn.data_to_send())
    pending = {}

    def answer(stream_id, req):
        r = simple_reply(server, req) or Reply(404, "not found")
        if r.delay_ms and not server.sleep(r.delay_ms / 1000):
            return
        headers = [(":status", str(r.status))] + [(n.lower(), v) for n, v in r.headers]
        headers.append(("content-length", str(len(r.body))))
        with lock:
            try:
                conn.send_headers(stream_id, headers, end_stream=not r.body)
                if r.body:  # bodies of these paths fit the initial flow-control window
                    conn.send_data(stream_id, r.body[:conn.local_flow_control_window(stream_id)],
                                   end_stream=True)
                sock.sendall(conn.data_to_send())
            except Exception:  # the stream or the connection went away meanwhile
                pass

    sock.settimeout(IDLE_TIMEOUT)
    try:
        while not server.stopping.is_set():
            data = sock.recv(65536)
            if not data:
                return
            with lock:
                events = conn.receive_data(data)
                for ev in events:
                    if isinstance(ev, h2.events.RequestReceived):
                        hd = dict(ev.headers)
                        plain = [(n, v) for n, v in ev.headers if not n.startswith(":")]
                        pending[ev.stream_id] = Request(hd.get(":method", ""), hd.get(":path", "/"),
                                                        "HTTP/2", plain, b"", "h2")
                    elif isinstance(ev, h2.events.DataReceived):
                        conn.acknowledge_received_data(ev.flow_controlled_length, ev.stream_id)
                        if ev.stream_id in pending:
                            pending[ev.stream_id].body += ev.data
                    elif isinstance(ev, h2.events.StreamEnded) and ev.stream_id in pending:
                        req = pending.pop(ev.stream_id)
                        if req.path != "/_log":
                            server.log.add(server.name, conn_id, "h2",
                                           "%s %s HTTP/2" % (req.method, req.target), req.headers)
                        threading.Thread(target=answer, args=(ev.stream_id, req), daemon=True).start()
                    elif isinstance(ev, h2.events.ConnectionTerminated):
                        return
                sock.sendall(conn.data_to_send())
    except Exception:  # a broken connection or a protocol error ends it
        return
    finally:
        try:
            sock.close()
        except OSError:
            pass


# --------------------------------------------------------------------------- listeners

class Listener:
    """A listening socket on 127.0.0.1 and an accept loop on its own thread."""

    def __init__(self, name, log, stopping, backlog=128):
        self.name = name
        self.log = log
        self.stopping = stopping
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((LOOPBACK, 0))
        self.sock.listen(backlog)
        self.port = self.sock.getsockname()[1]

    def sleep(self, seconds):
        """Sleeps unless the servers stop meanwhile; False when they do."""
        return not self.stopping.wait(seconds)

    def start(self):
        threading.Thread(target=self._accept_loop, daemon=True).start()
        return self

    def _accept_loop(self):
        self.sock.settimeout(0.5)
        while not self.stopping.is_set():
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            # Heads and bodies go out in separate writes: without this, Nagle's algorithm
            # and the client's delayed ACK hold the second one back for tens of milliseconds.
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=self.handle, args=(conn, _next_conn_id()), daemon=True).start()

    def handle(self, conn, conn_id):
        conn.close()


class Server(Listener):
    """HTTP/1.1, plain or over TLS; with alpn including "h2", HTTP/2 where the client picks it."""

    def __init__(self, name, log, stopping, tls=None):
        super().__init__(name, log, stopping)
        self.tls = tls
        self.routes = {}

    def route(self, path, body, status=200, headers=(("Content-Type", "application/octet-stream"),)):
        self.routes[path] = Reply(status, body, headers)

    def handle(self, conn, conn_id):
        proto = "http/1.1"
        if self.tls is not None:
            conn.settimeout(10)
            try:
                conn = self.tls.wrap_socket(conn, server_side=True)
            except (OSError, ssl.SSLError):
                conn.close()
                return
            proto = conn.selected_alpn_protocol() or "http/1.1"
        if proto == "h2" and HAVE_H2:
            serve_http2(self, conn, conn_id)
        else:
            serve_http1(self, conn, conn_id, proto)


class MuteListener(Listener):
    """Accepts connections, reads what comes and never answers."""

    def handle(self, conn, conn_id):
        Exchange(self, conn, None).wait_gone(MAX_WAIT_MS / 1000)
        conn.close()


class FullListener(Listener):
    """A listener whose accept queue is kept full, so a new connection is never completed."""

    def __init__(self, name, log, stopping):
        super().__init__(name, log, stopping, backlog=0)
        self.filler = socket.create_connection((LOOPBACK, self.port), timeout=2)

    def start(self):
        return self  # never accepts


class Proxy(Listener):
    """A forward proxy: CONNECT tunnels and absolute-form GET of http targets. Targets are
    routed by the table (host:port to a 127.0.0.1 port); localhost, *.localhost and
    127.0.0.1 targets go to their own port on 127.0.0.1; anything else gets 502, so nothing
    leaves this machine."""

    def __init__(self, name, log, stopping, routes=None, refuse=False):
        super().__init__(name, log, stopping)
        self.routes = dict(routes or {})
        self.refuse = refuse

    def upstream(self, hostport):
        if hostport in self.routes:
            return self.routes[hostport]
        host, _, port = hostport.rpartition(":")
        if (host in ("localhost", LOOPBACK) or host.endswith(".localhost")) and port.isdigit():
            return int(port)
        return None

    def handle(self, conn, conn_id):
        conn.settimeout(IDLE_TIMEOUT)
        try:
            raw = read_head_unbuffered(conn)
            req = parse_head(raw, "proxy") if raw else None
            if req is None:
                return
            x = Exchange(self, conn, req)
            if req.method == "CONNECT":
                self.log.add(self.name, conn_id, "connect", "CONNECT %s %s" % (req.target, req.version),
                             req.headers)
                port = self.upstream(req.target)
                if self.refuse or port is None:
                    x.head(403 if self.refuse else 502, [("Content-Length", "0")])
                    return
                up = socket.create_connection((LOOPBACK, port), timeout=5)
                up.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                x.send(b"HTTP/1.1 200 Connection established\r\n\r\n")
                self._pump(conn, up)
                return
            split = urllib.parse.urlsplit(req.target)
            self.log.add(self.name, conn_id, "forward", "%s %s %s" % (req.method, req.target, req.version),
                         req.headers)
            port = self.upstream(split.netloc if split.port else split.netloc + ":80")
            if split.scheme != "http" or port is None:
                x.head(502, [("Content-Length", "0")])
                return
            origin = split.path or "/"
            if split.query:
                origin += "?" + split.query
            head = "%s %s HTTP/1.1\r\n" % (req.method, origin)
            head += "".join("%s: %s\r\n" % (n, v) for n, v in req.headers
                            if n.lower() not in ("connection", "proxy-connection", "proxy-authorization"))
            head += "Connection: close\r\n\r\n"
            up = socket.create_connection((LOOPBACK, port), timeout=5)
            up.sendall(head.encode("latin-1"))
            self._relay(up, conn)
        except OSError:
            return
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def _relay(self, src, dst):
        src.settimeout(IDLE_TIMEOUT)
        try:
            while not self.stopping.is_set():
                data = src.recv(65536)
                if not data:
                    return
                dst.sendall(data)
        except OSError:
            return
        finally:
            src.close()

    def _pump(self, client, up):
        def down():
            self._relay(up, client)
            # The origin has closed: let the client see the end of the tunnel too.
            try:
                client.shutdown(socket.SHUT_WR)
            except OSError:
                pass
        t = threading.Thread(target=down, daemon=True)
        t.start()
        self._relay_to(client, up)
        t.join(IDLE_TIMEOUT)

    def _relay_to(self, client, up):
        client.settimeout(IDLE_TIMEOUT)
        try:
            while not self.stopping.is_set():
                data = client.recv(65536)
                if not data:
                    break
                up.sendall(data)
        except OSError:
            pass
        try:
            up.shutdown(socket.SHUT_WR)
        except OSError:
            pass


# --------------------------------------------------------------------------- the toolkit

class Toolkit:
    """The whole set, ready for a test: certificates, servers, proxy, misbehaving listeners."""

    def __init__(self, names=("list.pelmor.example",)):
        self.dir = tempfile.mkdtemp(prefix="pelmor-servers-")
        self.stopping = threading.Event()
        self.log = Log()
        ca = TestCA(os.path.join(self.dir, "ca"))
        rogue = TestCA(os.path.join(self.dir, "rogue"), "Pelmor Untrusted CA")
        local = ["localhost", LOOPBACK]
        good = ca.issue("server", local + list(names))
        expired = ca.issue("expired", local, expired=True)
        other = ca.issue("other", ["other.example"])
        untrusted = rogue.issue("untrusted", local)
        self.ca_file = ca.cert
        self.empty_dir = os.path.join(self.dir, "no-certs")
        os.makedirs(self.empty_dir)
        s = self.stopping
        self.http = Server("http", self.log, s).start()
        self.https = Server("https", self.log, s, tls_context(*good)).start()
        self.h2 = Server("h2", self.log, s, tls_context(*good, alpn=("h2", "http/1.1"))).start() if HAVE_H2 else None
        self.expired = Server("expired", self.log, s, tls_context(*expired)).start()
        self.wrongname = Server("wrongname", self.log, s, tls_context(*other)).start()
        self.untrusted = Server("untrusted", self.log, s, tls_context(*untrusted)).start()
        self.mute = MuteListener("mute", self.log, s).start()
        self.full = FullListener("full", self.log, s)
        routes = {n + ":443": self.https.port for n in names}
        routes.update({n + ":80": self.http.port for n in names})
        self.proxy = Proxy("proxy", self.log, s, routes).start()
        self.refusing_proxy = Proxy("refusing", self.log, s, routes, refuse=True).start()

    @classmethod
    def start(cls, names=("list.pelmor.example",)):
        return cls(names)

    def ports(self):
        return {"http": self.http.port, "https": self.https.port,
                "h2": self.h2.port if self.h2 else 0, "expired": self.expired.port,
                "wrongname": self.wrongname.port, "untrusted": self.untrusted.port,
                "mute": self.mute.port, "full": self.full.port, "proxy": self.proxy.port,
                "refusing": self.refusing_proxy.port}

    def env(self):
        """Environment for a client that should trust the test CA and reach the list
        service's host through the proxy."""
        return {"SSL_CERT_FILE": self.ca_file, "SSL_CERT_DIR": self.empty_dir,
                "HTTPS_PROXY": "http://%s:%d" % (LOOPBACK, self.proxy.port)}

    def client_env(self):
        """The environment for a run of the binary under test: the caller's, less its own
        proxy settings, plus env() and UTC as the local zone."""
        env = {k: v for k, v in os.environ.items()
               if k.lower() not in ("http_proxy", "https_proxy", "no_proxy", "all_proxy", "request_method")}
        env.update(self.env())
        env["TZ"] = "UTC"
        return env

    def stop(self):
        self.stopping.set()
        shutil.rmtree(self.dir, ignore_errors=True)


def main(argv):
    names = []
    lifetime = 600.0
    i = 0
    while i < len(argv):
        if argv[i] == "--name" and i + 1 < len(argv):
            names.append(argv[i + 1])
            i += 2
        elif argv[i] == "--lifetime" and i + 1 < len(argv):
            lifetime = float(argv[i + 1])
            i += 2
        else:
            print("usage: servers.py [--name HOST ...] [--lifetime SECONDS]", file=sys.stderr)
            return 2
    kit = Toolkit(names or ("list.pelmor.example",))
    fields = ["%s=%d" % kv for kv in kit.ports().items()]
    fields += ["ca=" + kit.ca_file, "certdir=" + kit.empty_dir]
    print("READY " + " ".join(fields), flush=True)
    done = threading.Event()

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except (OSError, ValueError):
            pass
        done.set()

    threading.Thread(target=watch_stdin, daemon=True).start()
    done.wait(lifetime)
    kit.stop()
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
