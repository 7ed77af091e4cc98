#!/usr/bin/env python3
"""The map check on copies of the map with one fault each: a file's row gone, a name of a file
that is not in the tree, a header whose source is no longer named."""

import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
CHECK = ROOT / "tools" / "architecture-check"
MAP = (ROOT / "docs" / "ARCHITECTURE.md").read_text(encoding="utf-8")

# (what is planted, the map with it, what the check must say)
CASES = [
    ("a source's row gone",
     MAP.replace("| the run summary | `headless/src/summary.cpp` |\n", ""),
     "host/headless/src/summary.cpp is not in the map"),
    ("a name of no file",
     MAP.replace("`gfx/text.hpp`", "`gfx/texts.hpp`", 1),
     "the map names gfx/texts.hpp, which is not in the tree"),
    ("a pattern of no file",
     MAP.replace("`window/src/window*.cpp`", "`window/src/windows*.cpp`", 1),
     "host/window/src/window_input.cpp is not in the map"),
]


def run(map_text):
    with tempfile.NamedTemporaryFile("w", suffix=".md", encoding="utf-8") as f:
        f.write(map_text)
        f.flush()
        return subprocess.run([str(CHECK), "--map", f.name], capture_output=True, text=True)


def main():
    failures = 0
    sound = run(MAP)
    if sound.returncode != 0:
        print(f"the tree's own map fails:\n{sound.stderr}", file=sys.stderr)
        failures += 1
    for what, map_text, said in CASES:
        if map_text == MAP:
            print(f"{what}: the fault could not be planted (the map changed)", file=sys.stderr)
            failures += 1
            continue
        result = run(map_text)
        if result.returncode != 1 or said not in result.stderr:
            print(f"{what}: expected status 1 and '{said}', got {result.returncode}:\n{result.stderr}",
                  file=sys.stderr)
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
