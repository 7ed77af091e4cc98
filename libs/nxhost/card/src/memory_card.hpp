#pragma once

// The card kept in the stand-in's memory: directories and regular files only, so nothing on
// it can lead off it. It starts empty and goes with the console; a listing gives entries in the
// order they were made, as a freshly written FAT directory does.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "card_backing.hpp"

namespace nxhost {

class MemoryCard : public CardBacking {
public:
    MemoryCard();
    ~MemoryCard() override;

    bool present() override { return true; }
    bool keep() override;
    bool restore() override;

    Result kind(const Names& names, SdCard::Kind* out) override;
    Result entries(const Names& names, std::vector<CardEntry>* out, Identity* dir) override;

    Result createFile(const Names& names, s64 size) override;
    Result deleteFile(const Names& names, const Locked& locked) override;
    Result createDirectory(const Names& names) override;
    Result deleteDirectory(const Names& names, const Locked& locked) override;

    Result openFile(const Names& names, bool read, bool write, u64* token, Identity* id) override;
    Result fileSize(u64 token, s64* out) override;
    Result readFile(u64 token, s64 offset, void* buf, u64 size, u64* bytesRead) override;
    Result writeFile(u64 token, s64 offset, const void* buf, u64 size) override;
    void closeFile(u64 token) override;

private:
    struct Node;
    /** Where a path leads: the directory that holds it, and the entry (null when missing). */
    struct Place {
        Node* parent = nullptr;
        Node* node = nullptr;
    };

    Result resolve(const Names& names, Place* out) const;
    Result add(const Names& names, bool directory, s64 size);
    void remove(const Place& place);
    Identity identityOf(const Node& node) const;

    static std::unique_ptr<Node> copy(const Node& node);

    std::unique_ptr<Node> m_root;
    std::unique_ptr<Node> m_kept;
    u64 m_nextId = 1;
    u64 m_nextToken = 1;
    /** Open files: an entry held open cannot be deleted, so the node outlives its token. */
    std::map<u64, Node*> m_open;
};

}  // namespace nxhost
