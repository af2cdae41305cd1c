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


class Digest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.kit = servers.Toolkit.start()

    @classmethod
    def tearDownClass(cls):
        cls.kit.stop()

    def setUp(self):
        self.env = {k: v for k, v in os.environ.items()
                    if k.lower() not in ("http_proxy", "https_proxy", "no_proxy", "all_proxy", "request_method")}
        self.env.update(self.kit.env())
        self.env["TZ"] = "UTC"

    def serve_list(self, body, status=200, headers=(("Content-Type", "application/json"),)):
        self.kit.https.route(LIST_PATH, body, status, headers)

    def feed_url(self, path, body, status=200, ctype="application/rss+xml"):
        self.kit.http.route(path, body, status, (("Content-Type", ctype),))
        return "http://127.0.0.1:%d%s" % (self.kit.http.port, path)

    def run_pelmor(self, args=(), timeout=60, **kw):
        return subprocess.run([BINARY] + list(args), env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout, **kw)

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


def main():
    global BINARY
    BINARY = sys.argv.pop(1)
    unittest.main()


if __name__ == "__main__":
    main()
