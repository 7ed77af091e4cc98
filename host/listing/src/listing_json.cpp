/*
 * Turns a finished CatalogueReport into one JSON object, indented by two spaces and ended by a
 * newline. formatListingJson builds the top level and calls moduleJson and skippedJson for the
 * array elements, while the reason codes, messages and operation names come from the skip_words
 * functions. ordered_json keeps keys in insertion order, so the order of the assignments is the
 * order in the output.
 */
#include "velkorhost/listing_json.hpp"

#include <nlohmann/json.hpp>

#include "velkorhost/options.hpp"
#include "velkorhost/skip_words.hpp"

namespace velkorhost {

namespace {

using Json = nlohmann::ordered_json;

Json moduleJson(const ListedModule& module) {
    return Json{{"section", module.needReboot ? "static" : "dynamic"},
                {"program_id", formatProgramId(module.programId)},
                {"name", module.name},
                {"running", module.running},
                {"auto_start", module.autoStart},
                {"directory", module.directory}};
}

Json skippedJson(const SkippedEntry& entry) {
    Json out{{"directory", entry.directory}, {"reason", skipReasonCode(entry)}, {"message", describeSkip(entry)}};
    if (entry.isFile) return out;
    // Binds to whichever optional applies, the entry's own first. Such an entry returns here
    // because its kind says why it was skipped; an OpenFailed manifest behind a link therefore
    // carries no operation or result.
    if (const auto& unreachable = entry.notFollowed ? entry.notFollowed : entry.manifestNotFollowed) {
        out["kind"] = unreachableKindCode(*unreachable);
        out["through_link"] = unreachable->throughLink;
        return out;
    }
    const CatalogueEntry& judged = entry.judged;
    switch (judged.reason) {
        case SkipReason::NotJson:
            out["byte"] = judged.errorByte;
            out["size"] = judged.size;
            out["bytes_read"] = judged.bytesRead;
            break;
        case SkipReason::NotObject: out["type"] = judged.valueType; break;
        case SkipReason::KeyMissing:
            out["key"] = judged.key;
            out["expected"] = judged.expectedType;
            break;
        case SkipReason::KeyWrongType:
            out["key"] = judged.key;
            out["type"] = judged.valueType;
            out["expected"] = judged.expectedType;
            break;
        case SkipReason::Excluded: out["program_id"] = formatProgramId(judged.programId); break;
        case SkipReason::TooLarge:
            out["size"] = judged.size;
            out["limit"] = MaxManifestSize;
            break;
        case SkipReason::OpenFailed:
        case SkipReason::SizeFailed:
        case SkipReason::ReadFailed:
            // Not null here: failedOperation names a call for these three reasons once the early
            // returns above are past.
            out["operation"] = failedOperation(entry);
            out["result"] = formatResult(judged.result);
            break;
        case SkipReason::Listed:
        case SkipReason::NoManifest:
        case SkipReason::NameTooLong: break;
    }
    return out;
}

}  // namespace

std::string formatListingJson(const CatalogueReport& report) {
    Json out;
    out["scanned"] = report.outcome.scanned;
    // The stop decides, not scanned: a listing that ended early can have scanned true and an error
    // as well.
    if (const char* operation = failedOperation(report.outcome)) {
        out["error"] = Json{{"operation", operation},
                            {"result", formatResult(report.outcome.result)},
                            {"message", describeScanStop(report.outcome)}};
    } else {
        out["error"] = nullptr;
    }
    out["modules"] = Json::array();
    // Two passes put the dynamic modules first and keep the report's order within each section.
    for (const bool needReboot : {false, true}) {
        for (const ListedModule& module : report.modules) {
            if (module.needReboot == needReboot) out["modules"].push_back(moduleJson(module));
        }
    }
    out["skipped"] = Json::array();
    for (const SkippedEntry& entry : report.skipped) out["skipped"].push_back(skippedJson(entry));
    // Names on a card need not be UTF-8; the output must stay valid JSON.
    return out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace velkorhost
