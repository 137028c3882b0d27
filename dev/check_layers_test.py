#!/usr/bin/env python3
"""check_layers.py over small fixture trees, with the layer map of docs/architecture.md."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, 'check_layers.py')
MAP = os.path.join(os.path.dirname(HERE), 'docs', 'architecture.md')

# A tree that keeps to the layers; each case below adds one file to it.
GOOD_TREE = {
    'platform/text.h': '#pragma once\n',
    'platform/text.cpp': '#include "platform/text.h"\n#include "zrkq_config.h"\n',
    'crypto/crypto.h': '#include "platform/text.h"\n',
    'app/run.h': '#include "crypto/crypto.h"\n',
    'app/win32/window.cpp': '#include "app/run.h"\n#include "window.h"\n',
    'app/win32/window.h': '#pragma once\n',
    'tests/unit/util.h': '#pragma once\n',
    'tests/unit/run_test.cpp': '#include "unit/util.h"\n#include "app/win32/window.h"\n#include <vector>\n',
    'build/host/generated/bad.cpp': '#include "tests/unit/util.h"\n',  # build output: not checked
}


def run(root, *extra):
    return subprocess.run([sys.executable, CHECKER, '--root', root, '--map', MAP, *extra],
                          capture_output=True, text=True)


class LayeringTest(unittest.TestCase):
    def tree(self, files):
        root = tempfile.mkdtemp(prefix='layers-')
        self.addCleanup(subprocess.run, ['rm', '-rf', root])
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), 'w') as f:
                f.write(text)
        return root

    def test_a_tree_that_keeps_to_the_layers_passes(self):
        result = run(self.tree(GOOD_TREE), '--report')
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('app/win32/ -> app/: 1', result.stdout)

    def test_an_include_against_the_layers_fails_and_is_named(self):
        cases = [
            # (planted file, its text, what the message must say)
            ('platform/file.cpp', '#include "platform/text.h"\n#include "app/run.h"\n',
             'platform/file.cpp:2: includes "app/run.h": app/ (layer 5) is a layer above platform/ (layer 1)'),
            ('crypto/hash.cpp', '#include "../app/run.h"\n', 'crypto/hash.cpp:1: includes "../app/run.h"'),
            ('components/ini.cpp', '#include "crypto/crypto.h"\n', 'is the same layer as components/'),
            ('app/monitor.cpp', '#include "app/win32/window.h"\n', 'app/win32/ (layer 6) is a layer above app/'),
            ('vpn/dial.cpp', '#  include "tests/unit/util.h"\n', 'tests/ (layer 7) is a layer above vpn/'),
            ('newfolder/x.cpp', '#include "platform/text.h"\n', 'newfolder/x.cpp: its folder is not in the layer map'),
            ('main.cpp', '\n', 'main.cpp: a source at the top of the tree belongs to no layer'),
        ]
        for path, text, message in cases:
            with self.subTest(path=path):
                result = run(self.tree({**GOOD_TREE, path: text}))
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(message, result.stderr)

    def test_a_map_without_the_layers_section_is_an_error(self):
        root = self.tree({**GOOD_TREE, 'docs/architecture.md': '# Notes\n\n## Cryptography\n'})
        result = subprocess.run([sys.executable, CHECKER, '--root', root], capture_output=True, text=True)
        self.assertEqual(result.returncode, 2)
        self.assertIn('no "## Layers" section', result.stderr)


if __name__ == '__main__':
    unittest.main()
