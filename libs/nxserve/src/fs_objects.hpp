#pragma once

// The file-system interfaces' objects, each holding the stand-in's object it stands for and
// closing it with the last holder.

#include <switch.h>

#include "nxserve/session.hpp"

namespace nxserve {

struct FileSystemObject : Object {
    FileSystemObject() : Object("IFileSystem") {}
    ~FileSystemObject() override {
        if (fs.s.session != INVALID_HANDLE) fsFsClose(&fs);
    }
    FsFileSystem fs{};
};

struct FileObject : Object {
    FileObject() : Object("IFile") {}
    ~FileObject() override {
        if (file.s.session != INVALID_HANDLE) fsFileClose(&file);
    }
    FsFile file{};
};

struct DirectoryObject : Object {
    DirectoryObject() : Object("IDirectory") {}
    ~DirectoryObject() override {
        if (dir.s.session != INVALID_HANDLE) fsDirClose(&dir);
    }
    FsDir dir{};
};

}  // namespace nxserve
