// set and set:sys: the system language and the firmware version, from the console's configuration.
#include <switch.h>

#include <array>
#include <vector>

#include "call.hpp"

namespace nxserve {

namespace {

void firmwareVersion(Call& call) {
    // The client's fixed-size out pointer: a C buffer the answer is copied to.
    const nxipc::Buffer* buffer = call.buffer(nxipc::BufferTransfer::Receive, nxipc::BufferDirection::Out);
    if (buffer == nullptr) return;
    if (buffer->size < sizeof(SetSysFirmwareVersion)) {
        call.refuse(NotAnswered, "its C buffer holds " + std::to_string(buffer->size) + " bytes, not the version's " +
                                     std::to_string(sizeof(SetSysFirmwareVersion)));
        return;
    }
    SetSysFirmwareVersion version{};
    const Result rc = setsysGetFirmwareVersion(&version);
    call.response.fail(rc);
    if (R_FAILED(rc)) return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&version);
    if (!call.write(buffer->address, std::span(bytes, sizeof version))) return;
    call.response.pointer(buffer->address, sizeof version, 0);
}

/**
 * The codes of every language, which the client's library asks for before its first conversion
 * between a code and a language; each is the stand-in's own conversion.
 */
void availableLanguageCodes(Call& call) {
    const nxipc::Buffer* buffer = call.buffer(nxipc::BufferTransfer::Mapped, nxipc::BufferDirection::Out);
    if (buffer == nullptr || !call.checkMapped(buffer->address, buffer->size)) return;
    std::vector<u64> codes;
    for (int language = 0; language < SetLanguage_Total && codes.size() < buffer->size / sizeof(u64); language++) {
        u64 code = 0;
        const Result rc = setMakeLanguageCode(SetLanguage(language), &code);
        if (R_FAILED(rc)) {
            call.response.fail(rc);
            return;
        }
        codes.push_back(code);
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(codes.data());
    if (!call.write(buffer->address, std::span(bytes, codes.size() * sizeof(u64)))) return;
    call.response.out(static_cast<s32>(codes.size()));
}

}  // namespace

void addSettings(Registry& registry) {
    registry.add("set", 0, "GetLanguageCode", [](Call& call) {
        u64 code = 0;
        const Result rc = setGetSystemLanguage(&code);
        call.response.fail(rc);
        if (R_SUCCEEDED(rc)) call.response.out(code);
    });
    // The mapped form from 4.0.0; the older pointer form, sent after a count, is not answered.
    if (registry.firmware >= MAKEHOSVERSION(4, 0, 0)) {
        registry.add("set", 5, "GetAvailableLanguageCodes2", availableLanguageCodes);
    }
    // GetFirmwareVersion2 from 3.0.0; the two answer alike here.
    const bool second = registry.firmware >= MAKEHOSVERSION(3, 0, 0);
    registry.add("set:sys", second ? 4 : 3, second ? "GetFirmwareVersion2" : "GetFirmwareVersion", firmwareVersion);
}

}  // namespace nxserve
