#!/usr/bin/env python3
"""A digest without the list service: runs the real pelmor binary against local servers.

The list service's host is reached through a local CONNECT proxy (HTTPS_PROXY) that leads
to a local HTTPS server with a throwaway certificate authority (SSL_CERT_FILE); the list
names three sample feeds (RSS, Atom, JSON Feed) served over plain HTTP on 127.0.0.1.

Usage: demo.py PATH-TO-PELMOR [pelmor arguments]
"""

import datetime
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import servers  # noqa: E402


def samples(now):
    def ago(days):
        return now - datetime.timedelta(days=days)

    rss = """<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:dc="http://purl.org/dc/elements/1.1/">
  <channel>
    <title>Harbour Notes</title>
    <link>https://harbour.example/</link>
    <item><title>Tide tables for the week</title><link>https://harbour.example/tides</link>
      <pubDate>%s</pubDate></item>
    <item><title>Fish &amp; chips stand reopens</title><link>https://harbour.example/chips</link>
      <pubDate>%s</pubDate></item>
    <item><title>Archive: the old lighthouse</title><link>https://harbour.example/lighthouse</link>
      <pubDate>Mon, 02 Jan 2006 10:00:00 +0000</pubDate></item>
  </channel>
</rss>
""" % (ago(1).strftime("%a, %d %b %Y %H:%M:%S +0000"), ago(3).strftime("%a, %d %b %Y %H:%M:%S +0000"))
    atom = """<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom" xml:base="https://orchard.example/blog">
  <title>Orchard Log</title>
  <entry><title type="html">Pruning &lt;em&gt;before&lt;/em&gt; the frost</title>
    <link rel="alternate" href="posts/pruning"/><updated>%s</updated></entry>
  <entry><title>Cider notes</title><link href="posts/cider"/><published>%s</published></entry>
</feed>
""" % (ago(2).strftime("%Y-%m-%dT%H:%M:%SZ"), ago(5).strftime("%Y-%m-%dT%H:%M:%S-05:00"))
    jsonfeed = json.dumps({
        "version": "https://jsonfeed.org/version/1.1",
        "title": "Night Sky",
        "items": [
            {"id": "1", "title": "Meteor shower tonight", "url": "https://sky.example/meteors",
             "date_published": ago(0.5).strftime("%Y-%m-%dT%H:%M:%S+01:00")},
            {"id": "2", "title": "Undated note", "url": "https://sky.example/note"},
        ],
    })
    return {"/harbour.xml": (rss.encode(), "application/rss+xml"),
            "/orchard.atom": (atom.encode(), "application/atom+xml"),
            "/sky.json": (jsonfeed.encode(), "application/feed+json")}


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary, args = argv[1], argv[2:]
    kit = servers.Toolkit.start()
    try:
        feeds = []
        for path, (body, ctype) in samples(datetime.datetime.now(datetime.timezone.utc)).items():
            kit.http.route(path, body, 200, (("Content-Type", ctype),))
            feeds.append({"slug": path.strip("/"), "title": path, "url": "http://127.0.0.1:%d%s" % (kit.http.port, path)})
        kit.https.route("/api/quorvane-list", json.dumps(feeds).encode(), 200, (("Content-Type", "application/json"),))
        env = dict(os.environ)
        for name in ("HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy", "REQUEST_METHOD"):
            env.pop(name, None)
        env.update(kit.env())
        print("$ pelmor %s   (list service and feeds on 127.0.0.1)\n" % " ".join(args), file=sys.stderr)
        return subprocess.run([binary] + args, env=env, stdin=subprocess.DEVNULL).returncode
    finally:
        kit.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
