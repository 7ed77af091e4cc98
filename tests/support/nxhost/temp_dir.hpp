#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

/** A fresh directory under the system's temporary directory, removed with the object. */
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    /** Writes @p content to the relative path @p rel, creating its directories. */
    std::filesystem::path write(std::string_view rel, std::string_view content = {}) const;
    /** Creates the relative directory @p rel and its parents. */
    std::filesystem::path mkdir(std::string_view rel) const;

private:
    std::filesystem::path m_path;
};

/** The whole content of a host file; empty when it cannot be read. */
std::string readHostFile(const std::filesystem::path& file);

/** Every path below @p root (relative, sorted), with file contents, for before/after comparisons. */
std::string snapshotTree(const std::filesystem::path& root);

}  // namespace testsupport
