#pragma once

// The kernel's results that a system call answers beyond those switch/result.h names, each named
// here once; the values are the console's.

#include <switch/result.h>

enum {
    // What a request the simulated console does not answer fails with.
    KernelError_NotImplemented = 33,
    KernelError_InvalidSize = 101,
    KernelError_InvalidAddress = 102,
    KernelError_OutOfMemory = 104,
    KernelError_OutOfHandles = 105,
    KernelError_InvalidCurrentMemory = 106,
    KernelError_InvalidNewMemoryPermission = 108,
    KernelError_InvalidMemoryRegion = 110,
    KernelError_InvalidPriority = 112,
    KernelError_InvalidCoreId = 113,
    KernelError_InvalidPointer = 115,
    KernelError_InvalidCombination = 116,
    KernelError_InvalidEnumValue = 120,
    KernelError_NotFound = 121,
    KernelError_SessionClosed = 123,
    KernelError_InvalidState = 125,
};

/** Where a crash of the program's own is reported (the console's "userland crash" module). */
enum {
    Module_UserlandCrash = 168,
};

enum {
    CrashError_UndefinedInstruction = 0,
    CrashError_InstructionAbort = 1,
    CrashError_DataAbort = 2,
    CrashError_AlignmentFault = 3,
    CrashError_Breakpoint = 5,
    CrashError_UserBreak = 6,
    CrashError_UndefinedSystemCall = 8,
};

#define CRASHRESULT(desc) MAKERESULT(Module_UserlandCrash, CrashError_##desc)
