// The operations a fault rule can name: every call of the stand-in that asks the fault table.
#include "nxhost/operations.hpp"

#include <algorithm>
#include <iterator>

namespace nxhost {

namespace {

// Sorted, for the look-up and for listing them.
constexpr std::string_view Operations[] = {
    "framebufferBegin", "framebufferClose", "framebufferCreate", "framebufferEnd", "fsDirClose", "fsDirRead",
    "fsExit", "fsFileClose", "fsFileGetSize", "fsFileRead", "fsFileWrite", "fsFsClose", "fsFsCreateDirectory",
    "fsFsCreateFile", "fsFsDeleteDirectory", "fsFsDeleteFile", "fsFsGetEntryType", "fsFsOpenDirectory",
    "fsFsOpenFile", "fsInitialize", "fsOpenSdCardFileSystem", "hidExit", "hidGetTouchScreenStates",
    "hidInitialize", "hidInitializeTouchScreen", "hidsysAcquireCaptureButtonEventHandle",
    "hidsysAcquireHomeButtonEventHandle", "hidsysAcquireSleepButtonEventHandle", "hidsysExit",
    "hidsysGetServiceSession", "hidsysInitialize", "nwindowClose", "nwindowCreateFromLayer",
    "padConfigureInput", "padGetButtons", "padGetButtonsDown", "padGetButtonsUp", "padGetStickPos",
    "padInitializeAny", "padInitializeWithMask", "padUpdate", "plExit", "plGetSharedFontByType", "plInitialize",
    "pmdmntExit", "pmdmntGetApplicationProcessId", "pmdmntGetProcessId", "pmdmntInitialize", "pmshellExit",
    "pmshellInitialize", "pmshellLaunchProgram", "pmshellTerminateProgram", "serviceDispatchImpl", "setExit",
    "setGetSystemLanguage", "setInitialize", "setMakeLanguage", "setMakeLanguageCode", "setsysExit",
    "setsysGetFirmwareVersion", "setsysInitialize", "smExit", "smInitialize", "viCloseDisplay", "viCloseLayer",
    "viCreateLayer", "viCreateManagedLayer", "viDestroyManagedLayer", "viExit", "viGetDisplayVsyncEvent",
    "viGetZOrderCountMax", "viInitialize", "viOpenDisplay", "viSetLayerPosition", "viSetLayerScalingMode",
    "viSetLayerSize", "viSetLayerZ", "waitObjects",
};
// Both the binary search and the listing rely on this order, so a name inserted in the wrong place
// stops the build. Comparison is by character code, which puts capitals before small letters:
// 'setMakeLanguageCode' comes before 'setsysExit'.
static_assert(std::is_sorted(std::begin(Operations), std::end(Operations)));

}  // namespace

// The span views a constant array with static storage, so it and the names in it stay valid for
// the whole run.
std::span<const std::string_view> knownOperations() { return Operations; }

bool isKnownOperation(std::string_view op) {
    // An exact match only: 'fsfileread' is not found, and parseFaultRule then refuses the rule. A
    // new operation must be in the table before a rule can name it.
    return std::binary_search(std::begin(Operations), std::end(Operations), op);
}

const AddedOperation* AddedOperations::find(std::string_view name) const {
    // Finds the first name not below the one sought, which works only if the caller's list is
    // sorted; nothing here checks that.
    auto it = std::lower_bound(operations.begin(), operations.end(), name,
                               [](const AddedOperation& o, std::string_view n) { return o.name < n; });
    // The end test must come first, since a name beyond the last entry leaves nothing to
    // dereference. The pointer leads into the caller's array and is valid only as long as that is.
    return it != operations.end() && it->name == name ? &*it : nullptr;
}

}  // namespace nxhost
