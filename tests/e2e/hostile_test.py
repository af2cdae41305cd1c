#!/usr/bin/env python3
"""The built binary against servers that misbehave: silence, endless or held bodies, endless
headers, compression bombs, redirect loops, bad certificates, resets, odd statuses and odd
documents, bad addresses and very long lists. Every run is bounded in time; the feeds that can
only fail at the 60-second read deadline share one run, so the file waits for it once.

Usage: hostile_test.py PATH-TO-PELMOR [unittest options]
"""

import collections
import gzip
import json
import os
import re
import resource
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import servers  # noqa: E402

BINARY = None
LIST_PATH = "/api/quorvane-list"
PREFIX = re.compile(rb"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ")
FAILED = b"failed to parse feed: "
# A day far enough back that every dated entry of the test feeds is recent.
ALL = ["-d", "-36500"]
DEADLINE = 60.0
PUB_DATE = "Mon, 02 Jan 2023 10:00:00 +0000"
DATE_LINE = b"January 2, 2023"


def rss(*items, root="rss", prefix=""):
    """An RSS 2.0 document holding items given as (title, link)."""
    body = "".join("<item><title>%s</title><link>%s</link><pubDate>%s</pubDate></item>"
                   % (t, l, PUB_DATE) for t, l in items)
    return ('<?xml version="1.0"?><%s%s version="2.0"><channel><title>t</title>%s</channel></%s%s>'
            % (prefix, root, body, prefix, root)).encode()


def block(title, link):
    return b"%s\n%s\n%s\n\n" % (DATE_LINE, title.encode(), link.encode())


def sanitized():
    """Whether the binary carries a sanitizer runtime, which inflates its memory and time."""
    with open(BINARY, "rb") as f:
        data = f.read()
    return b"__asan_init" in data or b"__tsan_init" in data


class Outcome:
    """A finished run: exit status, both streams, when each block and log line arrived
    (seconds after the start) and the peak resident size."""

    def __init__(self, status, stdout, stderr, elapsed, maxrss_kib, out_chunks, err_chunks):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.elapsed = elapsed
        self.maxrss_kib = maxrss_kib
        self.out_chunks = out_chunks
        self.err_chunks = err_chunks

    @staticmethod
    def _lines(chunks):
        """Whole lines, each with the time of the chunk that completed it."""
        pending = b""
        for t, data in chunks:
            pending += data
            *done, pending = pending.split(b"\n")
            for line in done:
                yield t, line
        if pending:
            yield None, pending

    def blocks(self, test):
        """The item blocks of standard output as (time, bytes); each must be four lines, the
        last empty (the test documents hold no line breaks in titles or links)."""
        lines = list(self._lines(self.out_chunks))
        test.assertEqual(len(lines) % 4, 0, self.stdout[-2000:])
        out = []
        for i in range(0, len(lines), 4):
            group = lines[i:i + 4]
            test.assertEqual(group[3][1], b"", self.stdout[-2000:])
            test.assertIsNotNone(group[3][0], "standard output ends inside a block")
            out.append((group[3][0], b"".join(line + b"\n" for _, line in group)))
        return out

    def failures(self, test):
        """The URLs of the failure lines as (time, url): every line of standard error is the
        logger's prefix and the failure text, followed by exactly one empty line."""
        lines = list(self._lines(self.err_chunks))
        test.assertEqual(len(lines) % 2, 0, self.stderr[-2000:])
        out = []
        for i in range(0, len(lines), 2):
            (t, text), (t_empty, empty) = lines[i], lines[i + 1]
            test.assertRegex(text, PREFIX)
            text = PREFIX.sub(b"", text)
            test.assertTrue(text.startswith(FAILED), text)
            test.assertEqual(empty, b"", self.stderr[-2000:])
            test.assertIsNotNone(t_empty, "standard error ends inside a line")
            out.append((t, text[len(FAILED):].decode("utf-8", "replace")))
        return out


def run_pelmor(env, args=ALL, timeout=30.0, nofile=None):
    """Runs the binary, reading both streams as they come; kills it after timeout seconds
    (the test then fails as a hang)."""
    def limits():
        if nofile is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))

    start = time.monotonic()
    proc = subprocess.Popen([BINARY] + list(args), env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limits)
    chunks = {"out": [], "err": []}

    def drain(pipe, into):
        fd = pipe.fileno()
        while True:
            data = os.read(fd, 1 << 16)
            if not data:
                return
            into.append((time.monotonic() - start, data))

    readers = [threading.Thread(target=drain, args=(proc.stdout, chunks["out"])),
               threading.Thread(target=drain, args=(proc.stderr, chunks["err"]))]
    for r in readers:
        r.start()
    killed = []
    timer = threading.Timer(timeout, lambda: (killed.append(True), proc.kill()))
    timer.start()
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.monotonic() - start
    timer.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)
    for r in readers:
        r.join()
    proc.stdout.close()
    proc.stderr.close()
    if killed:
        raise AssertionError("pelmor still running after %.0f s" % timeout)
    out = b"".join(d for _, d in chunks["out"])
    err = b"".join(d for _, d in chunks["err"])
    return Outcome(proc.returncode, out, err, elapsed, usage.ru_maxrss, chunks["out"], chunks["err"])


# --------------------------------------------------------------------------- local servers

class ResetListener(servers.Listener):
    """Answers every request with a head announcing a longer body, sends the bytes that the
    path names, then resets the connection (RST, not FIN)."""

    def __init__(self, name, log, stopping):
        super().__init__(name, log, stopping)
        self.bodies = {}

    def handle(self, conn, conn_id):
        conn.settimeout(10)
        try:
            raw = servers.read_head_unbuffered(conn)
            req = servers.parse_head(raw, "http/1.1") if raw else None
            if req is None:
                return
            body = self.bodies.get(req.path, b"")
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\n"
                         b"Content-Length: %d\r\n\r\n" % (len(body) + 1000) + body)
            time.sleep(0.3)  # let the client take in what was sent before the reset
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        finally:
            conn.close()


class CountingListener(servers.Listener):
    """Counts the connections made to it and closes each at once."""

    def __init__(self, name, log, stopping):
        super().__init__(name, log, stopping)
        self.count = 0
        self.lock = threading.Lock()

    def handle(self, conn, conn_id):
        with self.lock:
            self.count += 1
        conn.close()


def closed_port():
    """A port on 127.0.0.1 that nothing listens on: connecting is refused."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((servers.LOOPBACK, 0))
    port = s.getsockname()[1]
    s.close()
    return port


# --------------------------------------------------------------------------- the tests

class Hostile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.kit = servers.Toolkit.start()
        cls.resets = ResetListener("reset", cls.kit.log, cls.kit.stopping).start()
        cls.counter = CountingListener("counter", cls.kit.log, cls.kit.stopping).start()
        cls.slow = 3.0 if sanitized() else 1.0

    @classmethod
    def tearDownClass(cls):
        cls.kit.stop()

    def setUp(self):
        self.env = {k: v for k, v in os.environ.items()
                    if k.lower() not in ("http_proxy", "https_proxy", "no_proxy", "all_proxy", "request_method")}
        self.env.update(self.kit.env())
        # The list service is reached through the proxy; feeds on 127.0.0.1 directly, so
        # that the proxy's own idle limit cannot cut a held connection.
        self.env["NO_PROXY"] = "127.0.0.1,localhost"
        self.env["TZ"] = "UTC"

    # helpers

    def http(self, path, port=None):
        return "http://127.0.0.1:%d%s" % (port or self.kit.http.port, path)

    def https(self, path, port=None):
        return "https://127.0.0.1:%d%s" % (port or self.kit.https.port, path)

    def serve(self, path, body, status=200, headers=(("Content-Type", "application/rss+xml"),)):
        self.kit.http.route(path, body, status, headers)
        return self.http(path)

    def serve_list(self, urls, extra=None):
        records = [{"slug": "s%d" % i, "title": "t%d" % i, "url": u} for i, u in enumerate(urls)]
        body = json.dumps(records).encode() if extra is None else extra(records)
        self.kit.https.route(LIST_PATH, body, 200, (("Content-Type", "application/json"),))

    def assert_digest(self, outcome, printed, failed):
        """Exit status 0; the blocks of standard output are exactly those of printed (a list
        of lists: the blocks of each accepted feed, in document order, each feed's together);
        standard error holds exactly one failure line for each URL of failed."""
        self.assertEqual(outcome.status, 0, outcome.stderr[-2000:])
        got = [b for _, b in outcome.blocks(self)]
        self.assertEqual(collections.Counter(got), collections.Counter(b for feed in printed for b in feed))
        for feed in printed:
            if feed:
                at = got.index(feed[0])
                self.assertEqual(got[at:at + len(feed)], feed, "one feed's blocks together, in order")
        self.assertEqual(collections.Counter(u for _, u in outcome.failures(self)), collections.Counter(failed))

    # the read deadline

    def test_read_deadline(self):
        """Servers that hold the reader up, all in one run: each failure or success must come
        at its own limit (TLS handshake 10 s, connect 30 s, read deadline 60 s), and feeds
        that answer at once are printed at once."""
        held = rss(("held one", "http://example.com/h1"), ("held two", "http://example.com/h2"))
        late = rss(("late one", "http://example.com/l1"))
        fast = rss(("fast one", "http://example.com/f1"))
        mute = self.kit.mute.port
        feeds = {
            # (url, printed blocks, earliest and latest second at which it is settled)
            "fast": (self.serve("/deadline-fast", fast), [block("fast one", "http://example.com/f1")], 0, 5),
            "mute": (self.http("/silent", mute), None, DEADLINE, DEADLINE + 8),
            "never": (self.http("/never?ms=90000"), None, DEADLINE, DEADLINE + 8),
            "mute-tls": (self.https("/silent", mute), None, 10, 20),
            "full": (self.http("/x", self.kit.full.port), None, 30, 40),
            "trickle": (self.http("/trickle?ms=200&count=1000"), None, DEADLINE, DEADLINE + 8),
            "hold": (self.http("/hold?ms=90000&body=" + urllib.parse.quote(held)),
                     [block("held one", "http://example.com/h1"), block("held two", "http://example.com/h2")],
                     DEADLINE, DEADLINE + 8),
            "late-head": (self.http("/delay-head?ms=45000&body=" + urllib.parse.quote(late)),
                          [block("late one", "http://example.com/l1")], 45, 53),
        }
        self.serve_list([f[0] for f in feeds.values()])
        outcome = run_pelmor(self.env, timeout=DEADLINE + 30)
        self.assert_digest(outcome, [f[1] for f in feeds.values() if f[1]],
                           [f[0] for f in feeds.values() if f[1] is None])
        when = {b: t for t, b in outcome.blocks(self)}
        when.update({u: t for t, u in outcome.failures(self)})
        for name, (url, printed, lo, hi) in feeds.items():
            with self.subTest(feed=name):
                t = when[printed[-1]] if printed else when[url]
                self.assertGreaterEqual(t, lo - 0.5)
                self.assertLessEqual(t, hi * self.slow)
        self.assertLess(outcome.elapsed, (DEADLINE + 10) * self.slow)


def main():
    global BINARY
    BINARY = sys.argv.pop(1)
    unittest.main()


if __name__ == "__main__":
    main()
