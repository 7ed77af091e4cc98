#pragma once

// The settings services' results, each named here once; the values are the console's.

#include <switch/result.h>

enum {
    Module_Settings = 105,
};

enum {
    SettingsError_InvalidLanguage = 625,
};

namespace nxhost {

constexpr Result settingsResult(u32 description) { return MAKERESULT(Module_Settings, description); }

}  // namespace nxhost
