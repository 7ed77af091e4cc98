#pragma once

// The results the simulated services answer with: their modules and descriptions, which the
// system library's headers leave to each service. Values are the console's.

#include <switch/result.h>

enum {
    Module_Fs = 2,
    Module_Pm = 15,
    Module_Settings = 105,
    Module_Vi = 114,
};

/* The file-system service. */
enum {
    FsError_PathNotFound = 1,
    FsError_PathAlreadyExists = 2,
    FsError_TargetLocked = 7,
    FsError_DirectoryNotEmpty = 8,
    FsError_OutOfRange = 3005,
    FsError_InvalidPath = 6001,
    FsError_TooLongPath = 6003,
    FsError_InvalidCharacter = 6004,
    FsError_InvalidOffset = 6061,
    FsError_InvalidSize = 6062,
    FsError_NullptrArgument = 6063,
    FsError_InvalidOpenMode = 6072,
    FsError_PermissionDenied = 6400,
    FsError_OutOfResource = 6706,
    FsError_InvalidHandle = 6900,
};

/* The process manager. */
enum {
    PmError_ProcessNotFound = 1,
    PmError_AlreadyStarted = 2,
    PmError_NotTerminated = 3,
    PmError_DebugHookInUse = 4,
    PmError_ApplicationRunning = 5,
    PmError_InvalidSize = 6,
};

/* The display service. */
enum {
    ViError_OperationFailed = 1,
    ViError_NotSupported = 6,
    ViError_NotFound = 7,
};

/** A result of the system library itself rather than of a service: PLATFORM_RESULT(BadInput). */
#define PLATFORM_RESULT(desc) MAKERESULT(Module_Libnx, LibnxError_##desc)
