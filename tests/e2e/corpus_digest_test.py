#!/usr/bin/env python3
"""Digests of real-world feed documents, end to end: every document of the corpus's
well-formed folders is served from one local HTTP server and read in a single run of the
built binary; the odd/ folder gets a run of its own for crash-freedom.

Usage: corpus_digest_test.py PATH-TO-PELMOR CORPUS-DIR [unittest options]
"""

import datetime
import json
import os
import re
import subprocess
import sys
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import servers  # noqa: E402

BINARY = None
CORPUS = None
LIST_PATH = "/api/quorvane-list"
PREFIX = re.compile(rb"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ")
FAILED = b"failed to parse feed: "
WELL_FORMED = ("rss", "rdf", "atom", "jsonfeed")
# Documents of those folders that cannot be read, and why.
UNREADABLE = {
    "jsonfeed/rsparser-rose.json": "its item's \"tags\" is a string, not an array of strings",
}
MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August",
          "September", "October", "November", "December"]


def date_line(moment):
    return "%s %d, %04d" % (MONTHS[moment.month - 1], moment.day, moment.year)


def files(folder):
    path = os.path.join(CORPUS, folder)
    return sorted(os.path.join(folder, n) for n in os.listdir(path)
                  if os.path.isfile(os.path.join(path, n)))


def failure_lines(test, stderr):
    """The URLs of standard error's failure lines; every line is one of them, prefixed by
    the logger, and followed by exactly one empty line."""
    lines = stderr.split(b"\n")
    test.assertEqual(lines.pop(), b"", "standard error ends with a line end")
    test.assertEqual(len(lines) % 2, 0, stderr[-2000:])
    urls = []
    for text, empty in zip(lines[0::2], lines[1::2]):
        test.assertRegex(text, PREFIX)
        text = PREFIX.sub(b"", text)
        test.assertTrue(text.startswith(FAILED), text)
        test.assertEqual(empty, b"")
        urls.append(text[len(FAILED):].decode())
    return urls


# --------------------------------------------------------------------------- expected entries
#
# A deliberately narrow model of each kind, made with the standard library's XML and JSON
# readers: it answers only for documents whose entries are plain (one title, one link and
# one date each, all mere text without surrounding blanks, dates in the common numeric
# forms) and declines every other document rather than guess.

RSS_NAMESPACES = ("", "http://purl.org/rss/1.0/", "http://my.netscape.com/rdf/simple/0.9/")
RDF_NS = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
DC_DATE = "{http://purl.org/dc/elements/1.1/}date"
XML_BASE = "{http://www.w3.org/XML/1998/namespace}base"
ATOM_NAMESPACES = ("", "http://www.w3.org/2005/Atom", "http://purl.org/atom/ns#")
RFC822 = re.compile(r"(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\d{1,2}) (%s) (\d{4}) (\d{2}):(\d{2})(?::(\d{2}))? "
                    r"([+-]\d{4}|GMT|UT|UTC)" % "|".join(m[:3] for m in MONTHS))
ISO8601 = re.compile(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d{1,9})?(?:Z|[+-]\d{2}:\d{2})")
# Entries dated before this are older than the cutoff of -d -36500 in any year of use.
OLDEST = 1950


def split_tag(tag):
    namespace, _, name = tag.rpartition("}")
    return namespace.lstrip("{"), name


def ordinary(element, name, namespaces):
    """The children of element named name (any letter case) in one of namespaces."""
    out = []
    for child in element:
        namespace, local = split_tag(child.tag)
        if local.lower() == name and namespace in namespaces:
            out.append(child)
    return out


def plain_text(element):
    """The text of an element without child elements, or None where it has any, is empty,
    spans lines, has blanks at either end (where a CDATA section keeps them and trimming
    drops them otherwise) or holds C1 controls (which references decode differently)."""
    if element is None or len(element):
        return None
    text = element.text or ""
    if not text or text != text.strip() or re.search("[\r\n\x80-\x9f]", text):
        return None
    return text


def rfc822_moment(text):
    m = RFC822.fullmatch(text or "")
    if not m:
        return None
    day, month, year, hour, minute, second, zone = m.groups()
    offset = datetime.timedelta(0)
    if zone[0] in "+-":
        offset = datetime.timedelta(hours=int(zone[1:3]), minutes=int(zone[3:5])) * (1 if zone[0] == "+" else -1)
    try:
        moment = datetime.datetime(int(year), [x[:3] for x in MONTHS].index(month) + 1, int(day),
                                   int(hour), int(minute), int(second or 0), tzinfo=datetime.timezone(offset))
    except ValueError:
        return None
    return moment.astimezone(datetime.timezone.utc)


def iso_moment(text):
    if not ISO8601.fullmatch(text or ""):
        return None
    try:
        return datetime.datetime.fromisoformat(text)
    except ValueError:
        return None


def entry(title, link, moment):
    """One expected entry, or () for one too old to pass the cutoff."""
    return ((title, link, date_line(moment)),) if moment.year >= OLDEST else ()


def rss_entries(root):
    """(title, link, date line) of the items of an RSS channel and of an RDF root, in the
    order they print; None where the document is not plain."""
    namespace, name = split_tag(root.tag)
    if not ((name == "rss" and namespace == "") or (name == "RDF" and namespace == RDF_NS)):
        return None
    channels = ordinary(root, "channel", RSS_NAMESPACES)
    if len(channels) > 1:
        return None
    items = [i for c in channels for i in ordinary(c, "item", RSS_NAMESPACES)] + ordinary(root, "item", RSS_NAMESPACES)
    out = []
    for item in items:
        titles, links = ordinary(item, "title", RSS_NAMESPACES), ordinary(item, "link", RSS_NAMESPACES)
        dates = ordinary(item, "pubdate", RSS_NAMESPACES)
        dc_dates = [c for c in item if c.tag == DC_DATE]
        if len(titles) != 1 or len(links) != 1 or len(dates) + len(dc_dates) != 1:
            return None
        title, link = plain_text(titles[0]), plain_text(links[0])
        moment = rfc822_moment(plain_text(dates[0])) if dates else iso_moment(plain_text(dc_dates[0]))
        if title is None or link is None or moment is None:
            return None
        out.extend(entry(title, link, moment))
    return out


def atom_entries(root):
    if split_tag(root.tag)[0] not in ATOM_NAMESPACES or any(e.get(XML_BASE) for e in root.iter()):
        return None
    out = []
    for element in ordinary(root, "entry", ATOM_NAMESPACES):
        titles = ordinary(element, "title", ATOM_NAMESPACES)
        links = ordinary(element, "link", ATOM_NAMESPACES)
        published, updated = ordinary(element, "published", ATOM_NAMESPACES), ordinary(element, "updated", ATOM_NAMESPACES)
        old_names = [c for n in ("issued", "modified", "created") for c in ordinary(element, n, ATOM_NAMESPACES)]
        if len(titles) != 1 or titles[0].get("type", "text") != "text" or titles[0].get("mode"):
            return None
        if old_names or len(published) > 1 or len(updated) > 1 or not (published or updated):
            return None
        title = plain_text(titles[0])
        alternates = [l for l in links if l.get("rel", "alternate") in ("alternate", "")]
        link = alternates[0].get("href", "") if alternates else ""
        moment = iso_moment(plain_text((published or updated)[0]))
        if title is None or "&" in title or "<" in title or not link or moment is None:
            return None
        out.extend(entry(title, link, moment.astimezone(datetime.timezone.utc)))
    return out


def jsonfeed_entries(doc):
    if not isinstance(doc, dict) or not isinstance(doc.get("items"), list):
        return None
    out = []
    for item in doc["items"]:
        title, link, date = item.get("title"), item.get("url"), item.get("date_published")
        if not all(isinstance(v, str) and v and v.strip() == v and "\n" not in v for v in (title, link, date)):
            return None
        moment = iso_moment(date)
        if moment is None:
            return None
        out.extend(entry(title, link, moment))  # printed at the date text's own offset
    return out


def expected_entries(name, body):
    """The entries a plain document must print, in order, or None for any other document."""
    try:
        if name.startswith("jsonfeed/"):
            return jsonfeed_entries(json.loads(body))
        root = ET.fromstring(body)
    except (ValueError, ET.ParseError):
        return None
    return atom_entries(root) if name.startswith("atom/") else rss_entries(root)


# --------------------------------------------------------------------------- the tests

class CorpusDigest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isdir(CORPUS):
            raise unittest.SkipTest("no feed corpus at %s" % CORPUS)
        cls.kit = servers.Toolkit.start()

    @classmethod
    def tearDownClass(cls):
        cls.kit.stop()

    def setUp(self):
        self.env = self.kit.client_env()
        self.env["NO_PROXY"] = "127.0.0.1,localhost"

    def digest(self, names):
        """Serves the corpus files names and runs the binary over a list of them all; returns
        the finished process and the URL of each name."""
        urls = {}
        for name in names:
            path = "/corpus/" + urllib.parse.quote(name)
            with open(os.path.join(CORPUS, name), "rb") as f:
                self.kit.http.route(path, f.read(), 200, (("Content-Type", "application/octet-stream"),))
            urls[name] = "http://127.0.0.1:%d%s" % (self.kit.http.port, path)
        self.kit.https.route(LIST_PATH, json.dumps([{"url": u} for u in urls.values()]).encode(), 200)
        done = subprocess.run([BINARY, "-d", "-36500"], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)
        return done, urls

    @staticmethod
    def first_difference(entries, stdout):
        """A short account of where a document's expected blocks leave the digest."""
        for i, (title, link, date) in enumerate(entries):
            one = ("%s\n%s\n%s\n\n" % (date, title, link)).encode()
            if one not in stdout:
                at = stdout.find(("\n%s\n\n" % link).encode())
                shown = stdout[max(0, at - 200):at + len(link) + 3] if at >= 0 else b"(link not printed)"
                return "entry %d not printed as %r; near its link: %r" % (i, one, shown)
        return "all %d entries printed, but not side by side in document order" % len(entries)

    def test_well_formed_folders(self):
        names = [n for folder in WELL_FORMED for n in files(folder)]
        done, urls = self.digest(names)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        failed = failure_lines(self, done.stderr)
        self.assertEqual(sorted(failed), sorted(urls[n] for n in UNREADABLE))

        # Every plain document prints its entries whole, in document order, side by side.
        checked = 0
        for name in names:
            if name in UNREADABLE:
                continue
            with open(os.path.join(CORPUS, name), "rb") as f:
                entries = expected_entries(name, f.read())
            if not entries:
                continue
            with self.subTest(document=name):
                text = "".join("%s\n%s\n%s\n\n" % (d, t, l) for t, l, d in entries).encode()
                if text not in done.stdout:
                    self.fail(self.first_difference(entries, done.stdout))
                checked += 1
        self.assertGreaterEqual(checked, 10, "documents whose entries were checked")

    def test_odd_folder(self):
        """Other encodings, broken documents, no feed at all: every document is either read
        or logged, and nothing crashes."""
        names = files("odd")
        done, urls = self.digest(names)
        self.assertEqual(done.returncode, 0, done.stderr[-2000:])
        failed = failure_lines(self, done.stderr)
        self.assertEqual(len(failed), len(set(failed)), "each failed feed logged once")
        self.assertLessEqual(set(failed), set(urls.values()))


def main():
    global BINARY, CORPUS
    BINARY = sys.argv.pop(1)
    CORPUS = sys.argv.pop(1)
    unittest.main()


if __name__ == "__main__":
    main()
