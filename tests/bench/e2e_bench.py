#!/usr/bin/env python3
"""Whole-run figures of the built pelmor binary against local servers, beside a fetch-only
floor measured in the same run.

The list service (HTTPS, list.pelmor.example, reached through a local CONNECT proxy with a
test certificate authority) lists N feed URLs on 127.0.0.1. Each feed is answered 100 ms
after its request with an RSS or Atom document of 20 or 100 entries, gzip-coded (once,
ahead of time) when the request accepts gzip. pelmor prints every entry (-d far in the
past) to /dev/null. The floor fetches the same URLs all at once with curl and does nothing
else with them.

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
import random
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import servers  # noqa: E402

LOOPBACK = "127.0.0.1"
LIST_HOST = "list.pelmor.example"
LIST_PATH = "/api/quorvane-list"
ANSWER_DELAY = 0.100         # every feed is answered this long after its request arrived
FEED_WORKERS = 4             # feed server processes, so that serving is never the bottleneck
RUN_TIMEOUT = 120            # a run of pelmor or of the floor is killed after this long
BENCH_TIMEOUT = 1800         # the whole benchmark ends after this long, finished or not
CURL_MAX_PARALLEL = 300      # curl takes no larger --parallel-max; more URLs use more curls
IDLE_TIMEOUT = 30            # a feed server drops a connection idle this long
MIB = 1024 * 1024


# --------------------------------------------------------------------------- feed documents

WORDS = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt "
         "labore dolore magna aliqua enim minim veniam quis nostrud exercitation ullamco laboris nisi "
         "aliquip commodo consequat duis aute irure reprehenderit voluptate velit esse cillum fugiat "
         "nulla pariatur excepteur sint occaecat cupidatat proident sunt culpa officia deserunt mollit "
         "anim release update server network library feature version project market report people "
         "policy season weather energy science health garden recipe travel museum concert").split()

WEEKDAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")

# Feed i has the shape SHAPES[i % 4]: its kind and its number of entries.
SHAPES = (("rss", 20), ("atom", 20), ("rss", 100), ("atom", 100))


def entries_of(n):
    return sum(SHAPES[i % len(SHAPES)][1] for i in range(n))


def words(rng, count):
    return " ".join(rng.choice(WORDS) for _ in range(count))


def escaped_html(rng, feed, entry):
    """About 650 bytes of HTML as it stands escaped inside an XML element."""
    return ("&lt;p&gt;%s &lt;a href=&quot;https://example.com/%d/notes/%d?ref=feed&amp;amp;utm_source=rss"
            "&quot;&gt;%s&lt;/a&gt; %s &amp;amp; %s &#8212; caf\u00e9 na\u00efve.&lt;/p&gt;"
            % (words(rng, 45), feed, entry, words(rng, 3), words(rng, 25), words(rng, 10)))


def stamp(feed, entry):
    """A time in 2023, a little earlier for each later entry."""
    return time.gmtime(1_685_577_600 - feed * 7 - entry * 3607)


def rfc1123(t):
    return "%s, %02d %s %04d %02d:%02d:%02d +0000" % (WEEKDAYS[t.tm_wday], t.tm_mday, MONTHS[t.tm_mon - 1],
                                                     t.tm_year, t.tm_hour, t.tm_min, t.tm_sec)


def rfc3339(t):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", t)


def rss_document(feed, entries, rng):
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0" '
           'xmlns:dc="http://purl.org/dc/elements/1.1/">\n<channel>\n'
           '<title>Feed %d</title>\n<link>https://example.com/%d/</link>\n'
           '<description>Generated feed</description>\n' % (feed, feed)]
    for e in range(entries):
        url = "https://example.com/%d/entry-%d/" % (feed, e)
        out.append('<item>\n<title>Feed %d, entry %d: %s &amp; %s &#8217;today&#8217;</title>\n'
                   '<link>%s</link>\n<guid isPermaLink="false">%s</guid>\n<dc:creator>Writer %d</dc:creator>\n'
                   '<pubDate>%s</pubDate>\n<category>News</category>\n<description>%s</description>\n'
                   '</item>\n' % (feed, e, words(rng, 3), words(rng, 2), url, url, e % 7,
                                  rfc1123(stamp(feed, e)), escaped_html(rng, feed, e)))
    out.append("</channel>\n</rss>\n")
    return "".join(out).encode()


def atom_document(feed, entries, rng):
    out = ['<?xml version="1.0" encoding="utf-8"?>\n<feed xmlns="http://www.w3.org/2005/Atom">\n'
           '<title>Feed %d</title>\n<id>urn:feed:%d</id>\n<updated>%s</updated>\n'
           '<link rel="alternate" href="https://example.com/%d/"/>\n'
           % (feed, feed, rfc3339(stamp(feed, 0)), feed)]
    for e in range(entries):
        t = stamp(feed, e)
        out.append('<entry>\n<title>Feed %d, entry %d: %s &amp; %s \u2019today\u2019</title>\n'
                   '<link rel="alternate" type="text/html" href="https://example.com/%d/entry-%d/"/>\n'
                   '<id>urn:feed:%d:%d</id>\n<published>%s</published>\n<updated>%s</updated>\n'
                   '<author><name>Writer %d</name></author>\n<summary type="html">%s</summary>\n'
                   '</entry>\n' % (feed, e, words(rng, 3), words(rng, 2), feed, e, feed, e, rfc3339(t),
                                   rfc3339(t), e % 7, escaped_html(rng, feed, e)))
    out.append("</feed>\n")
    return "".join(out).encode()


def feed_document(i):
    kind, entries = SHAPES[i % len(SHAPES)]
    make = rss_document if kind == "rss" else atom_document
    ctype = b"application/rss+xml" if kind == "rss" else b"application/atom+xml"
    return make(i, entries, random.Random(i)), ctype


# --------------------------------------------------------------------------- a feed server process

class FeedWorker:
    """HTTP/1.1 with keep-alive on 127.0.0.1: GET /feed/I answers feed I (one of this
    worker's share) ANSWER_DELAY after the request arrived, gzip-coded when the request
    accepts gzip."""

    def __init__(self, indices):
        self.docs = {}
        for i in indices:
            body, ctype = feed_document(i)
            self.docs[i] = (body, gzip.compress(body, 6), ctype)
        self.plain_bytes = sum(len(d[0]) for d in self.docs.values())
        self.coded_bytes = sum(len(d[1]) for d in self.docs.values())

    def answer(self, head):
        lines = head.decode("latin-1").split("\r\n")
        parts = lines[0].split(" ")
        fields = [l.lower().replace(" ", "") for l in lines[1:]]
        gzip_ok = any(f.startswith("accept-encoding:") and "gzip" in f for f in fields)
        close = "connection:close" in fields
        index = -1
        if len(parts) == 3 and parts[0] == "GET" and parts[1].startswith("/feed/") and parts[1][6:].isdigit():
            index = int(parts[1][6:])
        if index not in self.docs:
            return b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", close
        plain, coded, ctype = self.docs[index]
        body = coded if gzip_ok else plain
        head = [b"HTTP/1.1 200 OK", b"Content-Type: " + ctype, b"Content-Length: %d" % len(body)]
        if gzip_ok:
            head.append(b"Content-Encoding: gzip")
        return b"\r\n".join(head) + b"\r\n\r\n" + body, close

    async def serve(self, reader, writer):
        try:
            while True:
                head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), IDLE_TIMEOUT)
                await asyncio.sleep(ANSWER_DELAY)
                response, close = self.answer(head)
                writer.write(response)
                await writer.drain()
                if close:
                    break
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, asyncio.TimeoutError, OSError):
            pass
        finally:
            writer.close()

    async def main(self):
        server = await asyncio.start_server(self.serve, LOOPBACK, 0, backlog=4096)
        port = server.sockets[0].getsockname()[1]
        print("READY %d %d %d" % (port, self.plain_bytes, self.coded_bytes), flush=True)
        # Serve until the benchmark closes standard input.
        await asyncio.get_running_loop().run_in_executor(None, sys.stdin.buffer.read)


def serve_feeds(n, worker, workers):
    signal.alarm(BENCH_TIMEOUT)
    asyncio.run(FeedWorker(range(worker, n, workers)).main())
    os._exit(0)


class FeedServers:
    """FEED_WORKERS processes; feed i is served by worker i % FEED_WORKERS on its own port."""

    def __init__(self, n):
        self.procs = [subprocess.Popen([sys.executable, os.path.abspath(__file__), "--serve-feeds", str(n),
                                        str(w), str(FEED_WORKERS)], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE) for w in range(FEED_WORKERS)]
        self.ports = []
        self.plain_bytes = self.coded_bytes = 0
        for p in self.procs:
            fields = p.stdout.readline().split()
            if not fields or fields[0] != b"READY":
                self.stop()
                raise RuntimeError("a feed server did not start")
            self.ports.append(int(fields[1]))
            self.plain_bytes += int(fields[2])
            self.coded_bytes += int(fields[3])
        self.urls = ["http://%s:%d/feed/%d" % (LOOPBACK, self.ports[i % FEED_WORKERS], i) for i in range(n)]

    def stop(self):
        for p in self.procs:
            p.stdin.close()
        for p in self.procs:
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


# --------------------------------------------------------------------------- measuring

# Runs the processes given as JSON argument vectors, all at once, and writes their figures.
# It is a fresh, small interpreter because Linux counts into a process's peak RSS the memory
# of the process it was forked from (the image that exec replaced): forked from this
# benchmark, with its documents in memory, every figure would start at the benchmark's size.
LAUNCHER = r"""
import json, os, sys, time
out, argvs = sys.argv[1], json.loads(sys.argv[2])
start = time.monotonic()
pids = {}
for i, argv in enumerate(argvs):
    pid = os.fork()
    if pid == 0:
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    pids[pid] = i
figures = [None] * len(argvs)
while pids:
    pid, status, usage = os.wait4(-1, 0)
    if pid in pids:
        figures[pids.pop(pid)] = [os.waitstatus_to_exitcode(status), usage.ru_utime + usage.ru_stime,
                                  usage.ru_maxrss * 1024]
wall = time.monotonic() - start
with open(out, "w") as f:
    json.dump({"wall": wall, "figures": figures}, f)
"""


class Figures:
    def __init__(self, wall, cpu, peak, codes):
        self.wall, self.cpu, self.peak, self.codes = wall, cpu, peak, codes


def run_measured(argvs, env, workdir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
    """Runs the processes together to their end: the wall time until the last ends, their
    summed user+system time and summed peak RSS (for several, an upper bound of their joint
    peak)."""
    result = os.path.join(workdir, "figures.json")
    launcher = subprocess.Popen([sys.executable, "-S", "-I", "-c", LAUNCHER, result, json.dumps(argvs)],
                                env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr,
                                start_new_session=True)
    try:
        launcher.wait(RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(launcher.pid, signal.SIGKILL)
        launcher.wait()
        return Figures(RUN_TIMEOUT, 0, 0, ["killed after %d s" % RUN_TIMEOUT])
    with open(result) as f:
        r = json.load(f)
    return Figures(r["wall"], sum(x[1] for x in r["figures"]), sum(x[2] for x in r["figures"]),
                   [x[0] for x in r["figures"]])


class Bench:
    def __init__(self, binary, workdir):
        self.binary = binary
        self.dir = workdir
        self.stopping = threading.Event()
        log = servers.Log()
        ca = servers.TestCA(os.path.join(workdir, "ca"))
        cert = ca.issue("list", [LIST_HOST])
        self.list = servers.Server("list", log, self.stopping, servers.tls_context(*cert)).start()
        self.proxy = servers.Proxy("proxy", log, self.stopping, {LIST_HOST + ":443": self.list.port}).start()
        certdir = os.path.join(workdir, "no-certs")
        os.makedirs(certdir)
        self.env = {k: v for k, v in os.environ.items()
                    if k.lower() not in ("http_proxy", "https_proxy", "no_proxy", "all_proxy", "request_method")}
        self.env.update({"HTTPS_PROXY": "http://%s:%d" % (LOOPBACK, self.proxy.port),
                         "SSL_CERT_FILE": ca.cert, "SSL_CERT_DIR": certdir, "TZ": "UTC"})
        self.feeds = None
        self.curl = []

    def stop(self):
        self.stopping.set()
        if self.feeds:
            self.feeds.stop()

    def serve(self, n):
        if self.feeds:
            self.feeds.stop()
        self.feeds = FeedServers(n)
        urls = self.feeds.urls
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

    def pelmor(self, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
        return run_measured([[self.binary, "-d", "-36500"]], self.env, self.dir, stdout, stderr)

    def floor(self):
        return run_measured(self.curl, self.env, self.dir)

    def check(self, n):
        """One run whose output is read: every entry printed, nothing logged. A run that
        misses entries measures some other work, so that is said loudly."""
        out_path, err_path = os.path.join(self.dir, "out"), os.path.join(self.dir, "err")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            r = self.pelmor(out, err)
        with open(out_path, "rb") as f:
            blocks = f.read().count(b"\n\n")
        with open(err_path, "rb") as f:
            errors = f.read()
        problems = []
        if r.codes != [0]:
            problems.append("exit status %s" % r.codes[0])
        if blocks != entries_of(n):
            problems.append("%d of %d entries printed" % (blocks, entries_of(n)))
        if errors:
            problems.append("%d failures logged, first: %s" % (
                errors.count(b"failed to parse feed"), errors.split(b"\n")[0].decode(errors="replace")))
        return problems


def summary(label, figs):
    wall = statistics.median(f.wall for f in figs)
    cpu = statistics.median(f.cpu for f in figs)
    peak = statistics.median(f.peak for f in figs)
    print("  %-26s %8.0f ms %8.0f ms %9.1f MiB   (wall %.0f-%.0f ms)" % (
        label, wall * 1000, cpu * 1000, peak / MIB, min(f.wall for f in figs) * 1000,
        max(f.wall for f in figs) * 1000))
    return wall, cpu, peak


def measure_fixed_cost(bench, runs):
    """pelmor with an empty list: start, the list fetch over TLS through the proxy, exit."""
    bench.list.route(LIST_PATH, b"[]", headers=(("Content-Type", "application/json"),))
    bench.pelmor()
    print("\nFixed cost: pelmor with an empty feed list (start, the list fetch, exit)")
    print("  %-26s %11s %11s %13s   median of %d runs" % ("", "wall", "CPU", "peak RSS", runs))
    summary("pelmor, empty list", [bench.pelmor() for _ in range(runs)])


def measure(bench, n, runs):
    started = time.monotonic()
    bench.serve(n)
    plain, coded = bench.feeds.plain_bytes, bench.feeds.coded_bytes
    print("\nN = %d feeds: %d entries, %.1f MB of documents, %.1f MB gzip-coded on the wire"
          % (n, entries_of(n), plain / 1e6, coded / 1e6), flush=True)
    problems = bench.check(n)
    if problems:
        print("  WARNING: the checked run of pelmor did not read every feed: " + "; ".join(problems))
    bench.floor()  # warm: page cache, the servers' first connections
    tool, floor = [], []
    for _ in range(runs):  # interleaved, so that both see the same machine
        floor.append(bench.floor())
        tool.append(bench.pelmor())
    failed = [f.codes for f in tool + floor if any(c != 0 for c in f.codes)]
    if failed:
        print("  WARNING: runs that did not end with status 0: %s" % failed)
    print("  %-26s %11s %11s %13s   median of %d runs" % ("", "wall", "CPU", "peak RSS", runs))
    fw, fc, fp = summary("floor (%d curl%s)" % (len(bench.curl), "s" if len(bench.curl) > 1 else ""), floor)
    tw, tc, tp = summary("pelmor", tool)
    budget = 2 * plain + 30 * MIB
    print("  pelmor / floor: wall %.2fx (goal at N=1000: <= 1.6x), CPU %.2fx (goal: <= 3x)" % (tw / fw, tc / fc))
    print("  pelmor peak RSS: %.1f MiB; budget 2 x document bytes + 30 MiB = %.1f MiB%s"
          % (tp / MIB, budget / MIB, "" if tp <= budget else "  (over)"))
    excess = fw - ANSWER_DELAY
    print("  server check: floor wall = %.0f ms answer delay + %.0f ms connecting and transfer%s"
          % (ANSWER_DELAY * 1000, excess * 1000,
             "" if excess < 0.25 else "  (high: the local servers may be the bottleneck)"))
    print("  (%.0f s for this N)" % (time.monotonic() - started), flush=True)


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--serve-feeds":
        serve_feeds(*map(int, sys.argv[2:]))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--feeds", default="100,1000", help="comma-separated feed counts")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if shutil.which("curl") is None:
        print("End to end: skipped, the curl command is not installed")
        return 0
    counts = [int(n) for n in args.feeds.split(",")]
    # Descriptors for every connection on both ends of the loopback, and some more.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = 2 * max(counts) + 256
    if soft != resource.RLIM_INFINITY and soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (want if hard == resource.RLIM_INFINITY else min(want, hard), hard))
    signal.alarm(BENCH_TIMEOUT)

    workdir = tempfile.mkdtemp(prefix="pelmor-bench-")
    bench = Bench(os.path.abspath(args.binary), workdir)
    try:
        baseline = run_measured([["true"]], bench.env, workdir)
        print("End to end: pelmor -d -36500 > /dev/null; the list over HTTPS through a CONNECT proxy, the\n"
              "feeds over plain HTTP on 127.0.0.1 (%d server processes), each answered %.0f ms after its\n"
              "request. Floor: curl fetching every feed URL at once (--parallel --parallel-immediate\n"
              "--compressed, bodies to /dev/null, at most %d URLs per curl, several started together).\n"
              "wall: elapsed time; CPU: user + system time of the process(es); peak RSS: maximum resident\n"
              "memory (for several curls, their sum; %.1f MiB is the least this measures)."
              % (FEED_WORKERS, ANSWER_DELAY * 1000, CURL_MAX_PARALLEL, baseline.peak / MIB))
        measure_fixed_cost(bench, args.runs)
        for n in counts:
            measure(bench, n, args.runs)
    finally:
        bench.stop()
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
