/*
 * Builds one list of the modules on a card and finds the one a user means by an id or a part of a
 * name. surveyCard merges the catalogue's listed modules with program directories that have no
 * listing, giving one CardModule for each id. It also collects names, which may hold several
 * entries for an id, so that matchModule can search every listed name. matchModule returns either
 * an id or a message that lists the candidates.
 */
#include "velkorhost/card_modules.hpp"

#include <algorithm>
#include <map>

#include "nxhost/numbers.hpp"
#include "velkorhost/catalogue_report.hpp"
#include "velkorhost/options.hpp"
#include "velkorhost/printable_text.hpp"

namespace velkorhost {

namespace {

// Folds ASCII letters only; the bytes of multi-byte UTF-8 characters pass unchanged.
char foldCase(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool containsIgnoringCase(std::string_view text, std::string_view part) {
    // An empty part is found in any text that is not empty.
    const auto found = std::search(text.begin(), text.end(), part.begin(), part.end(),
                                   [](char a, char b) { return foldCase(a) == foldCase(b); });
    return found != text.end();
}

/** One line a program: its id and the name it is listed as. */
std::string candidateLines(const std::vector<NamedProgram>& programs, const std::vector<u64>& ids) {
    std::string lines;
    for (const u64 id : ids) {
        const auto named = std::find_if(programs.begin(), programs.end(),
                                        [id](const NamedProgram& p) { return p.programId == id; });
        // The search result is used untested, so each id must come from programs. With several
        // names for an id, the first is shown.
        const std::string name = named->name.empty() ? "(not listed)" : printableText(named->name);
        lines += "\n  " + formatProgramId(id) + "  " + name;
    }
    return lines;
}

void addOnce(std::vector<u64>* ids, u64 id) {
    // Keeps the order of first appearance, in which candidateLines prints them.
    if (std::find(ids->begin(), ids->end(), id) == ids->end()) ids->push_back(id);
}

}  // namespace

std::optional<u64> programDirectoryId(std::string_view name) {
    u64 id = 0;
    // The length must be exactly 16, so shorter hex names are not program directories; 16 hex
    // digits also just fill a u64.
    if (name.size() != 16 || !nxhost::parseDigits(name, &id, 16)) return std::nullopt;
    return id;
}

const CardModule* CardModules::find(u64 programId) const {
    for (const CardModule& module : modules) {
        if (module.programId == programId) return &module;
    }
    return nullptr;
}

CardModules surveyCard() {
    const CatalogueReport report = reportCatalogue();
    CardModules card;
    card.outcome = report.outcome;

    // Names differing in case are one directory on the card, which resolves to the first by bytes.
    std::map<u64, std::string> directories;
    auto addDirectory = [&directories](const std::string& name) {
        const std::optional<u64> id = programDirectoryId(name);
        if (!id) return;
        auto [it, added] = directories.emplace(*id, name);
        // Of "010000000000ABCD" and "010000000000abcd", one id, the upper-case name is kept, as
        // 'A' sorts before 'a'.
        if (!added && name < it->second) it->second = name;
    };
    for (const ListedModule& module : report.modules) addDirectory(module.directory);
    for (const SkippedEntry& entry : report.skipped) {
        if (!entry.isFile) addDirectory(entry.directory);
    }

    // Entries that need no reboot go first, so they supply the name when a program is listed both
    // ways.
    for (const bool needReboot : {false, true}) {
        for (const ListedModule& module : report.modules) {
            if (module.needReboot != needReboot) continue;
            // Added before the duplicate test, so that a program's second name can still be
            // searched for.
            card.names.push_back(NamedProgram{module.programId, module.name});
            if (card.find(module.programId) != nullptr) continue;
            const auto dir = directories.find(module.programId);
            card.modules.push_back(
                CardModule{module.programId, dir != directories.end() ? dir->second : "", module.name, true});
        }
    }
    // What is left has a directory but no listing. Its empty name keeps it out of name matches,
    // yet it can be picked by id.
    for (const auto& [id, directory] : directories) {
        if (card.find(id) != nullptr) continue;
        card.modules.push_back(CardModule{id, directory, "", false});
        card.names.push_back(NamedProgram{id, ""});
    }
    return card;
}

ModuleMatch matchModule(const std::vector<NamedProgram>& programs, const std::string& text) {
    // Text such as "face" is both valid hex and a possible name, so an id that is not on the card
    // falls through to the name search.
    if (const std::optional<u64> id = parseProgramId(text)) {
        for (const NamedProgram& program : programs) {
            if (program.programId == *id) return ModuleMatch{*id, {}};
        }
    }
    std::vector<u64> matches, whole;
    for (const NamedProgram& program : programs) {
        if (program.name.empty() || !containsIgnoringCase(program.name, text)) continue;
        addOnce(&matches, program.programId);
        // A whole name picks its module also when it is a part of another's ("Clock" beside "Clock Sync").
        if (program.name.size() == text.size()) addOnce(&whole, program.programId);
    }
    // Ids are counted, not names, so two matching names of one program are no conflict. For
    // "clock" beside "Clock Sync", matches holds two ids and whole one, which the next line picks.
    if (matches.size() == 1) return ModuleMatch{matches[0], {}};
    if (whole.size() == 1) return ModuleMatch{whole[0], {}};

    const std::string quoted = "'" + printableText(text) + "'";
    if (matches.empty()) {
        std::vector<u64> every;
        // Nothing matched, so all modules are offered, unlisted ones included.
        for (const NamedProgram& program : programs) addOnce(&every, program.programId);
        if (every.empty()) return ModuleMatch{std::nullopt, quoted + " names no module: the card has none"};
        return ModuleMatch{std::nullopt, quoted + " is neither a program id on the card nor a part of a listed name; " +
                                             "the card's modules:" + candidateLines(programs, every)};
    }
    return ModuleMatch{std::nullopt, quoted + " is a part of " + std::to_string(matches.size()) +
                                         " names; give more of one, or its program id:" +
                                         candidateLines(programs, matches)};
}

}  // namespace velkorhost
