#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 zahlen maintainers
# SPDX-License-Identifier: MIT
"""The image that run_under_kernel.py boots, as image.py makes it, keeps
every path of a build in sight, wherever the build lives: no file system
that init.c mounts may lie over it. A tmpfs on /tmp once hid every test
binary of a checkout under /tmp."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import image  # noqa: E402


class Layout(unittest.TestCase):
    def test_builds_anywhere_stay_in_sight(self):
        for folder in ("/tmp/zahlen/build/cross-arm64", "/tmp/build/cross-s390x",
                       "/home/erika/zahlen/build/cross-riscv64", "/srv/ci/b/cross-i386",
                       "/var/tmp/zahlen/build/cross-mipsel", "/root/zahlen/build/cross-armhf"):
            with self.subTest(folder=folder):
                paths = [f"{folder}/tests/util_test", f"{folder}/squares/squares"]
                self.assertEqual(image.hidden_by_mounts(paths), [])

    def test_what_a_mount_hides_is_named(self):
        paths = ["/proc/build/tests/util_test", "/dev/x", "/devices/squares"]
        self.assertEqual(image.hidden_by_mounts(paths),
                         ["/dev/x", "/proc/build/tests/util_test"])
        self.assertIn("/dev/pts", image.mounted_by_init())


if __name__ == "__main__":
    unittest.main()
