// The card's host calls: their failures as the card reports them.
#include "host_files.hpp"

#include <switch/fs.h>

#include <cerrno>

#include "nxhost/results.hpp"

namespace nxhost {

namespace {

/** A host failure the card would not report any other way. */
constexpr Result HostFailure = fsResult(FsError_Internal);

}  // namespace

Result resultFromErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return fsResult(FsError_PathNotFound);
        case EEXIST:
            return fsResult(FsError_PathAlreadyExists);
        case ENOTEMPTY:
            return fsResult(FsError_DirectoryNotEmpty);
        case EACCES:
        case EPERM:
        case EROFS:
        case ELOOP:
            return fsResult(FsError_PermissionDenied);
        case ENAMETOOLONG:
            return fsResult(FsError_TooLongPath);
        case EMFILE:
        case ENFILE:
        case ENOMEM:
        case ENOSPC:
            return fsResult(FsError_OutOfResource);
        case EBUSY:
            return fsResult(FsError_TargetLocked);
        default:
            return HostFailure;
    }
}

}  // namespace nxhost
