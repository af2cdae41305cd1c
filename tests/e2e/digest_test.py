#!/usr/bin/env python3
"""The whole run on the built binary: the HTTPS list service reached through a local CONNECT
proxy (HTTPS_PROXY) with a test certificate authority (SSL_CERT_FILE), and feed servers on
127.0.0.1.

Usage: digest_test.py PATH-TO-PELMOR [unittest options]
"""

import datetime
import gzip
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import servers  # noqa: E402

BINARY = None
LIST_PATH = "/api/quorvane-list"
PREFIX = re.compile(rb"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ")
# A day far enough back that every dated entry of the test feeds is recent.
ALL = ["-d", "-36500"]


def rss(items):
    body = "".join("<item><title>%s</title><link>%s</link><pubDate>%s</pubDate></item>" % i for i in items)
    return ('<?xml version="1.0"?><rss version="2.0"><channel><title>t</title>%s</channel></rss>'
            % body).encode()


class Harness(unittest.TestCase):
    """The local servers, shared by a class's tests, and the checks of a run."""

    @classmethod
    def setUpClass(cls):
        cls.kit = servers.Toolkit.start()

    @classmethod
    def tearDownClass(cls):
        cls.kit.stop()

    def setUp(self):
        self.env = self.kit.client_env()

    def serve_list(self, body, status=200, headers=(("Content-Type", "application/json"),)):
        self.kit.https.route(LIST_PATH, body, status, headers)

    def feed_url(self, path, body, status=200, ctype="application/rss+xml"):
        self.kit.http.route(path, body, status, (("Content-Type", ctype),))
        return "http://127.0.0.1:%d%s" % (self.kit.http.port, path)

    def run_pelmor(self, args=(), timeout=60, capture_output=True, **kw):
        return subprocess.run([BINARY] + list(args), env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=capture_output, timeout=timeout, **kw)

    def log_lines(self, stderr):
        lines = stderr.split(b"\n")
        self.assertEqual(lines[-1], b"", "stderr ends with a line end")
        return lines[:-1]

    def assert_fatal(self, done, text):
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(done.stdout, b"")
        lines = self.log_lines(done.stderr)
        self.assertEqual(len(lines), 1, done.stderr)
        self.assertRegex(lines[0], PREFIX)
        self.assertEqual(PREFIX.sub(b"", lines[0]), text.encode())


class ListFetch(Harness):
    """The feed list: fetched, decoded, or the run ends with its failure."""

    def test_empty_lists_print_nothing(self):
        for body in (b"[]", b"[]\n", b"null", b" [ ] "):
            with self.subTest(body=body):
                self.serve_list(body)
                done = self.run_pelmor()
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))

    def test_list_failures_end_the_run(self):
        cases = [
            (b"<html><body>oops</body></html>", 500, "invalid character '<' looking for beginning of value"),
            (b"", 200, "unexpected end of JSON input"),
            (b"\xef\xbb\xbf[]", 200, "invalid character '\u00ef' looking for beginning of value"),
            (b"[] []", 200, "invalid character '[' after top-level value"),
            (b"[{\"url\": 5}]", 200, "json: cannot unmarshal number into field feed.url of type string"),
            (b"{}", 200, "json: cannot unmarshal object into value of type []feed"),
        ]
        for body, status, text in cases:
            with self.subTest(body=body):
                self.serve_list(body, status)
                self.assert_fatal(self.run_pelmor(), text)

    def test_list_with_404_is_still_decoded(self):
        url = self.feed_url("/missing.xml", b"gone", status=404)
        self.serve_list(json.dumps([{"slug": "s", "title": "t", "url": url}]).encode(), status=404)
        done = self.run_pelmor()
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, b"")
        lines = self.log_lines(done.stderr)
        self.assertEqual(len(lines), 2, done.stderr)
        self.assertEqual(PREFIX.sub(b"", lines[0]), b"failed to parse feed: " + url.encode())
        self.assertEqual(lines[1], b"")

    def test_gzip_list(self):
        self.serve_list(gzip.compress(b"[]"), headers=(("Content-Encoding", "gzip"),))
        done = self.run_pelmor()
        self.assertEqual((done.returncode, done.stderr), (0, b""))

    def test_list_in_another_coding_reaches_the_decoder_encoded(self):
        import zlib
        self.serve_list(zlib.compress(b"[]"), headers=(("Content-Encoding", "deflate"),))
        done = self.run_pelmor()
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"invalid character", done.stderr)

    def test_list_body_cut_short(self):
        # The list path redirects to a body that announces more than it sends.
        self.serve_list(b"", status=302,
                        headers=(("Location", "https://list.pelmor.example/cut?length=100&send=10"),))
        self.assert_fatal(self.run_pelmor(), "unexpected EOF")

    def chain(self, redirects):
        """The list endpoint and then hops, redirects in all, ending at "[]"."""
        hops = ["/hop%d" % i for i in range(1, redirects)] + ["/final"]
        self.serve_list(b"", status=301, headers=(("Location", hops[0]),))
        for here, there in zip(hops, hops[1:]):
            self.kit.https.route(here, b"", 307, (("Location", there),))
        self.kit.https.route("/final", b"[]", 200)

    def test_redirect_limit(self):
        # Nine redirects end at the tenth response, which is decoded.
        self.chain(9)
        done = self.run_pelmor()
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        # A redirect in answer to the tenth request is refused, and named as sent.
        self.chain(10)
        self.assert_fatal(self.run_pelmor(), 'Get "/final": stopped after 10 redirects')

    def test_unreachable_list_service(self):
        self.env["HTTPS_PROXY"] = "http://127.0.0.1:1"
        done = self.run_pelmor()
        self.assertEqual(done.returncode, 1)
        self.assertRegex(PREFIX.sub(b"", self.log_lines(done.stderr)[0]),
                         rb'^Get "https://list\.pelmor\.example/api/quorvane-list": ')

    def test_untrusted_list_service(self):
        self.env["SSL_CERT_FILE"] = os.path.join(self.kit.empty_dir, "none.pem")
        self.serve_list(b"[]")
        done = self.run_pelmor()
        self.assertEqual(done.returncode, 1)

    def test_failed_feeds_are_logged_and_the_run_goes_on(self):
        urls = [self.feed_url("/s500", b"x", status=500), "ftp://127.0.0.1/x", "", " http://127.0.0.1/"]
        self.serve_list(json.dumps([{"url": u} for u in urls]).encode())
        done = self.run_pelmor()
        self.assertEqual((done.returncode, done.stdout), (0, b""))
        lines = self.log_lines(done.stderr)
        self.assertEqual(len(lines), 2 * len(urls), done.stderr)
        shown = sorted(PREFIX.sub(b"", l) for l in lines[0::2])
        self.assertEqual(shown, sorted(b"failed to parse feed: " + u.encode() for u in urls))
        self.assertEqual(set(lines[1::2]), {b""})

    def test_password_never_shown(self):
        url = "http://user:secret@127.0.0.1:%d/s500" % self.kit.http.port
        self.feed_url("/s500", b"x", status=500)
        self.serve_list(json.dumps([{"url": url}]).encode())
        done = self.run_pelmor()
        self.assertNotIn(b"secret", done.stderr)
        self.assertIn(b"failed to parse feed: http://user:xxxxx@127.0.0.1", done.stderr)

    def test_plain_http_proxy_refused_under_cgi(self):
        url = "http://feeds.test.example/x.xml"
        self.env["HTTP_PROXY"] = "http://127.0.0.1:%d" % self.kit.proxy.port
        self.env["REQUEST_METHOD"] = "GET"
        self.serve_list(json.dumps([{"url": url}]).encode())
        done = self.run_pelmor()
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"failed to parse feed: " + url.encode(), done.stderr)
        self.assertNotIn(b"feeds.test.example", self.kit.log.text().encode())


class Printing(Harness):
    """Digests of feeds that read: what is printed, in which order."""

    def date_line(self, when):
        return ("%s %d, %04d" % (when.strftime("%B"), when.day, when.year)).encode()

    def test_recent_entries_are_printed(self):
        now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        recent = now - datetime.timedelta(hours=1)
        rfc1123 = recent.strftime("%a, %d %b %Y %H:%M:%S +0000")
        feed = rss([("Fish &amp; Chips", "https://example.org/1", rfc1123),
                    ("Old news", "https://example.org/0", "Mon, 01 Jan 2001 10:00:00 +0000"),
                    ("", "https://example.org/2", rfc1123)])
        url = self.feed_url("/recent.xml", feed)
        self.serve_list(json.dumps([{"slug": "a", "title": "A", "url": url}]).encode())
        done = self.run_pelmor()
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        day = self.date_line(recent)
        self.assertEqual(done.stdout, day + b"\nFish & Chips\nhttps://example.org/1\n\n" +
                         day + b"\n\nhttps://example.org/2\n\n")

    def test_json_feed_date_keeps_its_offset(self):
        # Late on a day at five hours west of UTC: printed on that day, not the next.
        feed = json.dumps({"version": "https://jsonfeed.org/version/1.1", "items": [
            {"title": "late", "url": "https://example.org/late", "date_published": "2023-05-01T23:30:00-05:00"}]})
        url = self.feed_url("/late.json", feed.encode(), ctype="application/feed+json")
        self.serve_list(json.dumps([{"url": url}]).encode())
        done = self.run_pelmor(["-d", "-36500"])
        self.assertEqual(done.stdout, b"May 1, 2023\nlate\nhttps://example.org/late\n\n")

    def test_feeds_print_in_order_of_arrival(self):
        slow = self.feed_url("/slow.xml", rss([("slow %d" % i, "https://s/%d" % i, "Tue, 07 Mar 2023 10:00:00 GMT")
                                               for i in range(3)]))
        self.kit.http.routes["/slow.xml"].delay_ms = 700
        fast = self.feed_url("/fast.xml", rss([("fast", "https://f/", "Tue, 07 Mar 2023 10:00:00 GMT")]))
        self.serve_list(json.dumps([{"url": slow}, {"url": fast}, {"url": fast}]).encode())
        done = self.run_pelmor(ALL)
        titles = [b for b in done.stdout.split(b"\n\n") if b]
        self.assertEqual([t.split(b"\n")[1] for t in titles], [b"fast", b"fast", b"slow 0", b"slow 1", b"slow 2"])

    def test_more_feeds_than_the_system_gives_threads(self):
        # Finished tasks' threads are let go when no more can be had, so every feed is read.
        if os.geteuid() != 0 or not shutil.which("setpriv") or not shutil.which("prlimit"):
            self.skipTest("needs root to run the binary as another user under a thread limit")
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
        if subprocess.run(nobody + ["test", "-x", BINARY]).returncode != 0:
            self.skipTest("the binary cannot be run by another user from where it is")
        url = self.feed_url("/each.xml", rss([("each", "https://e/", "Tue, 07 Mar 2023 10:00:00 GMT")]))
        self.kit.http.routes["/each.xml"].delay_ms = 200
        self.serve_list(json.dumps([{"url": url}] * 1500).encode())
        subprocess.run(["chmod", "-R", "a+rX", self.kit.dir], check=True)
        done = subprocess.run(nobody + ["prlimit", "--nproc=300", BINARY] + ALL,
                              env=self.env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(done.stdout.count(b"\neach\n"), 1500)

    def test_closed_stdout_ends_the_run_by_sigpipe(self):
        feed = rss([("t%d" % i, "https://example.org/%d" % i, "Tue, 07 Mar 2023 10:00:00 GMT") for i in range(50)])
        url = self.feed_url("/many.xml", feed)
        self.serve_list(json.dumps([{"url": url}]).encode())
        r, w = os.pipe()
        os.close(r)
        try:
            done = self.run_pelmor(ALL, stdout=w, capture_output=False, stderr=subprocess.PIPE)
        finally:
            os.close(w)
        self.assertEqual(done.returncode, -signal.SIGPIPE)
        self.assertEqual(done.stderr, b"")


def main():
    global BINARY
    BINARY = sys.argv.pop(1)
    unittest.main()


if __name__ == "__main__":
    main()
