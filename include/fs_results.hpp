#pragma once

// The file-system service's results the module manager tells apart. The system library's headers
// name none of a service's results; the values are the console's.

#include <switch.h>

enum : u32 {
    ModuleFs = 2,
};

enum : u32 {
    FsDescriptionPathNotFound = 1,
};

/** What the file system answers for a path that names nothing. */
constexpr Result FsResultPathNotFound = MAKERESULT(ModuleFs, FsDescriptionPathNotFound);
