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

#ifdef __cplusplus
}
#endif
