#!/usr/bin/env python3
"""tools/readme-examples on a README with a fault of each kind planted: it finds each of them, and
nothing where the examples hold."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "readme-examples")

README = """# A project

Run `velkor --sd CARD`, or `tools/run --sd CARD`; the output `velkor: no card` is no example.

```console
$ echo one && echo two
one
two
$ printf 'a\\nb\\n'
a
c
$ mkdir -p /tmp/x && cd /tmp/x && pwd
/tmp/x
$ tools/run --version
velkor 1.0 --version
```

```sh
true
false
echo never run
```

<!-- not run: planted -->
```sh
exit 1
velkor --help
FUZZ_PARALLEL=2 tools/run && nosuchprogram-readme-examples
```

```
not-a-shell-block --at all
```
"""


class ReadmeExamples(unittest.TestCase):
    def test_each_planted_fault_is_found_and_nothing_else(self):
        with tempfile.TemporaryDirectory() as d:
            readme = os.path.join(d, "README.md")
            with open(readme, "w") as f:
                f.write(README)
            velkor = os.path.join(d, "velkor")
            with open(velkor, "w") as f:
                f.write('#!/bin/sh\necho "velkor 1.0 $*"\n')
            os.chmod(velkor, 0o755)
            done = subprocess.run([CHECK, "--readme", readme, "--velkor", velkor], capture_output=True, text=True)
        self.assertEqual(done.returncode, 1, done.stderr)
        err = done.stderr
        self.assertIn("README.md:3: `velkor --sd CARD` calls velkor, which is not on the PATH", err)
        self.assertNotIn("tools/run --sd CARD", err)
        self.assertNotIn("velkor: no card", err)
        self.assertIn("README.md:9: printf 'a\\nb\\n'\n  prints other than the README shows:", err)
        self.assertIn("-c\n", err)
        self.assertIn("+b\n", err)
        self.assertIn("README.md:20: false\n  ended with status 1", err)
        self.assertIn("README.md:27: velkor --help\n  'velkor' is neither a program of the tree nor one on the PATH", err)
        self.assertIn("'nosuchprogram-readme-examples' is neither", err)
        self.assertNotIn("echo one", err)
        self.assertNotIn("/tmp/x", err)
        self.assertNotIn("--version", err)
        self.assertNotIn("echo never run", err)
        self.assertNotIn("exit 1", err)
        self.assertNotIn("not-a-shell-block", err)
        self.assertIn("6 commands run, 3 checked without running; 5 problems", done.stdout)


if __name__ == "__main__":
    sys.exit(unittest.main())
