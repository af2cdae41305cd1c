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


def rss(*items):
    """An RSS 2.0 document holding items given as (title, link)."""
    body = "".join("<item><title>%s</title><link>%s</link><pubDate>%s</pubDate></item>"
                   % (t, l, PUB_DATE) for t, l in items)
    return ('<?xml version="1.0"?><rss version="2.0"><channel><title>t</title>%s</channel></rss>'
            % body).encode()


def block(title, link):
    return b"%s\n%s\n%s\n\n" % (DATE_LINE, title.encode(), link.encode())


def sanitized():
    """Whether the binary carries a sanitizer runtime, which inflates its memory and time."""
    with open(BINARY, "rb") as f:
        data = f.read()
    return b"__asan_init" in data or b"__tsan_init" in data


class Outcome:
    """A finished run: exit status, both streams, when each block and log line arrived
    (seconds after the start) and the peak resident size. That peak also counts what the
    forked test process held before the program replaced it, so it errs upwards."""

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
        cls.silent_tls = servers.MuteListener("silent-tls", cls.kit.log, cls.kit.stopping).start()
        cls.full_tls = servers.FullListener("full-tls", cls.kit.log, cls.kit.stopping)
        # Sanitizers slow the binary down: more time for what it does itself, a few seconds
        # more where a limit of the transport sets the time.
        cls.sanitized = sanitized()
        cls.slow = 3.0 if cls.sanitized else 1.0
        cls.slack = 3.0 if cls.sanitized else 0.0

    @classmethod
    def tearDownClass(cls):
        cls.kit.stop()

    def setUp(self):
        self.env = self.kit.client_env()
        # The list service is reached through the proxy; feeds on 127.0.0.1 directly, so
        # that the proxy's own idle limit cannot cut a held connection.
        self.env["NO_PROXY"] = "127.0.0.1,localhost"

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
        at its own limit (TLS handshake 10 s, connect 30 s, read deadline 60 s) and no feed
        may wait for another; feeds that answer at once are printed at once."""
        held = rss(("held one", "http://example.com/h1"), ("held two", "http://example.com/h2"))
        late = rss(("late one", "http://example.com/l1"))
        fast = rss(("fast one", "http://example.com/f1"))
        mute, silent_tls = self.kit.mute.port, self.silent_tls.port
        full, full_tls = self.kit.full.port, self.full_tls.port
        feeds = {
            # name: (url, blocks printed or None for a failure, earliest and latest second
            # after the start at which the feed is settled)
            "fast": (self.serve("/deadline-fast", fast), [block("fast one", "http://example.com/f1")], 0, 5),
            "mute": (self.http("/silent", mute), None, DEADLINE, DEADLINE + 8),
            "never": (self.http("/never?ms=90000"), None, DEADLINE, DEADLINE + 8),
            "trickle": (self.http("/trickle?ms=200&count=1000"), None, DEADLINE, DEADLINE + 8),
            # A complete document whose connection is held open: cut at the deadline, whole.
            "hold": (self.http("/hold?ms=90000&body=" + urllib.parse.quote(held)),
                     [block("held one", "http://example.com/h1"), block("held two", "http://example.com/h2")],
                     DEADLINE, DEADLINE + 8),
            # Nothing but the deadline bounds the wait for the head.
            "late-head": (self.http("/delay-head?ms=45000&body=" + urllib.parse.quote(late)),
                          [block("late one", "http://example.com/l1")], 45, 53),
            # Two handshakes with one silent host, and connections to hosts whose accept queue
            # is full: each runs into its own limit, none waits for another.
            "tls-1": (self.https("/tls-1", silent_tls), None, 10, 15),
            "tls-2": (self.https("/tls-2", silent_tls), None, 10, 15),
            "full": (self.http("/full", full), None, 30, 36),
            "full-tls-1": (self.https("/full-tls-1", full_tls), None, 30, 36),
            "full-tls-2": (self.https("/full-tls-2", full_tls), None, 30, 36),
        }
        self.serve_list([f[0] for f in feeds.values()])
        outcome = run_pelmor(self.env, timeout=DEADLINE + 40)
        self.assert_digest(outcome, [f[1] for f in feeds.values() if f[1]],
                           [f[0] for f in feeds.values() if f[1] is None])
        when = {b: t for t, b in outcome.blocks(self)}
        when.update({u: t for t, u in outcome.failures(self)})
        for name, (url, printed, lo, hi) in feeds.items():
            with self.subTest(feed=name):
                t = when[printed[-1]] if printed else when[url]
                self.assertGreaterEqual(t, lo - 0.5)
                self.assertLessEqual(t, hi + self.slack)
        self.assertLess(outcome.elapsed, DEADLINE + 10 + self.slack)

    # bodies, heads and connections that go wrong

    def test_oversized_bodies_fail_within_bounded_memory(self):
        """A gzip body that decodes to 2 GiB from 2 MB, and a plain body beyond the 32 MiB
        bound, fail quickly, and the process stays far below what decoding them would take."""
        member = gzip.compress(b"\0" * (64 << 20), 9)
        bomb = self.serve("/bomb", member * 32, headers=(("Content-Encoding", "gzip"),))
        big = self.http("/big?bytes=%d" % (40 << 20))
        small = self.serve("/gzipped", gzip.compress(rss(("zipped", "http://example.com/z"))),
                           headers=(("Content-Encoding", "gzip"),))
        self.serve_list([bomb, big, small])
        outcome = run_pelmor(self.env, timeout=60)
        self.assert_digest(outcome, [[block("zipped", "http://example.com/z")]], [bomb, big])
        self.assertLess(outcome.elapsed, 20 * self.slow)
        limit_mib = 1536 if self.sanitized else 256
        self.assertLess(outcome.maxrss_kib, limit_mib << 10, "peak resident size in KiB")

    def test_endless_headers(self):
        url = self.http("/endless-headers")
        self.serve_list([url])
        outcome = run_pelmor(self.env)
        self.assert_digest(outcome, [], [url])
        self.assertLess(outcome.elapsed, 15 * self.slow)

    def test_broken_connections(self):
        doc = rss(("whole", "http://example.com/w"))
        zipped = rss(("zipped whole", "http://example.com/zw"))
        self.resets.bodies["/whole"] = doc
        self.resets.bodies["/half"] = doc[:len(doc) // 2]
        cases = [
            # A document that had arrived whole before the reset is read.
            (self.http("/whole", self.resets.port), [block("whole", "http://example.com/w")]),
            (self.http("/half", self.resets.port), None),
            (self.http("/reset?send=20"), None),                 # reset inside the head
            (self.http("/cut?length=1000&send=100"), None),      # closed before the length
            # Damaged gzip data: what was decoded stays, and is read for what it is.
            (self.http("/gzip?damage=trunc&body=" + urllib.parse.quote(zipped)), None),
            (self.http("/gzip?damage=crc&body=" + urllib.parse.quote(zipped)),
             [block("zipped whole", "http://example.com/zw")]),
        ]
        self.serve_list([u for u, _ in cases])
        outcome = run_pelmor(self.env)
        self.assert_digest(outcome, [p for _, p in cases if p], [u for u, p in cases if p is None])
        self.assertLess(outcome.elapsed, 15 * self.slow)

    def test_redirects(self):
        doc = rss(("redirected", "http://example.com/r"))
        self.kit.http.route("/loop", b"", 302, (("Location", "/loop"),))
        self.kit.http.route("/end", doc, 200)

        def chain(name, redirects):
            hops = ["/%s%d" % (name, i) for i in range(redirects)] + ["/end"]
            for here, there in zip(hops, hops[1:]):
                self.kit.http.route(here, b"", 301, (("Location", there),))
            return self.http(hops[0])

        nine, ten = chain("nine", 9), chain("ten", 10)
        bad = self.serve("/bad-location", b"", 302, (("Location", "http://[::1"),))
        self.kit.log.text(clear=True)
        self.serve_list([self.http("/loop"), nine, ten, bad])
        outcome = run_pelmor(self.env)
        self.assert_digest(outcome, [[block("redirected", "http://example.com/r")]],
                           [self.http("/loop"), ten, bad])
        self.assertLess(outcome.elapsed, 15 * self.slow)
        # Ten requests in all, the tenth redirect refused.
        self.assertEqual(self.kit.log.text(match="GET /loop ").count("GET /loop "), 10)

    def test_tls(self):
        doc = rss(("secure", "http://example.com/s"))
        path = "/tls-feed"
        for server in (self.kit.https, self.kit.expired, self.kit.wrongname, self.kit.untrusted, self.kit.http):
            server.route(path, doc, 200)
        good = [self.https(path)]
        if self.kit.h2:
            self.kit.h2.route(path, doc, 200)
            good.append(self.https(path, self.kit.h2.port))
        bad = [self.https(path, self.kit.expired.port),
               self.https(path, self.kit.wrongname.port),
               self.https(path, self.kit.untrusted.port),
               self.https(path, self.kit.http.port),   # a plain HTTP server on the HTTPS port
               self.http(path, self.kit.https.port)]   # plain HTTP to a TLS server
        self.serve_list(good + bad)
        outcome = run_pelmor(self.env)
        self.assert_digest(outcome, [[block("secure", "http://example.com/s")]] * len(good), bad)
        self.assertLess(outcome.elapsed, 15 * self.slow)

    # statuses and documents

    def test_statuses(self):
        doc = rss(("status", "http://example.com/st"))
        cases = [(200, doc, True), (299, doc, True), (300, doc, False), (304, b"", False),
                 (404, doc, False), (500, doc, False), (302, doc, False),  # 302 with no Location
                 (204, b"", False), (200, b"", False)]
        urls = []
        for i, (status, body, _) in enumerate(cases):
            urls.append(self.serve("/status-%d-%d" % (status, i), body, status))
        self.serve_list(urls)
        outcome = run_pelmor(self.env)
        self.assert_digest(outcome, [[block("status", "http://example.com/st")]] * 2,
                           [u for u, (_, _, ok) in zip(urls, cases) if not ok])

    def check_documents(self, cases):
        """cases: (name, body, expected blocks or None for a failure), served and read in one run."""
        urls = [self.serve("/doc-" + name, body) for name, body, _ in cases]
        self.serve_list(urls)
        outcome = run_pelmor(self.env)
        self.assert_digest(outcome, [p for _, _, p in cases if p],
                           [u for u, (_, _, p) in zip(urls, cases) if p is None])

    def test_leading_bytes(self):
        doc = rss(("lead", "http://example.com/lead"))
        jdoc = json.dumps({"version": "https://jsonfeed.org/version/1.1", "items": [
            {"id": "1", "title": "jlead", "url": "http://example.com/jlead",
             "date_published": "2023-01-02T10:00:00Z"}]}).encode()
        printed, jprinted = [block("lead", "http://example.com/lead")], [block("jlead", "http://example.com/jlead")]
        self.check_documents([
            ("blanks", b" \t\r\n\n  " + doc, printed),
            ("bom", b"\xef\xbb\xbf" + doc, printed),
            ("bom-blanks", b"\xef\xbb\xbf\n\n" + doc, printed),
            # Passed over by detection, but the XML reading takes a lone 0xFE for what it
            # is: a byte that is not UTF-8.
            ("fe", b"\xfe" + doc, None),
            ("only-leading", b"\xef\xbb\xbf \n\xfe\xff\x00", None),
            ("json-blanks", b"\n \t" + jdoc, jprinted),
            # Detected as JSON Feed; the JSON Feed reading allows no byte-order mark.
            ("json-bom", b"\xef\xbb\xbf" + jdoc, None),
            ("text", b"hello <rss/>", None),
        ])

    def test_detection_by_first_element(self):
        item = "<item><title>%s</title><link>http://example.com/%s</link><pubDate>%s</pubDate></item>"
        atom_entry = ("<entry><title>%s</title><link href='http://example.com/%s'/>"
                      "<updated>2023-01-02T10:00:00Z</updated><published>2023-01-02T10:00:00Z</published></entry>")

        def one(title):
            return [block(title, "http://example.com/" + title)]

        deep = b'{"x":' + b"[" * 9999 + b"]" * 9999 + b"}"
        too_deep = b'{"x":' + b"[" * 10000 + b"]" * 10000 + b"}"
        self.check_documents([
            ("rdf", ('<?xml version="1.0"?><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" '
                     'xmlns="http://purl.org/rss/1.0/"><channel><title>c</title></channel>%s</rdf:RDF>'
                     % (item % ("rdf", "rdf", PUB_DATE))).encode(), one("rdf")),
            ("caps", ('<RSS version="2.0"><CHANNEL><ITEM><TITLE>caps</TITLE><LINK>http://example.com/caps</LINK>'
                      '<PUBDATE>%s</PUBDATE></ITEM></CHANNEL></RSS>' % PUB_DATE).encode(), one("caps")),
            ("Feed", ('<Feed xmlns="http://www.w3.org/2005/Atom">%s</Feed>' % (atom_entry % ("Feed", "Feed"))).encode(),
             one("Feed")),
            ("prefixed-feed", ('<a:feed xmlns:a="http://www.w3.org/2005/Atom"><a:entry><a:title>pf</a:title>'
                               '<a:link href="http://example.com/pf"/><a:updated>2023-01-02T10:00:00Z</a:updated>'
                               '</a:entry></a:feed>').encode(), one("pf")),
            ("other-namespace", ('<x:feed xmlns:x="urn:not-atom"><entry><title>ns</title>'
                                 '<link href="http://example.com/ns"/><updated>2023-01-02T10:00:00Z</updated>'
                                 '</entry></x:feed>').encode(), one("ns")),
            ("html", b"<!DOCTYPE html><html><body><rss></rss></body></html>", None),
            ("json-then-text", b'{"items": []} and more', None),
            ("json-array", b"[]", None),
            # 10,000 levels of nesting are read (no entries, nothing logged); one more is not.
            ("json-deep", deep, []),
            ("json-too-deep", too_deep, None),
            ("broken-xml", b"<?xml version='1.0'?><!-- never closed", None),
        ])

    # addresses and lists

    def test_unusable_addresses_send_nothing(self):
        port = self.counter.port
        urls = ["ftp://127.0.0.1:%d/feed.xml" % port,
                "gopher://127.0.0.1:%d/feed.xml" % port,
                "file:///etc/hostname",
                "127.0.0.1:%d/feed.xml" % port,        # no scheme
                "//127.0.0.1:%d/feed.xml" % port,      # no scheme
                " http://127.0.0.1:%d/feed.xml" % port,  # a blank ahead of the scheme
                "http://127.0.0.1:%d/feed\x01.xml" % port,  # a control character
                "http:///feed.xml",                     # no host
                ""]
        before = self.counter.count
        self.serve_list(urls)
        outcome = run_pelmor(self.env)
        self.assert_digest(outcome, [], urls)
        self.assertEqual(self.counter.count, before, "connections made to the feeds' port")

    def test_same_address_twice_is_fetched_twice(self):
        url = self.serve("/twice", rss(("twice", "http://example.com/t1"), ("again", "http://example.com/t2")))
        self.kit.log.text(clear=True)
        self.serve_list([url, url])
        outcome = run_pelmor(self.env)
        feed = [block("twice", "http://example.com/t1"), block("again", "http://example.com/t2")]
        self.assert_digest(outcome, [feed, feed], [])
        self.assertEqual(self.kit.log.text(match="GET /twice ").count("GET /twice "), 2)

    def test_five_thousand_failing_feeds(self):
        """Every feed of a long list fails: connection refused, a 404 answer, an unusable
        address, in turn. With no more than 1024 descriptors each is still logged once."""
        refused = closed_port()
        urls = []
        for i in range(5000):
            urls.append(("http://127.0.0.1:%d/r%d" % (refused, i), self.http("/absent-%d" % i),
                         "ftp://127.0.0.1/%d" % i)[i % 3])
        self.serve_list(urls)
        outcome = run_pelmor(self.env, timeout=120, nofile=1024)
        self.assert_digest(outcome, [], urls)
        self.assertLess(outcome.elapsed, 30 * self.slow)

    def test_many_feeds_with_few_descriptors(self):
        """More feeds that answer than the process has descriptors: all are printed."""
        urls = [self.serve("/many-%d" % i, rss(("many %d" % i, "http://example.com/m%d" % i))) for i in range(2000)]
        self.serve_list(urls)
        outcome = run_pelmor(self.env, timeout=120, nofile=512)
        self.assert_digest(outcome, [[block("many %d" % i, "http://example.com/m%d" % i)] for i in range(2000)], [])
        self.assertLess(outcome.elapsed, 30 * self.slow)

    def test_list_of_several_megabytes(self):
        """A list body of about 6 MB, mostly members the list decoder passes over."""
        urls = [self.serve("/listed-%d" % i, rss(("listed %d" % i, "http://example.com/ls%d" % i))) for i in range(3)]

        def bulky(records):
            for r in records:
                r["description"] = "\u00e9x" * (1 << 20)
                r["tags"] = list(range(200_000))
                r["nested"] = [[{"url": 5, "deep": [[[]]]}] * 1000]
            return json.dumps(records).encode()

        self.serve_list(urls, extra=bulky)
        self.assertGreater(len(self.kit.https.routes[LIST_PATH].body), 5 << 20)
        outcome = run_pelmor(self.env)
        self.assert_digest(outcome, [[block("listed %d" % i, "http://example.com/ls%d" % i)] for i in range(3)], [])
        self.assertLess(outcome.elapsed, 15 * self.slow)


def main():
    global BINARY
    BINARY = sys.argv.pop(1)
    unittest.main()


if __name__ == "__main__":
    main()
