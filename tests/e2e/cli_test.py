#!/usr/bin/env python3
"""The program's command line, checked on the built binary.

Usage: cli_test.py PATH-TO-PELMOR [unittest options]

Help requests and bad command lines end the run before any network access. Every run
here is pointed at a local proxy that accepts connections but never answers, so a
request that slipped out would show as a connection on it (and a run that hangs).
"""

import os
import socket
import subprocess
import sys
import unittest

BINARY = None

HELP = b"  -d int\n    \tday of last month (default 28)\n"


def help_text(program):
    return b"Usage of " + program + b":\n" + HELP


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.proxy = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.proxy.bind(("127.0.0.1", 0))
        self.proxy.listen(16)
        self.proxy.setblocking(False)
        url = "http://127.0.0.1:%d" % self.proxy.getsockname()[1]
        self.env = {k: v for k, v in os.environ.items() if k.lower() != "no_proxy"}
        for name in ("HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"):
            self.env[name] = url

    def tearDown(self):
        self.proxy.close()

    def run_pelmor(self, args, program=None):
        argv0 = program if program is not None else os.fsencode(BINARY)
        try:
            done = subprocess.run([argv0] + args, executable=BINARY, env=self.env,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
        except subprocess.TimeoutExpired:
            self.fail("the run did not end: it waits on the network")
        try:
            self.proxy.accept()[0].close()
            self.fail("the run opened a connection")
        except BlockingIOError:
            pass
        return done

    def test_help_requests(self):
        cases = [[b"-h"], [b"-help"], [b"--h"], [b"--help"], [b"-help=yes"], [b"-d", b"5", b"-h"],
                 [b"-h", b"-x"]]
        for args in cases:
            with self.subTest(args=args):
                done = self.run_pelmor(args)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr, help_text(os.fsencode(BINARY)))

    def test_help_names_the_program_as_invoked(self):
        for program in [b"pelmor", b"./some/dir/pelmor", b"other name"]:
            with self.subTest(program=program):
                done = self.run_pelmor([b"-h"], program=program)
                self.assertEqual(done.returncode, 0)
                self.assertEqual(done.stderr, help_text(program))

    def test_bad_command_lines(self):
        cases = [
            ([b"-x"], b"flag provided but not defined: -x"),
            ([b"--x=1"], b"flag provided but not defined: -x"),
            ([b"-D", b"5"], b"flag provided but not defined: -D"),
            ([b"-d5"], b"flag provided but not defined: -d5"),
            ([b"-d"], b"flag needs an argument: -d"),
            ([b"-d="], b'invalid value "" for flag -d: parse error'),
            ([b"-d", b"x"], b'invalid value "x" for flag -d: parse error'),
            ([b"-d", b"5", b"-d", b"08"], b'invalid value "08" for flag -d: parse error'),
            ([b"-d", b"9223372036854775808"], b'invalid value "9223372036854775808" for flag -d: value out of range'),
            ([b"-d", b'a"\\\x01\xff'], b'invalid value "a\\"\\\\\\x01\\xff" for flag -d: parse error'),
            ([b"---d"], b"bad flag syntax: ---d"),
            ([b"-=5"], b"bad flag syntax: -=5"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                done = self.run_pelmor(args)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr, message + b"\n" + help_text(os.fsencode(BINARY)))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: cli_test.py PATH-TO-PELMOR [unittest options]")
    BINARY = os.path.abspath(sys.argv.pop(1))
    unittest.main()
