#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "nxhost/screenshot.hpp"

namespace windowtest {

using testsupport::ChildProcess;
using testsupport::runTool;

/**
 * A virtual X server of the test's own (Xvfb, 1920 x 1080 at 24 bits) on a
 * display number it picks itself, and the tools that drive windows on it:
 * xdotool for input, xwd for captures, a close request as a window
 * manager sends it.
 */
class XServer {
public:
    /** Starts the server, with its scratch files in @p dir. */
    explicit XServer(const std::filesystem::path& dir);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool running() const { return !m_display.empty(); }
    /** Why it is not running. */
    const std::string& error() const { return m_error; }
    /** ":N". */
    const std::string& display() const { return m_display; }
    /** The environment for a client of this server. */
    ChildProcess::Environment environment() const;

    /** The first window whose title matches @p pattern, waiting up to @p timeout for it. */
    std::optional<std::string> findWindow(const std::string& pattern, std::chrono::seconds timeout);
    /** Runs xdotool with @p args; false when it fails. */
    bool xdotool(const std::vector<std::string>& args);
    /** The window's contents as the X server has them. */
    std::optional<nxhost::Image> capture(const std::string& window, std::string* error);
    /** Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW). */
    bool requestClose(const std::string& window);

private:
    std::filesystem::path m_dir;
    std::unique_ptr<ChildProcess> m_server;
    std::string m_display;
    std::string m_error;
};

/** Decodes an X window dump (xwd's format, true-colour pixmaps of 24 or 32 bits). */
std::optional<nxhost::Image> decodeXwd(const std::string& bytes, std::string* error);

}  // namespace windowtest
