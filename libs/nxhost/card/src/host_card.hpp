#pragma once

// The card in a host directory: every path resolves beneath it and never leaves it.

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "card_backing.hpp"
#include "card_tree.hpp"

namespace nxhost {

class HostCard : public CardBacking {
public:
    /** @p watch: keep listings on the host's notices of changes where it gives them. */
    HostCard(std::filesystem::path root, bool watch);
    ~HostCard() override;

    bool present() override;
    void retire() override;

    Result kind(const Names& names, SdCard::Kind* out) override;
    Result entries(const Names& names, std::vector<CardEntry>* out, Identity* dir) override;
    Result unreachable(const Names& names, std::vector<UnreachableEntry>* out) override;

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
    /**
     * The card's real host directory; null when the configured one is gone or no directory.
     * @p stated: whether it was looked up again, its stat then in @p st.
     */
    const std::string* realRoot(struct stat* st, bool* stated);
    /** Watches the way to the real root where the configured path is it; else nothing is known of the way. */
    void watchWay();
    Result resolve(const Names& names, CardTree::Node* out, const std::string** root = nullptr);

    std::filesystem::path m_root;
    std::unique_ptr<CardListings> m_listings;
    std::optional<std::string> m_realRoot;
    dev_t m_realRootDev = 0;
    ino_t m_realRootIno = 0;
    /** The configured path is the real one (absolute, no links on it), so watching its way tells its changes. */
    bool m_rootIsReal = false;
};

}  // namespace nxhost
