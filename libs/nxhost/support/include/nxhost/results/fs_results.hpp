#pragma once

// The file-system service's results. The system library's headers name none of a service's
// results, so each is named here once; the values are the console's.

#include <switch/result.h>

enum {
    Module_Fs = 2,
};

enum {
    FsError_PathNotFound = 1,
    FsError_PathAlreadyExists = 2,
    FsError_TargetLocked = 7,
    FsError_DirectoryNotEmpty = 8,
    FsError_SdCardNotPresent = 2001,
    FsError_OutOfRange = 3005,
    FsError_Internal = 5000,  ///< a host failure the card has no other way to report
    FsError_InvalidPath = 6001,
    FsError_TooLongPath = 6003,
    FsError_InvalidCharacter = 6004,
    FsError_InvalidOffset = 6061,
    FsError_InvalidSize = 6062,
    FsError_NullptrArgument = 6063,
    FsError_InvalidOpenMode = 6072,
    FsError_ExtensionNotAllowed = 6202,  ///< a write past the end without FsOpenMode_Append
    FsError_PermissionDenied = 6400,
    FsError_OutOfResource = 6706,
    FsError_InvalidHandle = 6900,
};

namespace nxhost {

/** The file-system service's result @p description, e.g. fsResult(FsError_PathNotFound). */
constexpr Result fsResult(u32 description) { return MAKERESULT(Module_Fs, description); }

}  // namespace nxhost
