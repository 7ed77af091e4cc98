/*
 * Parses the command buffer into a Message and lays a Message out in it, both in the same order:
 * header, handle descriptor, pid, copy and move handles, then X, A, B and W descriptors and the
 * raw data. Reading goes through a Cursor that checks each part against the buffer's end before
 * its words are read. Writing checks counts, total size and field widths first and then puts the
 * words down unchecked. The receive list is parsed but not written.
 */
#include "nxipc/message.hpp"

#include <cstring>
#include <string>

namespace nxipc {

// Copies the bytes, so the offset need not be aligned. Nothing is checked here: the caller must
// make sure that offset + 4 stays within the buffer.
std::uint32_t readWord(MessageBytes bytes, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Bound by the same precondition as readWord; the caller has to have reserved the space.
void writeWord(MessageOut out, std::size_t offset, std::uint32_t value) {
    std::memcpy(out.data() + offset, &value, sizeof value);
}

namespace {

std::string hex(std::size_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // Runs at least once, so that 0 gives "0x0"; the low digit comes first, hence the insertion at
    // the front.
    do {
        text.insert(text.begin(), digits[value & 0xf]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

/** Walks the buffer part by part, refusing the first part that would run past its end. */
class Cursor {
public:
    explicit Cursor(MessageBytes bytes) : m_bytes(bytes) {}

    // Claims the next words as the current part. At offset 0xf8 two words still fit and three are
    // refused. A refusal leaves the position alone and stores the fault; taking zero words
    // succeeds even at the very end and still sets the start.
    bool take(std::size_t words, const char* what) {
        if (words * 4 > MessageSize - m_offset) {
            m_fault = std::string(what) + " at " + hex(m_offset) + " run past the message's " + hex(MessageSize) +
                      " bytes";
            return false;
        }
        m_start = m_offset;
        m_offset += words * 4;
        return true;
    }
    // The index counts from the start of the part last taken, so a part's words must be read
    // before the next take.
    std::uint32_t word(std::size_t index) const { return readWord(m_bytes, m_start + index * 4); }
    std::size_t start() const { return m_start; }
    std::size_t offset() const { return m_offset; }
    // Must not be given an offset beyond MessageSize, or the subtraction in take would wrap and
    // let reads through.
    void moveTo(std::size_t offset) { m_offset = offset; }
    Fault fault() const { return {m_fault}; }

private:
    MessageBytes m_bytes;
    std::size_t m_start = 0;
    std::size_t m_offset = 0;
    std::string m_fault;
};

bool readHandles(Cursor& at, std::size_t count, const char* what, std::vector<std::uint32_t>& handles) {
    if (!at.take(count, what)) return false;
    for (std::size_t i = 0; i < count; i++) handles.push_back(at.word(i));
    return true;
}

bool readMaps(Cursor& at, std::size_t count, const char* what, std::vector<MapDescriptor>& maps) {
    if (!at.take(count * 3, what)) return false;
    for (std::size_t i = 0; i < count; i++) maps.push_back(unpackMap({at.word(3 * i), at.word(3 * i + 1), at.word(3 * i + 2)}));
    return true;
}

// Modes 0 and 1 carry no descriptors, 2 and 3 both mean one, and 5 means three.
std::size_t receiveCount(std::uint8_t mode) {
    if (mode < 2) return 0;
    return mode == 2 ? 1 : mode - 2u;
}

}  // namespace

Outcome<Message> parseMessage(MessageBytes bytes) {
    Message m;
    Cursor at(bytes);
    // The results of this take and the two below can go unread: header, handle descriptor and pid
    // come to at most 5 words, 20 bytes of the 256.
    at.take(2, "the header");
    m.header = unpackHeader({at.word(0), at.word(1)});
    if (m.header.handleDescriptor) {
        at.take(1, "the handle descriptor");
        m.handleHeader = unpackHandleHeader(at.word(0));
        if (m.handleHeader.sendPid) {
            at.take(2, "the pid");
            m.pid = at.word(0) | std::uint64_t{at.word(1)} << 32;
        }
    }
    // Without a handle descriptor both counts are 0 and nothing is taken. The || stops at the
    // first part that fails, so the fault names that one.
    if (!readHandles(at, m.handleHeader.copies, "the copy handles", m.copyHandles) ||
        !readHandles(at, m.handleHeader.moves, "the move handles", m.moveHandles)) {
        return at.fault();
    }
    if (!at.take(m.header.pointers * 2u, "the X descriptors")) return at.fault();
    for (std::size_t i = 0; i < m.header.pointers; i++) m.pointers.push_back(unpackPointer({at.word(2 * i), at.word(2 * i + 1)}));
    if (!readMaps(at, m.header.sends, "the A descriptors", m.sends) ||
        !readMaps(at, m.header.receives, "the B descriptors", m.receives) ||
        !readMaps(at, m.header.exchanges, "the W descriptors", m.exchanges)) {
        return at.fault();
    }
    if (!at.take(m.header.dataWords, "the raw data words")) return at.fault();
    // Noted before the receive list is taken, which moves the start. With no data words it is
    // still the place right after the descriptors.
    m.dataOffset = at.start();
    m.dataSize = m.header.dataWords * 4u;

    if (m.header.receiveListOffset != 0) {
        const std::size_t listAt = m.header.receiveListOffset * 4u;
        // The 11-bit offset can reach 2047 words, far outside the buffer, so it is checked before
        // the move. An offset of exactly 0x100 passes here, but then any C descriptor fails in the
        // take below.
        if (listAt > MessageSize) return Fault{"the receive list offset " + hex(listAt) + " lies past the message"};
        at.moveTo(listAt);
    }
    const std::size_t receives = receiveCount(m.header.receiveMode);
    if (!at.take(receives * 2, "the C descriptors")) return at.fault();
    for (std::size_t i = 0; i < receives; i++) m.receiveList.push_back(unpackReceive({at.word(2 * i), at.word(2 * i + 1)}));
    return m;
}

Outcome<std::size_t> writeMessage(const Message& m, MessageOut out) {
    const auto tooMany = [](const char* what, std::size_t count) {
        return Fault{std::to_string(count) + " " + what + " do not fit the field of 4 bits"};
    };
    struct Count {
        const char* what;
        std::size_t count;
    };
    const Count counts[] = {{"copy handles", m.copyHandles.size()}, {"move handles", m.moveHandles.size()},
                            {"X descriptors", m.pointers.size()},   {"A descriptors", m.sends.size()},
                            {"B descriptors", m.receives.size()},   {"W descriptors", m.exchanges.size()}};
    // Has to come before the counts are narrowed and packed: 16 would lose its top bit and be
    // written as 0.
    for (const Count& c : counts) {
        if (c.count >= CountLimit) return tooMany(c.what, c.count);
    }
    const bool handles = m.handleHeader.sendPid || !m.copyHandles.empty() || !m.moveHandles.empty();
    const std::size_t dataWords = (m.dataSize + 3) / 4;
    // One move handle and 36 bytes of data make 2 + 1 + 1 + 9 = 13 words, or 52 bytes.
    const std::size_t words = 2 + (handles ? 1 + (m.handleHeader.sendPid ? 2 : 0) : 0) + m.copyHandles.size() +
                              m.moveHandles.size() + 2 * m.pointers.size() +
                              3 * (m.sends.size() + m.receives.size() + m.exchanges.size()) + dataWords;
    // Also keeps dataWords well inside its 10 bits, since the whole buffer is 64 words. This check
    // and those around it come before the first write, so a fault leaves the buffer untouched.
    if (words * 4 > MessageSize) {
        return Fault{"the message needs " + hex(words * 4) + " bytes, more than the buffer's " + hex(MessageSize)};
    }
    for (const PointerDescriptor& p : m.pointers) {
        if (p.address >= PointerAddressLimit || p.index >= PointerIndexLimit) {
            return Fault{"an X descriptor's address " + hex(p.address) + " or index does not fit its bits"};
        }
    }
    for (const auto* maps : {&m.sends, &m.receives, &m.exchanges}) {
        for (const MapDescriptor& d : *maps) {
            if (d.address >= MapAddressLimit || d.size >= MapSizeLimit) {
                return Fault{"a mapped buffer at " + hex(d.address) + " of " + hex(d.size) + " bytes does not fit its bits"};
            }
        }
    }

    // Built afresh, so the receive mode and list offset stay 0 whatever the message's own header
    // says.
    Header h;
    h.type = m.header.type;
    h.pointers = static_cast<std::uint8_t>(m.pointers.size());
    h.sends = static_cast<std::uint8_t>(m.sends.size());
    h.receives = static_cast<std::uint8_t>(m.receives.size());
    h.exchanges = static_cast<std::uint8_t>(m.exchanges.size());
    h.dataWords = static_cast<std::uint16_t>(dataWords);
    h.handleDescriptor = handles;

    std::size_t at = 0;
    // Does no bounds check of its own and relies on the total above; a part added below must be
    // counted there too.
    const auto put = [&](std::uint32_t word) {
        writeWord(out, at, word);
        at += 4;
    };
    for (std::uint32_t w : packHeader(h)) put(w);
    if (handles) {
        put(packHandleHeader({m.handleHeader.sendPid, static_cast<std::uint8_t>(m.copyHandles.size()),
                              static_cast<std::uint8_t>(m.moveHandles.size())}));
        if (m.handleHeader.sendPid) {
            put(static_cast<std::uint32_t>(m.pid));
            put(static_cast<std::uint32_t>(m.pid >> 32));
        }
    }
    for (std::uint32_t handle : m.copyHandles) put(handle);
    for (std::uint32_t handle : m.moveHandles) put(handle);
    for (const PointerDescriptor& p : m.pointers) {
        for (std::uint32_t w : packPointer(p)) put(w);
    }
    for (const auto* maps : {&m.sends, &m.receives, &m.exchanges}) {
        for (const MapDescriptor& d : *maps) {
            for (std::uint32_t w : packMap(d)) put(w);
        }
    }
    // The buffer may still hold the request, and the CMIF writer skips words it expects to be
    // zero. The position is not advanced, so what is returned is the start of the data.
    std::memset(out.data() + at, 0, dataWords * 4);
    return at;
}

}  // namespace nxipc
