/*
 * Defines the storage numbers and the 16-byte record, a program id plus its storage, that
 * pmshellLaunchProgram takes.
 */
#pragma once

#include "types.h"

typedef enum {
    NcmStorageId_None = 0,
    NcmStorageId_Host = 1,
    NcmStorageId_GameCard = 2,
    NcmStorageId_BuiltInSystem = 3,
    NcmStorageId_BuiltInUser = 4,
    NcmStorageId_SdCard = 5,
} NcmStorageId;

/** Where a program is launched from. */
typedef struct {
    u64 program_id;
    u8 storageID;  ///< NcmStorageId
    u8 pad[7];
} NcmProgramLocation;
