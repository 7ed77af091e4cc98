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
 * configured font faces. A face's file is mapped once per process and never
 * unmapped, as the console keeps its shared fonts mapped.
 */
class FontService {
public:
    explicit FontService(const ConsoleConfig& config);

    /** The type the open service was initialised with; nothing while it is closed. */
    void setServiceType(std::optional<PlServiceType> type);
    std::optional<PlServiceType> serviceType() const;

    /** The face that stands in for @p type; an empty file for an unknown type. */
    FontFace faceFor(u32 type) const;

    /**
     * Fills @p font with the face's bytes for @p type (a collection's whole
     * file, the face made its first). On failure returns the result and puts
     * a one-line reason, naming the file, in @p error.
     */
    Result get(u32 type, PlFontData* font, std::string* error) const;

    static const char* typeName(u32 type);

private:
    FontFiles m_files;
    mutable std::mutex m_mutex;
    std::optional<PlServiceType> m_serviceType;
};

}  // namespace nxhost
