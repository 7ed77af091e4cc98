#!/usr/bin/env python3
"""The agreement check finds each kind of difference: planted in a copy of the stand-in's headers,
every one must come out as its own diagnostic, naming the stand-in's line and what differs."""

import shutil
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import agreement  # noqa: E402
import console_build as cb  # noqa: E402

# (header under switch/, text there, planted text, a diagnostic that must follow)
PLANTS = [
    ("hid.h", "HidNpadButton_Plus = BITL(10)", "HidNpadButton_Plus = BITL(11)",
     "hid.h:17: HidNpadButton_Plus (enum constant): 0x800 (8 bytes, unsigned) here, 0x400 (8 bytes, unsigned)"),
    ("fs.h", "Result fsFsDeleteFile(FsFileSystem* fs, const char* path);",
     "Result fsFsDeleteFile(FsFileSystem* fs, char* path);",
     "fsFsDeleteFile (function): Result (FsFileSystem *, char *) here, unsigned int (FsFileSystem *, const char *)"),
    ("hid.h", "    u32 finger_id;", "    s32 finger_id;",
     "HidTouchState::finger_id (field): s32 here, unsigned int in the system library"),
    ("ncm.h", "} NcmProgramLocation;", "} __attribute__((aligned(16))) NcmProgramLocation;",
     "sizeof(NcmProgramLocation) (layout): 16 bytes, aligned to 16 here, 16 bytes, aligned to 8"),
    ("types.h", "#define BIT(n) (1U << (n))", "#define BIT(n) (1ULL << (n))",
     "BIT(3) (macro): 8 (8 bytes, unsigned) here, 8 (4 bytes, unsigned) in the system library"),
    ("hid.h", "#define JOYSTICK_MAX 0x7FFF", "#define JOYSTICK_MAX 0x7FFFu",
     "JOYSTICK_MAX (macro): 0x7fff (4 bytes, unsigned) here, 0x7fff (4 bytes, signed)"),
    ("sm.h", "void smExit(void);", "void smExit(void);\nextern u32 __nx_made_up;",
     "__nx_made_up (variable): no header of the system library declares __nx_made_up"),
    ("kernel.h", "typedef s32 Mutex;", "typedef u32 Mutex;", "Mutex (typedef): u32 here, int in the system library"),
    ("kernel.h", "typedef struct {\n    Handle revent;", "typedef struct Event {\n    Handle revent;",
     "struct Event (struct): the system library names its struct Event only by its typedef"),
    ("vi.h", "bool stray_layer : 1;", "bool stray_layer;",
     "ViLayer::stray_layer (field): not a bit-field here, a bit-field in the system library"),
    ("kernel.h", "    void* stack_mem;", "    void* stack_mem;\n    int priority;",
     "Thread::priority (field): the system library's Thread has no field priority"),
    ("types.h", "#define NX_INLINE __attribute__((always_inline)) static inline", "#define NX_INLINE static inline",
     "NX_INLINE (macro): defined as `static inline` here, as `__attribute__((always_inline)) static inline`"),
    ("result.h", "#define KERNELRESULT(desc)", "#define KERNEL_RESULT(desc)",
     "KERNEL_RESULT (macro): no header of the system library defines KERNEL_RESULT"),
]


class AgreementFindsDifferences(unittest.TestCase):
    def test_each_planted_difference_is_one_diagnostic(self):
        include, looked = cb.find_libnx_include()
        tools, missing = cb.Toolchain.find()
        if include is None or tools is None:
            self.skipTest("needs the console's system headers and the cross tools")
        with tempfile.TemporaryDirectory(prefix="agreement-test-") as tmp:
            root = Path(tmp) / "tree"
            shutil.copytree(cb.ROOT / agreement.STANDIN_INCLUDE, root / agreement.STANDIN_INCLUDE)
            for header, old, new, _ in PLANTS:
                path = root / agreement.STANDIN_INCLUDE / "switch" / header
                text = path.read_text()
                self.assertEqual(text.count(old), 1, f"{header}: {old!r} is no longer there to plant in")
                path.write_text(text.replace(old, new))
            work = Path(tmp) / "work"
            work.mkdir()
            result = agreement.check(cb.Context(root=root, libnx_include=include, tools=tools, work=work, jobs=1))
        text = "\n".join(result.diagnostics)
        for header, _, _, expected in PLANTS:
            with self.subTest(planted=expected):
                self.assertIn(expected, text)
        self.assertEqual(len(result.diagnostics), len(PLANTS), text)


if __name__ == "__main__":
    unittest.main()
