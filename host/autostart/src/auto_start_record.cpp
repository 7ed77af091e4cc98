/*
 * Turns the record of switched-off modules into JSON text and back, and puts text on disk as a new
 * file. formatAutoStartRecord and readAutoStartRecord share the version, the format mark and the
 * key names, so a change on one side must be matched on the other. unusableRecordFile tests a
 * chosen path up front; writeNewFile still refuses to replace a file, since the path may be taken
 * in the meantime. Refusals come back as text for the user, and an empty optional from these last
 * two means success.
 */
#include "velkorhost/auto_start_record.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "velkorhost/options.hpp"

namespace velkorhost {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

/* Names the kind of file, so that a JSON file of something else with a version is refused too. */
constexpr const char* RecordFormat = "velkor auto-start record";

std::string errnoWords(int err) { return std::strerror(err); }

/** Why @p entry is no recorded module, or nothing. */
std::optional<std::string> readModule(const Json& entry, RecordedModule* out) {
    if (!entry.is_object()) return "an entry of \"switched_off\" is not an object";
    const auto id = entry.find("program_id");
    if (id == entry.end() || !id->is_string()) return "an entry of \"switched_off\" has no \"program_id\" string";
    const std::optional<u64> programId = parseProgramId(id->get<std::string>());
    if (!programId) return "\"" + id->get<std::string>() + "\" is not a program id";
    // Set only once the id has parsed, so a refused entry leaves out untouched.
    out->programId = *programId;
    // The directory and the name are optional: a missing or non-string value leaves the default in
    // place. That covers the null that formatAutoStartRecord writes for an empty name.
    if (const auto dir = entry.find("directory"); dir != entry.end() && dir->is_string()) {
        out->directory = dir->get<std::string>();
    }
    if (const auto name = entry.find("name"); name != entry.end() && name->is_string()) {
        out->name = name->get<std::string>();
    }
    return std::nullopt;
}

/** The real path that @p file would have, its directory resolved; empty when that directory is not there. */
fs::path realLocation(const fs::path& file) {
    std::error_code ec;
    // Only the directory is resolved, as canonical fails on a path that does not exist and the
    // file itself is yet to be made. A bare "r.json" has no parent path, so it counts as lying in
    // ".".
    const fs::path dir = fs::canonical(file.has_parent_path() ? file.parent_path() : fs::path("."), ec);
    if (ec) return {};
    return dir / file.filename();
}

}  // namespace

std::string formatAutoStartRecord(const AutoStartRecord& record) {
    Json out;
    out["version"] = AutoStartRecordVersion;
    out["format"] = RecordFormat;
    out["switched_off"] = Json::array();
    for (const RecordedModule& module : record.switchedOff) {
        // The id goes out as a string, the only form readModule accepts.
        out["switched_off"].push_back(Json{{"program_id", formatProgramId(module.programId)},
                                           {"directory", module.directory},
                                           {"name", module.name.empty() ? Json(nullptr) : Json(module.name)}});
    }
    // Names on a card need not be UTF-8; the record must stay JSON.
    return out.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

RecordRead readAutoStartRecord(const fs::path& file) {
    auto refused = [](std::string why) { return RecordRead{std::nullopt, std::move(why)}; };
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec || !fs::exists(status)) return refused("no such file");
    // Tested before the file is opened: opening a pipe, for one, could block until something
    // writes to it.
    if (!fs::is_regular_file(status)) return refused("not a regular file");
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) return refused("its size cannot be read: " + ec.message());
    // The whole file is read into memory below, so its size is bounded first.
    if (size > MaxAutoStartRecordSize) {
        return refused(std::to_string(size) + " bytes, more than a record of any card's modules takes");
    }
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A failed open sets failbit without eofbit, which is the case caught here; an empty file
    // passes and is refused as not JSON.
    if (!in && !in.eof()) return refused("it cannot be read");

    // With exceptions switched off, a syntax error gives a discarded value instead of a throw.
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) return refused("not JSON, so not a record that --auto-start-all off --save wrote");
    // The object test must come first, because value() throws on any other type. A missing key
    // yields null, which equals neither the format mark nor the version, so it is refused as well.
    if (!json.is_object() || json.value("format", Json()) != RecordFormat) {
        return refused("not a record that --auto-start-all off --save wrote");
    }
    const Json version = json.value("version", Json());
    if (version != AutoStartRecordVersion) {
        return refused("a record of version " + version.dump() + "; this velkor reads version " +
                       std::to_string(AutoStartRecordVersion));
    }
    const auto modules = json.find("switched_off");
    if (modules == json.end() || !modules->is_array()) return refused("the record has no \"switched_off\" list");

    AutoStartRecord record;
    for (const Json& entry : *modules) {
        RecordedModule module;
        // One bad entry refuses the whole record, so a caller never gets a part of the list.
        if (auto why = readModule(entry, &module)) return refused(*why);
        record.switchedOff.push_back(std::move(module));
    }
    return RecordRead{std::move(record), {}};
}

std::optional<std::string> unusableRecordFile(const fs::path& file, const fs::path& cardRoot) {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as an
    // existing file.
    if (fs::exists(fs::symlink_status(file, ec))) {
        return "the file exists: it may be the only record of what an earlier run switched off; give another";
    }
    const fs::path real = realLocation(file);
    if (real.empty()) return "its directory does not exist";
    const fs::path card = fs::canonical(cardRoot, ec);
    if (!ec) {
        const std::string cardText = card.string(), realText = real.string();
        // The slash added to the card's path keeps siblings apart: for card "/mnt/sd",
        // "/mnt/sd2/r.json" differs at the eighth character, while "/mnt/sd/r.json" matches. A
        // card at "/" has its own test, since "//" would match no resolved path.
        if (card == "/" || realText.compare(0, cardText.size() + 1, cardText + "/") == 0) {
            return "the file is on the card, where nothing but flag files is written; keep the record on the PC";
        }
    }
    return std::nullopt;
}

std::optional<std::string> writeNewFile(const fs::path& file, const std::string& text) {
    const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // The temporary file sits in the target's directory because a rename cannot cross file
    // systems. mkstemp replaces the six X in place, so the string must be writable.
    std::string temporary = (dir / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return "a file cannot be made in " + dir.string() + ": " + errnoWords(errno);

    // As any new file of the user's would be: mkstemp's own mode is private.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // file gets mode 0644.
    umask(mask);
    int err = fchmod(fd, 0666 & ~mask) == 0 ? 0 : errno;
    for (size_t done = 0; err == 0 && done < text.size();) {
        // write may take fewer bytes than asked, so each round goes on from done; an interrupted
        // call is repeated.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        else done += size_t(n);
    }
    if (err == 0 && fsync(fd) != 0) err = errno;
    // An earlier error is kept, as it tells more than one from closing.
    if (close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) != 0) {
        err = errno;
        // A file system that cannot rename without replacing can still link, which never replaces either.
        if ((err == EINVAL || err == ENOSYS) && link(temporary.c_str(), file.c_str()) == 0) err = 0;
    }
    // After a rename this name is gone and the call does nothing; after a link or a failure it
    // removes the leftover. err already holds the outcome, so a changed errno does no harm.
    unlink(temporary.c_str());
    if (err == EEXIST) return "the file exists: it appeared while the record was written";
    if (err != 0) return "it cannot be written: " + errnoWords(err);

    // The rename itself must last too: the card changes only after the record is safe.
    if (const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
        // The results are ignored: the file is already in place under its final name.
        fsync(dirFd);
        close(dirFd);
    }
    return std::nullopt;
}

}  // namespace velkorhost
