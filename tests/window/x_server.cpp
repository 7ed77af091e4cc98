/*
 * Runs a virtual X server for the window tests and works on the windows in it. The constructor
 * starts Xvfb and learns its display number; environment() then hands that number to the tools
 * here and to the programs under test, so both reach the same server. Windows are named by the id
 * text that findWindow() returns. Keys, clicks and searches go through xdotool, pictures through
 * xwd and decodeXwd(), and the close request straight through Xlib. When the start fails, m_error
 * says why and m_display is not filled in.
 */
#include "x_server.hpp"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "temp_dir.hpp"

namespace windowtest {

namespace fs = std::filesystem;

namespace {

// Each byte goes through u8 first: a plain char may be signed, and 0x80 would then spread ones
// over the higher bytes. The caller makes sure that four bytes are there.
u32 be32(const std::string& b, size_t at) {
    return (u32(u8(b[at])) << 24) | (u32(u8(b[at + 1])) << 16) | (u32(u8(b[at + 2])) << 8) | u32(u8(b[at + 3]));
}

// Counts the zero bits below the mask: 16 for 0x00FF0000. An empty mask gives 0 instead of looping
// for ever.
int shiftOf(u32 mask) {
    int s = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        s++;
    }
    return s;
}

}  // namespace

XServer::XServer(const fs::path& dir) : m_dir(dir) {
    // The server writes its display number to fd 3 once it accepts clients.
    int fds[2];
    if (pipe(fds) != 0) {
        m_error = "no pipe";
        return;
    }
    m_server = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, dir,
        ChildProcess::Environment{}, fds[1]);
    // With this copy of the write end left open, the read below would not see the end of the pipe
    // if Xvfb died.
    close(fds[1]);
    if (!m_server->started()) {
        close(fds[0]);
        m_error = "Xvfb is not installed (tools/setup installs it)";
        return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The number may come in pieces, so the newline marks it complete. Each wait lasts up to 60
    // seconds; a timeout or a closed pipe ends the loop without a newline, which counts as a
    // failed start.
    while (number.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0) {
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        m_error = "Xvfb did not start: " + m_server->err();
        return;
    }
    m_display = ":" + number.substr(0, number.find('\n'));
}

XServer::~XServer() {
    if (!m_server) return;
    m_server->kill(SIGTERM);
    if (!m_server->wait(std::chrono::seconds(5))) m_server->kill(SIGKILL);
}

ChildProcess::Environment XServer::environment() const {
    // SDL's own software renderer, presenting through the X server's own images: on a server
    // without a GPU it would draw and present with Mesa's OpenGL, which starts a thread per core
    // and loads LLVM, whose dynamic TLS LeakSanitizer's exit check (GCC 12's) sometimes reads at
    // a wrong address and crashes on.
    return {{"DISPLAY", m_display},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"SDL_VIDEODRIVER", std::nullopt},
            {"SDL_RENDER_DRIVER", "software"},
            {"SDL_FRAMEBUFFER_ACCELERATION", "0"}};
}

std::optional<std::string> XServer::findWindow(const std::string& pattern, std::chrono::seconds timeout) {
    // A search fails outright when a window it looks at goes meanwhile (SDL makes and drops some as
    // it starts): it is tried again until the time is up.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        // The search gets only the time still left; of several matches, the first line is taken.
        auto out = runTool({"xdotool", "search", "--sync", "--name", pattern}, m_dir, environment(), left);
        if (out && !out->empty()) return out->substr(0, out->find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool XServer::xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), args.begin(), args.end());
    return runTool(command, m_dir, environment()).has_value();
}

std::optional<nxhost::Image> XServer::capture(const std::string& window, std::string* error) {
    const fs::path file = m_dir / "capture.xwd";
    if (!runTool({"xwd", "-id", window, "-silent", "-out", file.string()}, m_dir, environment())) {
        *error = "xwd failed";
        return std::nullopt;
    }
    return decodeXwd(testsupport::readHostFile(file), error);
}

// Sends the message a window manager sends for its close button, so the program can shut down by
// itself. The id must be a number, since std::stoul throws otherwise. True means only that the
// event was sent, not that the window closed.
bool XServer::requestClose(const std::string& window) {
    Display* dpy = XOpenDisplay(m_display.c_str());
    if (dpy == nullptr) return false;
    XEvent e;
    std::memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(std::stoul(window));
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(dpy, e.xclient.window, False, NoEventMask, &e);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return sent != 0;
}

std::optional<nxhost::Image> decodeXwd(const std::string& b, std::string* error) {
    // The header: 25 big-endian 32-bit fields, then the window's name.
    if (b.size() < 100) {
        *error = "not an X window dump: too short";
        return std::nullopt;
    }
    const u32 headerSize = be32(b, 0), version = be32(b, 4), format = be32(b, 8);
    const u32 width = be32(b, 16), height = be32(b, 20), byteOrder = be32(b, 28);
    const u32 bitsPerPixel = be32(b, 44), bytesPerLine = be32(b, 48), visualClass = be32(b, 52);
    const u32 redMask = be32(b, 56), greenMask = be32(b, 60), blueMask = be32(b, 64), colours = be32(b, 76);
    constexpr u32 ZPixmapFormat = 2, TrueColourVisual = 4, DirectColourVisual = 5;
    if (version != 7 || format != ZPixmapFormat ||
        (visualClass != TrueColourVisual && visualClass != DirectColourVisual) ||
        (bitsPerPixel != 32 && bitsPerPixel != 24)) {
        *error = "an X window dump of a kind not read here";
        return std::nullopt;
    }
    // The pixels follow the header, whose size includes the name, and the colour map at 12 bytes
    // an entry: 256 entries move them on by 3072 bytes.
    const size_t pixels = size_t(headerSize) + size_t(colours) * 12;
    // A line may be longer than its pixels because of padding, but not shorter: 960 pixels of 32
    // bits need 3840 bytes.
    if (b.size() < pixels + size_t(bytesPerLine) * height || bytesPerLine < width * (bitsPerPixel / 8)) {
        *error = "X window dump cut short";
        return std::nullopt;
    }

    nxhost::Image image(width, height);
    const u32 step = bitsPerPixel / 8;
    for (u32 y = 0; y < height; y++) {
        for (u32 x = 0; x < width; x++) {
            const size_t at = pixels + size_t(y) * bytesPerLine + size_t(x) * step;
            u32 v = 0;
            for (u32 i = 0; i < step; i++) {
                const u32 byte = u8(b[at + i]);
                // Byte order 0 puts the lowest byte first: 33 22 11 00 in hex becomes 0x00112233,
                // from which a red mask of 0x00FF0000 takes 0x11.
                v |= byteOrder == 0 ? byte << (8 * i) : byte << (8 * (step - 1 - i));
            }
            u8* d = image.at(x, y);
            d[0] = u8((v & redMask) >> shiftOf(redMask));
            d[1] = u8((v & greenMask) >> shiftOf(greenMask));
            d[2] = u8((v & blueMask) >> shiftOf(blueMask));
            d[3] = 255;
        }
    }
    return image;
}

}  // namespace windowtest
