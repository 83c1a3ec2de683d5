#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""What the archive's answers mean to the kernel runner (archive.py): only a
404 or 410 says that a file is not served, and every other answer, or
none, leaves the question open, so that a busy mirror never passes for one
that lacks the release's C library. Asked of a server on this machine's
loopback that answers each path with the status the path names."""
import http.server
import os
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import archive  # noqa: E402


class Answers(http.server.BaseHTTPRequestHandler):
    def do_HEAD(self):  # noqa: N802 (the name http.server calls)
        self.send_response(int(self.path.strip("/")))
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *_):
        pass


class Served(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = http.server.HTTPServer(("127.0.0.1", 0), Answers)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.base = f"http://127.0.0.1:{cls.server.server_port}"

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()

    def test_only_not_found_and_gone_say_not_served(self):
        for status, served in ((200, True), (404, False), (410, False)):
            with self.subTest(status=status):
                self.assertIs(archive.served_at(f"{self.base}/{status}"), served)

    def test_any_other_answer_leaves_the_question_open(self):
        for status in (403, 429, 500, 502, 503):
            with self.subTest(status=status):
                with self.assertRaisesRegex(archive.Unanswered, f"HTTP {status}"):
                    archive.served_at(f"{self.base}/{status}")

    def test_no_answer_leaves_the_question_open(self):
        closed = http.server.HTTPServer(("127.0.0.1", 0), Answers)
        port = closed.server_port
        closed.server_close()
        with self.assertRaises(archive.Unanswered):
            archive.served_at(f"http://127.0.0.1:{port}/200")


if __name__ == "__main__":
    unittest.main()
