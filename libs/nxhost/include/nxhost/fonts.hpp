#pragma once

#include <switch/pl.h>
#include <switch/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "nxhost/console.hpp"

namespace nxhost {

/**
 * The shared-font service: each font type is served from one of the
 * configured font files. A file is read once per process and its memory is
 * never freed, as the console keeps its shared fonts mapped.
 */
class FontService {
public:
    explicit FontService(const ConsoleConfig& config);

    /** The type the open service was initialised with; nothing while it is closed. */
    void setServiceType(std::optional<PlServiceType> type);
    std::optional<PlServiceType> serviceType() const;

    /** The file that stands in for @p type; empty for an unknown type. */
    std::filesystem::path fileFor(u32 type) const;

    /**
     * Fills @p font with the file's bytes for @p type. On failure returns
     * the result and puts a one-line reason, naming the file, in @p error.
     */
    Result get(u32 type, PlFontData* font, std::string* error) const;

    static const char* typeName(u32 type);

private:
    FontFiles m_files;
    mutable std::mutex m_mutex;
    std::optional<PlServiceType> m_serviceType;
};

}  // namespace nxhost
