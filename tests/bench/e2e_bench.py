#!/usr/bin/env python3
"""Whole-run figures of the built pelmor binary against local servers, beside a fetch-only
floor measured in the same run.

The list service (HTTPS, list.pelmor.example, reached through a local CONNECT proxy with a
test certificate authority) lists N feed URLs on 127.0.0.1. Each feed is answered after
100 ms with an RSS or Atom document of 20 or 100 entries, gzip-coded when the request
accepts it. pelmor prints every entry (-d far in the past) to /dev/null. The floor fetches
the same URLs all at once with curl and does nothing else with them.

For each N it prints the median of several runs of wall time, CPU time (user + system of
the process) and peak resident memory, for pelmor and for the floor, and their ratios.
Figures only: nothing is asserted.

Usage: e2e_bench.py PATH-TO-PELMOR [--feeds 100,1000] [--runs 5]
"""

import argparse
import asyncio
import gzip
import json
import os
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import servers  # noqa: E402

LIST_HOST = "list.pelmor.example"
LIST_PATH = "/api/quorvane-list"
ANSWER_DELAY = 0.100         # every feed is answered this long after its request arrives
RUN_TIMEOUT = 120            # a run of pelmor or of the floor is killed after this long
CURL_MAX_PARALLEL = 300      # curl takes no larger --parallel-max; more URLs use more curls
IDLE_TIMEOUT = 30            # the feed server drops a connection idle this long
MIB = 1024 * 1024


# --------------------------------------------------------------------------- feed documents

PARAGRAPH = ("&lt;p&gt;Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
             "incididunt ut labore et dolore magna aliqua &amp;amp; more. Ut enim ad minim veniam, &lt;a "
             "href=&quot;https://example.com/notes/?ref=feed&amp;amp;utm_source=rss&quot;&gt;quis "
             "nostrud&lt;/a&gt; exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat "
             "&#8212; caf\u00e9 na\u00efve.&lt;/p&gt;\n")

WEEKDAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


def stamp(feed, entry):
    """A time in 2023, a little earlier for each later entry."""
    return time.gmtime(1_685_577_600 - feed * 7 - entry * 3607)


def rfc1123(t):
    return "%s, %02d %s %04d %02d:%02d:%02d +0000" % (WEEKDAYS[t.tm_wday], t.tm_mday, MONTHS[t.tm_mon - 1],
                                                     t.tm_year, t.tm_hour, t.tm_min, t.tm_sec)


def rfc3339(t):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", t)


def rss_document(feed, entries):
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0" '
           'xmlns:dc="http://purl.org/dc/elements/1.1/" '
           'xmlns:content="http://purl.org/rss/1.0/modules/content/">\n<channel>\n'
           '<title>Feed %d</title>\n<link>https://example.com/%d/</link>\n'
           '<description>Generated feed</description>\n' % (feed, feed)]
    for e in range(entries):
        url = "https://example.com/%d/entry-%d/" % (feed, e)
        out.append('<item>\n<title>Feed %d, entry %d: news &amp; notes &#8217;today&#8217;</title>\n'
                   '<link>%s</link>\n<guid isPermaLink="false">%s</guid>\n<dc:creator>Writer %d</dc:creator>\n'
                   '<pubDate>%s</pubDate>\n<category>News</category>\n<description>%s</description>\n'
                   '</item>\n' % (feed, e, url, url, e % 7, rfc1123(stamp(feed, e)), PARAGRAPH * 2))
    out.append("</channel>\n</rss>\n")
    return "".join(out).encode()


def atom_document(feed, entries):
    out = ['<?xml version="1.0" encoding="utf-8"?>\n<feed xmlns="http://www.w3.org/2005/Atom">\n'
           '<title>Feed %d</title>\n<id>urn:feed:%d</id>\n<updated>%s</updated>\n'
           '<link rel="alternate" href="https://example.com/%d/"/>\n'
           % (feed, feed, rfc3339(stamp(feed, 0)), feed)]
    for e in range(entries):
        t = stamp(feed, e)
        out.append('<entry>\n<title>Feed %d, entry %d: news &amp; notes \u2019today\u2019</title>\n'
                   '<link rel="alternate" type="text/html" href="https://example.com/%d/entry-%d/"/>\n'
                   '<id>urn:feed:%d:%d</id>\n<published>%s</published>\n<updated>%s</updated>\n'
                   '<author><name>Writer %d</name></author>\n<summary type="html">%s</summary>\n'
                   '</entry>\n' % (feed, e, feed, e, feed, e, rfc3339(t), rfc3339(t), e % 7, PARAGRAPH * 2))
    out.append("</feed>\n")
    return "".join(out).encode()


# Feed i takes the i-th shape, round the four.
SHAPES = ((rss_document, 20, "application/rss+xml"), (atom_document, 20, "application/atom+xml"),
          (rss_document, 100, "application/rss+xml"), (atom_document, 100, "application/atom+xml"))


class Feeds:
    """The documents of N feeds, each kept plain and gzip-coded (compressed once)."""

    def __init__(self, n):
        self.plain, self.coded, self.types = [], [], []
        self.entries = 0
        for i in range(n):
            make, entries, ctype = SHAPES[i % len(SHAPES)]
            body = make(i, entries)
            self.plain.append(body)
            self.coded.append(gzip.compress(body, 6))
            self.types.append(ctype.encode())
            self.entries += entries
        self.plain_bytes = sum(map(len, self.plain))
        self.coded_bytes = sum(map(len, self.coded))


# --------------------------------------------------------------------------- the feed server

class FeedServer:
    """HTTP/1.1 with keep-alive on 127.0.0.1, one asyncio loop on its own thread: GET
    /feed/I answers feed I after ANSWER_DELAY, gzip-coded when the request accepts gzip."""

    def __init__(self):
        self.feeds = None
        self.requests = 0
        self.loop = asyncio.new_event_loop()
        ready = threading.Event()
        threading.Thread(target=self._run, args=(ready,), daemon=True).start()
        if not ready.wait(10):
            raise RuntimeError("the feed server did not start")

    def _run(self, ready):
        asyncio.set_event_loop(self.loop)
        server = self.loop.run_until_complete(
            asyncio.start_server(self._serve, servers.LOOPBACK, 0, backlog=4096))
        self.port = server.sockets[0].getsockname()[1]
        ready.set()
        self.loop.run_forever()

    def stop(self):
        self.loop.call_soon_threadsafe(self.loop.stop)

    def answer(self, head):
        lines = head.decode("latin-1").split("\r\n")
        parts = lines[0].split(" ")
        gzip_ok = any(l.lower().startswith("accept-encoding:") and "gzip" in l.lower() for l in lines[1:])
        close = any(l.lower().replace(" ", "") == "connection:close" for l in lines[1:])
        feeds = self.feeds
        index = -1
        if len(parts) == 3 and parts[0] == "GET" and parts[1].startswith("/feed/") and parts[1][6:].isdigit():
            index = int(parts[1][6:])
        if feeds is None or not 0 <= index < len(feeds.plain):
            return b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", close
        body = feeds.coded[index] if gzip_ok else feeds.plain[index]
        head = [b"HTTP/1.1 200 OK", b"Content-Type: " + feeds.types[index],
                b"Content-Length: " + str(len(body)).encode()]
        if gzip_ok:
            head.append(b"Content-Encoding: gzip")
        return b"\r\n".join(head) + b"\r\n\r\n" + body, close

    async def _serve(self, reader, writer):
        try:
            while True:
                head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), IDLE_TIMEOUT)
                self.requests += 1
                await asyncio.sleep(ANSWER_DELAY)
                response, close = self.answer(head)
                writer.write(response)
                await writer.drain()
                if close:
                    break
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, asyncio.TimeoutError,
                ConnectionError, OSError):
            pass
        finally:
            writer.close()


# --------------------------------------------------------------------------- measuring

class Figures:
    def __init__(self, wall, cpu, peak, code):
        self.wall, self.cpu, self.peak, self.code = wall, cpu, peak, code


def run_measured(argv, env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
    """Runs one process to its end; wall time, its own user+system time and peak RSS."""
    start = time.monotonic()
    child = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)
    killer = threading.Timer(RUN_TIMEOUT, child.kill)
    killer.start()
    try:
        _, status, usage = os.wait4(child.pid, 0)
    finally:
        killer.cancel()
    wall = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return Figures(wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024, child.returncode)


def run_together(argvs, env):
    """Processes started together; the wall time until the last ends, their summed CPU and
    peak memory (the sum is an upper bound of their joint peak)."""
    results = [None] * len(argvs)
    start = time.monotonic()

    def one(i):
        results[i] = run_measured(argvs[i], env)

    threads = [threading.Thread(target=one, args=(i,)) for i in range(len(argvs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    wall = time.monotonic() - start
    return Figures(wall, sum(r.cpu for r in results), sum(r.peak for r in results),
                   max((r.code for r in results), key=abs))


class Bench:
    def __init__(self, binary, workdir):
        self.binary = binary
        self.dir = workdir
        self.stopping = threading.Event()
        self.log = servers.Log()
        ca = servers.TestCA(os.path.join(workdir, "ca"))
        cert = ca.issue("list", [LIST_HOST])
        self.list = servers.Server("list", self.log, self.stopping, servers.tls_context(*cert)).start()
        self.proxy = servers.Proxy("proxy", self.log, self.stopping, {LIST_HOST + ":443": self.list.port}).start()
        self.feeds = FeedServer()
        certdir = os.path.join(workdir, "no-certs")
        os.makedirs(certdir)
        self.env = {k: v for k, v in os.environ.items()
                    if k.lower() not in ("http_proxy", "https_proxy", "no_proxy", "all_proxy", "request_method")}
        self.env.update({"HTTPS_PROXY": "http://%s:%d" % (servers.LOOPBACK, self.proxy.port),
                         "SSL_CERT_FILE": ca.cert, "SSL_CERT_DIR": certdir, "TZ": "UTC"})

    def stop(self):
        self.stopping.set()
        self.feeds.stop()

    def prepare(self, n):
        feeds = Feeds(n)
        self.feeds.feeds = feeds
        urls = ["http://%s:%d/feed/%d" % (servers.LOOPBACK, self.feeds.port, i) for i in range(n)]
        self.list.route(LIST_PATH, json.dumps([{"slug": "f%d" % i, "title": "Feed %d" % i, "url": u}
                                               for i, u in enumerate(urls)]).encode(),
                        headers=(("Content-Type", "application/json"),))
        # curl's config files, each of at most CURL_MAX_PARALLEL URLs, all fetched at once.
        self.curl = []
        for k in range(0, n, CURL_MAX_PARALLEL):
            part = urls[k:k + CURL_MAX_PARALLEL]
            path = os.path.join(self.dir, "curl-%d-%d.cfg" % (n, k))
            with open(path, "w") as f:
                f.write("".join('url = "%s"\noutput = "/dev/null"\n' % u for u in part))
            self.curl.append(["curl", "--parallel", "--parallel-immediate", "--parallel-max", str(len(part)),
                              "--compressed", "-s", "-K", path])
        return feeds

    def pelmor(self, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
        return run_measured([self.binary, "-d", "-36500"], self.env, stdout, stderr)

    def floor(self):
        return run_together(self.curl, self.env)

    def check(self, feeds):
        """One run whose output is read: every entry printed, nothing logged. A run that
        misses entries gives figures of some other work, so it is said loudly."""
        out_path = os.path.join(self.dir, "out")
        err_path = os.path.join(self.dir, "err")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            r = self.pelmor(out, err)
        with open(out_path, "rb") as f:
            blocks = f.read().count(b"\n\n")
        with open(err_path, "rb") as f:
            errors = f.read()
        problems = []
        if r.code != 0:
            problems.append("exit status %d" % r.code)
        if blocks != feeds.entries:
            problems.append("%d of %d entries printed" % (blocks, feeds.entries))
        if errors:
            problems.append("%d failure lines logged, first: %s" % (
                errors.count(b"failed to parse feed"), errors.split(b"\n")[0].decode(errors="replace")))
        return problems


def fmt_row(label, figs):
    wall = statistics.median(f.wall for f in figs)
    cpu = statistics.median(f.cpu for f in figs)
    peak = statistics.median(f.peak for f in figs)
    return (wall, cpu, peak), "  %-30s %8.0f ms %8.0f ms %8.1f MiB   (wall %.0f-%.0f ms)" % (
        label, wall * 1000, cpu * 1000, peak / MIB, min(f.wall for f in figs) * 1000,
        max(f.wall for f in figs) * 1000)


def measure(bench, n, runs):
    started = time.monotonic()
    feeds = bench.prepare(n)
    print("\nN = %d feeds: %d entries, %.1f MB of documents (%.1f MB gzip-coded on the wire)"
          % (n, feeds.entries, feeds.plain_bytes / 1e6, feeds.coded_bytes / 1e6), flush=True)
    problems = bench.check(feeds)
    if problems:
        print("  WARNING: the checked run of pelmor did not read every feed: " + "; ".join(problems))
    bench.floor()  # warm: page cache, the servers' first connections
    before = bench.feeds.requests
    tool, floor = [], []
    for _ in range(runs):  # interleaved, so both see the same machine
        floor.append(bench.floor())
        tool.append(bench.pelmor())
    if any(f.code != 0 for f in tool + floor):
        print("  WARNING: exit statuses: pelmor %s, floor %s" % ([f.code for f in tool], [f.code for f in floor]))
    served = bench.feeds.requests - before
    print("  %-30s %11s %11s %12s   median of %d runs" % ("", "wall", "CPU", "peak RSS", runs))
    (fw, fc, fp), row = fmt_row("fetch-only floor (curl)", floor)
    print(row)
    (tw, tc, tp), row = fmt_row("pelmor", tool)
    print(row)
    budget = 2 * feeds.plain_bytes + 30 * MIB
    print("  pelmor / floor:  wall %.2fx (goal <= 1.6x at N=1000)   CPU %.2fx (goal <= 3x)" % (tw / fw, tc / fc))
    print("  pelmor peak RSS: %.1f MiB of a budget of %.1f MiB (2 x document bytes + 30 MiB)%s"
          % (tp / MIB, budget / MIB, "" if tp <= budget else "  OVER"))
    excess = fw - ANSWER_DELAY
    print("  server check: the floor's wall time is the %.0f ms answer delay + %.0f ms of connecting and "
          "transfer%s" % (ANSWER_DELAY * 1000, excess * 1000,
                          "" if excess < 0.25 else "  (high: the local servers may be the bottleneck)"))
    if served != runs * 2 * n:
        print("  WARNING: %d feed requests served, %d expected" % (served, runs * 2 * n))
    print("  (%.0f s for this N)" % (time.monotonic() - started), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--feeds", default="100,1000")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if shutil.which("curl") is None:
        print("e2e benchmark skipped: the curl command is not installed")
        return 0
    # One descriptor per connection on both sides of the loopback, and a few more.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = 4 * max(int(n) for n in args.feeds.split(",")) + 256
    if soft != resource.RLIM_INFINITY and soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (want if hard == resource.RLIM_INFINITY else min(want, hard), hard))
    # The whole benchmark is bounded: a hang anywhere ends it.
    signal.signal(signal.SIGALRM, lambda *_: os._exit(3))
    signal.alarm(1800)

    workdir = tempfile.mkdtemp(prefix="pelmor-bench-")
    bench = Bench(os.path.abspath(args.binary), workdir)
    try:
        print("End to end: %s -d -36500 > /dev/null, list via HTTPS through a CONNECT proxy, feeds over\n"
              "plain HTTP on 127.0.0.1, each answered %.0f ms after its request. Floor: curl fetching every\n"
              "feed URL at once (--parallel, --compressed, bodies to /dev/null), at most %d URLs per curl.\n"
              "wall: elapsed time; CPU: user + system time of the process(es); peak RSS: maximum resident\n"
              "memory (for several curls, their sum)." % (bench.binary, ANSWER_DELAY * 1000, CURL_MAX_PARALLEL))
        for n in (int(x) for x in args.feeds.split(",")):
            measure(bench, n, args.runs)
    finally:
        bench.stop()
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
