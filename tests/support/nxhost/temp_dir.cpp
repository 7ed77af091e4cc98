/*
 * Tests get a scratch directory with a unique name, ways to fill it, and a textual view of a
 * directory tree. TempDir owns its directory from construction to destruction, and for that reason
 * cannot be copied. readHostFile also supplies the file contents in snapshotTree.
 */
#include "temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp replaces the X's in place, so it needs a writable string, and the real name is known
    // only after the call.
    std::string tmpl = (fs::temp_directory_path() / "velkor-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    // A destructor must not throw, so a failed removal is ignored.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

fs::path TempDir::write(std::string_view rel, std::string_view content) const {
    fs::path p = m_path / rel;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(content.data(), std::streamsize(content.size()));
    return p;
}

fs::path TempDir::mkdir(std::string_view rel) const {
    fs::path p = m_path / rel;
    fs::create_directories(p);
    return p;
}

std::string readHostFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string snapshotTree(const fs::path& root) {
    // Directory iteration has no fixed order; the set sorts the lines, so equal trees give equal
    // text.
    std::set<std::string> lines;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path rel = fs::relative(it->path(), root);
        std::string line = rel.string();
        // Links are tested first because is_regular_file and is_directory follow them. The lines
        // look like "a/", "a/b.txt = hi" and "c -> a".
        if (it->is_symlink()) {
            line += " -> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            line += " = " + readHostFile(it->path());
        } else if (it->is_directory()) {
            line += "/";
        }
        lines.insert(line);
    }
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace testsupport
