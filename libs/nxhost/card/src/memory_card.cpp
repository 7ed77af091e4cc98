#include "memory_card.hpp"

#include <switch/fs.h>
#include <switch/result.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "card_path.hpp"
#include "nxhost/results/fs_results.hpp"

namespace nxhost {

namespace {

/** The room on the card: a file that would need more fails as on a full card. */
constexpr s64 Capacity = s64(256) << 20;

/**
 * A file's bytes in blocks of 64 KiB, all full but the last, as a card keeps clusters. In one
 * block, a file of a megabyte cost as much to write as a thousand small files: the sanitizers'
 * allocator maps a block that large afresh each time, and unmaps it once it is freed.
 */
class FileBytes {
public:
    size_t size() const { return m_size; }

    /** Grows the file to @p n bytes with zeros. */
    void resize(size_t n) {
        if (n > m_size) append(nullptr, n - m_size);
    }

    /** Writes @p n bytes at @p offset, growing the file; a gap before them reads as zeros. */
    void write(size_t offset, const char* bytes, size_t n) {
        resize(offset);
        const size_t over = std::min(n, m_size - offset);
        span(*this, offset, over, [&](char* at, size_t len) {
            std::memcpy(at, bytes, len);
            bytes += len;
        });
        append(bytes, n - over);
    }

    /** Copies up to @p n bytes from @p offset, which lies within the file; returns how many. */
    size_t read(size_t offset, char* out, size_t n) const {
        n = std::min(n, m_size - offset);
        span(*this, offset, n, [&](const char* at, size_t len) {
            std::memcpy(out, at, len);
            out += len;
        });
        return n;
    }

private:
    static constexpr size_t BlockSize = size_t(64) << 10;

    template <class Self>
    static auto& block(Self& self, size_t i) {
        return i == 0 ? self.m_first : self.m_more[i - 1];
    }

    /** Visits the bytes [offset, offset + n) a block's part at a time. */
    template <class Self, class Visit>
    static void span(Self& self, size_t offset, size_t n, Visit&& visit) {
        while (n > 0) {
            auto& b = block(self, offset / BlockSize);
            const size_t at = offset % BlockSize;
            const size_t len = std::min(n, b.size() - at);
            visit(b.data() + at, len);
            offset += len;
            n -= len;
        }
    }

    /** Appends @p n bytes of @p bytes, or zeros when it is null. */
    void append(const char* bytes, size_t n) {
        while (n > 0) {
            if (m_size > 0 && m_size % BlockSize == 0) m_more.emplace_back();  // the last block is full
            std::string& last = block(*this, m_size / BlockSize);
            const size_t len = std::min(n, BlockSize - m_size % BlockSize);
            if (bytes != nullptr) {
                last.append(bytes, len);
                bytes += len;
            } else {
                last.append(len, '\0');
            }
            m_size += len;
            n -= len;
        }
    }

    /** The first block, held in place: most files fit in it. */
    std::string m_first;
    std::vector<std::string> m_more;
    size_t m_size = 0;
};

}  // namespace

struct MemoryCard::Node {
    std::string name;
    bool directory = false;
    u64 id = 0;
    FileBytes data;
    /** In the order they were made. */
    std::vector<std::unique_ptr<Node>> children;
    /**
     * The children by name, keyed by their own names: a search along the list made every path
     * through a directory of n entries cost n comparisons, and a listing's worth of them n².
     * A name is taken in one spelling only, so at most one entry matches.
     */
    std::unordered_map<std::string_view, Node*, CardNameHash, CardNameEqual> byName;

    Node* child(std::string_view n) const {
        auto it = byName.find(n);
        return it == byName.end() ? nullptr : it->second;
    }
    void adopt(std::unique_ptr<Node> c) {
        byName.emplace(c->name, c.get());
        children.push_back(std::move(c));
    }
};

MemoryCard::MemoryCard() : m_root(std::make_unique<Node>()) {
    m_root->directory = true;
    m_root->id = m_nextId++;
}

MemoryCard::~MemoryCard() = default;

std::unique_ptr<MemoryCard::Node> MemoryCard::copy(const Node& node) {
    auto out = std::make_unique<Node>();
    out->name = node.name;
    out->directory = node.directory;
    out->id = node.id;
    out->data = node.data;
    out->children.reserve(node.children.size());
    out->byName.reserve(node.children.size());
    for (const auto& c : node.children) out->adopt(copy(*c));
    return out;
}

bool MemoryCard::keep() {
    m_kept = copy(*m_root);
    return true;
}

bool MemoryCard::restore() {
    // Open files point into the entries.
    if (!m_kept || !m_open.empty()) return false;
    m_root = copy(*m_kept);
    return true;
}

CardBacking::Identity MemoryCard::identityOf(const Node& node) const { return {0, node.id}; }

Result MemoryCard::resolve(const Names& names, Place* out) const {
    *out = Place{nullptr, m_root.get()};
    for (size_t i = 0; i < names.size(); i++) {
        if (!out->node->directory) return fsResult(FsError_PathNotFound);
        Node* found = out->node->child(names[i]);
        if (found == nullptr && i + 1 < names.size()) return fsResult(FsError_PathNotFound);
        *out = Place{out->node, found};
    }
    return 0;
}

Result MemoryCard::kind(const Names& names, SdCard::Kind* out) {
    Place place;
    if (Result rc = resolve(names, &place)) return rc;
    *out = place.node == nullptr        ? SdCard::Kind::Missing
           : place.node->directory ? SdCard::Kind::Directory
                                   : SdCard::Kind::File;
    return 0;
}

Result MemoryCard::entries(const Names& names, std::vector<CardEntry>* out, Identity* dir) {
    Place place;
    if (Result rc = resolve(names, &place)) return rc;
    if (place.node == nullptr || !place.node->directory) return fsResult(FsError_PathNotFound);
    *dir = identityOf(*place.node);
    out->clear();
    out->reserve(place.node->children.size());
    for (const auto& c : place.node->children) {
        out->push_back(CardEntry{c->name, c->directory, c->directory ? 0 : s64(c->data.size())});
    }
    return 0;
}

Result MemoryCard::add(const Names& names, bool directory, s64 size) {
    Place place;
    if (Result rc = resolve(names, &place)) return rc;
    if (size < 0) return fsResult(FsError_InvalidSize);
    if (place.node != nullptr) return fsResult(FsError_PathAlreadyExists);
    if (size > Capacity) return fsResult(FsError_OutOfResource);
    auto node = std::make_unique<Node>();
    node->name = std::string(names.back());
    node->directory = directory;
    node->id = m_nextId++;
    node->data.resize(size_t(size));
    place.parent->adopt(std::move(node));
    return 0;
}

void MemoryCard::remove(const Place& place) {
    place.parent->byName.erase(place.node->name);
    auto& siblings = place.parent->children;
    siblings.erase(std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == place.node; }));
}

Result MemoryCard::createFile(const Names& names, s64 size) { return add(names, false, size); }

Result MemoryCard::createDirectory(const Names& names) { return add(names, true, 0); }

Result MemoryCard::deleteFile(const Names& names, const Locked& locked) {
    Place place;
    if (Result rc = resolve(names, &place)) return rc;
    if (place.node == nullptr || place.node->directory) return fsResult(FsError_PathNotFound);
    if (locked(identityOf(*place.node))) return fsResult(FsError_TargetLocked);
    remove(place);
    return 0;
}

Result MemoryCard::deleteDirectory(const Names& names, const Locked& locked) {
    Place place;
    if (Result rc = resolve(names, &place)) return rc;
    if (names.empty()) return fsResult(FsError_PermissionDenied);  // the card's root stays
    if (place.node == nullptr || !place.node->directory) return fsResult(FsError_PathNotFound);
    if (locked(identityOf(*place.node))) return fsResult(FsError_TargetLocked);
    if (!place.node->children.empty()) return fsResult(FsError_DirectoryNotEmpty);
    remove(place);
    return 0;
}

Result MemoryCard::openFile(const Names& names, bool, bool, u64* token, Identity* id) {
    Place place;
    if (Result rc = resolve(names, &place)) return rc;
    if (place.node == nullptr || place.node->directory) return fsResult(FsError_PathNotFound);
    *token = m_nextToken++;
    m_open[*token] = place.node;
    *id = identityOf(*place.node);
    return 0;
}

Result MemoryCard::fileSize(u64 token, s64* out) {
    *out = s64(m_open.at(token)->data.size());
    return 0;
}

Result MemoryCard::readFile(u64 token, s64 offset, void* buf, u64 size, u64* bytesRead) {
    *bytesRead = m_open.at(token)->data.read(size_t(offset), static_cast<char*>(buf), size_t(size));
    return 0;
}

Result MemoryCard::writeFile(u64 token, s64 offset, const void* buf, u64 size) {
    // Nothing written grows nothing, wherever it is.
    if (size == 0) return 0;
    if (offset > Capacity || size > u64(Capacity - offset)) return fsResult(FsError_OutOfResource);
    m_open.at(token)->data.write(size_t(offset), static_cast<const char*>(buf), size_t(size));
    return 0;
}

void MemoryCard::closeFile(u64 token) { m_open.erase(token); }

}  // namespace nxhost
