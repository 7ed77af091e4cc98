/*
 * Gives programs a C interface to the SD card's files and directories, with outcomes reported as a
 * Result and values written through out pointers. fsOpenSdCardFileSystem fills the session that
 * the path calls take, and opening a path yields a file or directory session for the reads and
 * writes. Each kind of session has its own close call.
 */
#pragma once

#include "types.h"
#include "sf.h"

#define FS_MAX_PATH 0x301  ///< 768 bytes of path plus the NUL.

typedef struct { Service s; } FsFileSystem;
typedef struct { Service s; } FsFile;
typedef struct { Service s; } FsDir;

typedef enum {
    FsDirEntryType_Dir = 0,
    FsDirEntryType_File = 1,
} FsDirEntryType;

// The padding spells out the layout: 769 bytes of name and 3 of pad put type at offset 772, and 3
// more put file_size at 776, a multiple of 8, for 784 bytes in all.
typedef struct {
    char name[FS_MAX_PATH];
    u8 pad[3];
    s8 type;        ///< FsDirEntryType
    u8 pad2[3];
    s64 file_size;
} FsDirectoryEntry;

// Bits to combine; without Append, a write past the file's end fails instead of growing the file.
typedef enum {
    FsOpenMode_Read = BIT(0),
    FsOpenMode_Write = BIT(1),
    FsOpenMode_Append = BIT(2),
} FsOpenMode;

typedef enum {
    FsDirOpenMode_ReadDirs = BIT(0),
    FsDirOpenMode_ReadFiles = BIT(1),
    FsDirOpenMode_NoFileSize = BIT(31),
} FsDirOpenMode;

typedef enum {
    FsReadOption_None = 0,
} FsReadOption;

typedef enum {
    FsWriteOption_None = 0,
    FsWriteOption_Flush = BIT(0),
} FsWriteOption;

typedef enum {
    FsCreateOption_BigFile = BIT(0),
} FsCreateOption;

#ifdef __cplusplus
extern "C" {
#endif

Result fsInitialize(void);
void fsExit(void);

Result fsOpenSdCardFileSystem(FsFileSystem* out);
void fsFsClose(FsFileSystem* fs);

Result fsFsCreateFile(FsFileSystem* fs, const char* path, s64 size, u32 option);
Result fsFsDeleteFile(FsFileSystem* fs, const char* path);
Result fsFsCreateDirectory(FsFileSystem* fs, const char* path);
Result fsFsDeleteDirectory(FsFileSystem* fs, const char* path);
Result fsFsGetEntryType(FsFileSystem* fs, const char* path, FsDirEntryType* out);
Result fsFsOpenFile(FsFileSystem* fs, const char* path, u32 mode, FsFile* out);
Result fsFsOpenDirectory(FsFileSystem* fs, const char* path, u32 mode, FsDir* out);

Result fsFileRead(FsFile* f, s64 off, void* buf, u64 read_size, u32 option, u64* bytes_read);
Result fsFileWrite(FsFile* f, s64 off, const void* buf, u64 write_size, u32 option);
Result fsFileGetSize(FsFile* f, s64* out);
void fsFileClose(FsFile* f);

/** Reads up to @p max_entries entries; *total_entries is how many were read, 0 at the end. */
Result fsDirRead(FsDir* d, s64* total_entries, size_t max_entries, FsDirectoryEntry* buf);
void fsDirClose(FsDir* d);

#ifdef __cplusplus
}
#endif
