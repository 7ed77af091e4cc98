#pragma once

#include "types.h"

typedef enum {
    SetLanguage_JA = 0,
    SetLanguage_ENUS = 1,
    SetLanguage_FR = 2,
    SetLanguage_DE = 3,
    SetLanguage_IT = 4,
    SetLanguage_ES = 5,
    SetLanguage_ZHCN = 6,
    SetLanguage_KO = 7,
    SetLanguage_NL = 8,
    SetLanguage_PT = 9,
    SetLanguage_RU = 10,
    SetLanguage_ZHTW = 11,
    SetLanguage_ENGB = 12,
    SetLanguage_FRCA = 13,
    SetLanguage_ES419 = 14,
    SetLanguage_ZHHANS = 15,
    SetLanguage_ZHHANT = 16,
    SetLanguage_PTBR = 17,
    SetLanguage_Total,
} SetLanguage;

/** The running system's version, as the system settings report it. */
typedef struct {
    u8 major;
    u8 minor;
    u8 micro;
    u8 padding1;
    u8 revision_major;
    u8 revision_minor;
    u8 padding2;
    u8 padding3;
    char platform[0x20];
    char version_hash[0x40];
    char display_version[0x18];
    char display_title[0x80];
} SetSysFirmwareVersion;

#ifdef __cplusplus
extern "C" {
#endif

/* Settings: the system language as a language code, an ASCII tag such as "en-US" packed into a u64. */
Result setInitialize(void);
void setExit(void);
Result setGetSystemLanguage(u64* language_code);
Result setMakeLanguage(u64 language_code, SetLanguage* language);
Result setMakeLanguageCode(SetLanguage language, u64* language_code);

/* System settings. */
Result setsysInitialize(void);
void setsysExit(void);
Result setsysGetFirmwareVersion(SetSysFirmwareVersion* out);

#ifdef __cplusplus
}
#endif
