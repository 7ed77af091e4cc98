#pragma once

// A manifest judged as the JSON library's whole document gives it, as the catalogue judged it
// before it read manifests in place: what its own reader must agree with, for every text.

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "catalogue_entry.hpp"

namespace manifestref {

/** The byte at which the library's parser gives up. */
struct ErrorByte : nlohmann::detail::json_sax_acceptor<nlohmann::json> {
    size_t byte = 0;
    bool parse_error(size_t position, const std::string&, const nlohmann::json::exception&) {
        byte = position;
        return false;
    }
};

inline CatalogueEntry judgedByTheLibrary(const std::string& text) {
    CatalogueEntry entry;
    const nlohmann::json manifest = nlohmann::json::parse(text, nullptr, false);
    if (manifest.is_discarded()) {
        ErrorByte error;
        nlohmann::json::sax_parse(text, &error);
        entry.reason = SkipReason::NotJson;
        entry.errorByte = error.byte;
        return entry;
    }
    if (!manifest.is_object()) {
        entry.reason = SkipReason::NotObject;
        entry.valueType = manifest.type_name();
        return entry;
    }
    // A key missing or of another type than the one required; false when it is as required.
    auto wrong = [&](const char* key, nlohmann::json::value_t required, const char* requiredName) {
        const auto value = manifest.find(key);
        if (value != manifest.end() && value->type() == required) return false;
        entry.reason = value == manifest.end() ? SkipReason::KeyMissing : SkipReason::KeyWrongType;
        entry.key = key;
        entry.expectedType = requiredName;
        if (value != manifest.end()) entry.valueType = value->type_name();
        return true;
    };
    if (wrong("tid", nlohmann::json::value_t::string, "string")) return entry;
    const u64 programId = std::strtoull(manifest["tid"].get_ref<const std::string&>().c_str(), nullptr, 16);
    if (programId == ExcludedProgramId) {
        entry.reason = SkipReason::Excluded;
        entry.programId = programId;
        return entry;
    }
    if (wrong("name", nlohmann::json::value_t::string, "string")) return entry;
    if (wrong("requires_reboot", nlohmann::json::value_t::boolean, "boolean")) return entry;
    entry.programId = programId;
    entry.name = manifest["name"].get<std::string>();
    entry.needReboot = manifest["requires_reboot"].get<bool>();
    return entry;
}

/** Everything a judgement names, in one line: two judgements agree when their lines do. */
inline std::string describeJudgement(const CatalogueEntry& e) {
    char head[128];
    std::snprintf(head, sizeof head, "reason %d, id 0x%016lX, reboot %d, byte %zu, key %s, type %s, expected %s, name ",
                  int(e.reason), e.programId, int(e.needReboot), e.errorByte, e.key ? e.key : "-",
                  e.valueType ? e.valueType : "-", e.expectedType ? e.expectedType : "-");
    return head + std::to_string(e.name.size()) + " bytes \"" + e.name + "\"";
}

}  // namespace manifestref
