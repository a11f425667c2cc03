#pragma once
// Reading ZIP archives from a file or from memory, members that are archives themselves included.
// Every read is capped while the bytes come out of the decompressor (never by the sizes the
// archive claims), so a crafted archive can neither exhaust memory nor nest without end.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace zorvik {

struct ZipLimits {
    std::uint64_t max_member_bytes = std::uint64_t{512} << 20;  // uncompressed, per member
    std::uint64_t max_total_bytes = std::uint64_t{2} << 30;     // uncompressed, per archive tree
    int max_depth = 3;  // archives inside archives: the opened archive is depth 0
};

// An archive that cannot be opened or a member that cannot be read. The message is technical
// (member name and cause); importers put it into their own translated message.
class ZipError : public ZorvikError {
public:
    using ZorvikError::ZorvikError;
};

// A read went past one of the ZipLimits.
class ZipLimitError : public ZipError {
public:
    using ZipError::ZipError;
};

// The four bytes every local file header starts with: "PK", 3, 4.
bool looks_like_zip(std::string_view bytes);

class ZipArchive {
public:
    // Both throw ZipError when the data are no readable archive.
    static ZipArchive open_file(const std::filesystem::path& path, const ZipLimits& limits = {});
    static ZipArchive open_memory(std::string bytes, const ZipLimits& limits = {});

    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

    // Entry names in archive order, folders ("…/") included. Names are UTF-8: entries without the
    // UTF-8 flag are read as CP437, as the ZIP format prescribes.
    const std::vector<std::string>& names() const { return names_; }
    std::size_t size() const { return names_.size(); }
    static bool is_folder_name(std::string_view name) { return !name.empty() && name.back() == '/'; }
    // Entry names without the folders, in archive order.
    std::vector<std::string> file_names() const;

    // The member's bytes. Throws ZipLimitError past a cap, ZipError when the member cannot be read
    // (damaged, encrypted, unknown method, no such entry).
    std::string read(std::size_t index);
    // By name; a name stored twice reads its last entry.
    std::string read(std::string_view name);
    // A member inflated step by step, on the caps of its archive; the archive outlives it.
    class MemberReader {
    public:
        MemberReader(MemberReader&&) noexcept;
        MemberReader& operator=(MemberReader&&) = delete;
        ~MemberReader();
        // Appends the member's next bytes to `out` until `until` bytes of it have come out in all
        // or it ends; true at its end. Throws as read() does.
        bool read_to(std::string& out, std::uint64_t until);
        // Appends the rest and checks the member's checksum.
        void finish(std::string& out);

    private:
        friend class ZipArchive;
        struct State;
        explicit MemberReader(std::unique_ptr<State> state);
        std::unique_ptr<State> state_;
    };
    MemberReader open_member(std::size_t index);

    // The uncompressed size the archive claims for the member; only a hint.
    std::optional<std::uint64_t> member_size(std::size_t index) const;

    // A member read and opened as an archive one level deeper; it shares this archive's total
    // budget. Throws ZipLimitError beyond max_depth and ZipError when the member is no archive.
    ZipArchive open_nested(std::size_t index);
    ZipArchive open_nested(std::string_view name);

    int depth() const { return depth_; }
    const ZipLimits& limits() const { return limits_; }
    // Uncompressed bytes read so far by this archive and every archive opened from it.
    std::uint64_t total_bytes_read() const;

private:
    struct Handle;
    struct Budget;
    ZipArchive(std::unique_ptr<Handle> handle, ZipLimits limits, int depth, std::shared_ptr<Budget> budget,
               std::string label);
    static ZipArchive open_in_memory(std::string bytes, const ZipLimits& limits, int depth,
                                     std::shared_ptr<Budget> budget, std::string label);
    std::size_t index_of(std::string_view name) const;

    std::unique_ptr<Handle> handle_;
    ZipLimits limits_;
    int depth_ = 0;
    std::shared_ptr<Budget> budget_;
    std::string label_;  // names the archive in messages: file path or member path
    std::vector<std::string> names_;
};

// The members of an archive and of the archives inside it, listed once per load and shared by
// every recogniser. The start of a member is inflated once and kept; a nested archive is
// inflated once and kept open; every read shares the caps of the opened archive.
class ArchiveIndex {
public:
    // Recognisers look at no more of a member than this.
    static constexpr std::size_t PREFIX_BYTES = 260000;
    // Members of the whole archive tree; an archive with more is refused (ZipLimitError), a
    // nested one with more is no archive. A zipped card of a few hundred logs is far below.
    static constexpr std::size_t MAX_MEMBERS = 10000;
    // The starts kept in all; past it a further start is refused (ZipLimitError).
    static constexpr std::size_t MAX_KEPT_PREFIX_BYTES = std::size_t{160} << 20;

    struct Member {
        std::string name;        // inside its own archive
        std::size_t archive = 0; // 0: the opened archive; others come from nested()
        std::size_t entry = 0;   // entry number in its archive
        int depth = 1;           // 1 for the members of the opened archive
        bool folder = false;
    };

    explicit ArchiveIndex(ZipArchive archive);
    // Throws ZipError when the file is no readable archive.
    static ArchiveIndex open_file(const std::filesystem::path& path, const ZipLimits& limits = {});

    ArchiveIndex(ArchiveIndex&&) noexcept;
    ArchiveIndex& operator=(ArchiveIndex&&) = delete;
    ~ArchiveIndex();

    const Member& member(std::size_t id) const { return members_.at(id); }
    // Member ids of one archive, in archive order, folders included.
    const std::vector<std::size_t>& members_of(std::size_t archive = 0) const;

    // At most PREFIX_BYTES from the member's start. Throws ZipError when it cannot be read.
    std::string_view prefix(std::size_t id);
    // Whether prefix() is the whole member.
    bool prefix_is_whole(std::size_t id);
    // The whole member. Throws ZipLimitError past a cap, ZipError when it cannot be read.
    std::string read(std::size_t id);
    // The archive held in a member, opened on first demand; none when it is no readable archive
    // or lies deeper than the limits allow.
    std::optional<std::size_t> nested(std::size_t id);

    // Uncompressed bytes inflated so far, nested archives included.
    std::uint64_t bytes_inflated() const;

private:
    struct Node;
    struct Prefix {
        bool done = false;
        bool whole = false;
        std::string bytes;
        std::optional<std::string> error;
        // Where the start stopped, so that a whole read goes on from there instead of again.
        std::optional<ZipArchive::MemberReader> rest;
    };
    std::size_t open_rests_ = 0;
    std::size_t kept_prefix_bytes_ = 0;
    void add_node(ZipArchive archive, int depth);
    Prefix& load_prefix(std::size_t id);

    // Deques: opening a nested archive adds members while views of earlier prefixes are held.
    // Order matters: members are destroyed in reverse order, so the open readers in prefixes_
    // are closed before nodes_ discards the archives they read from.
    std::vector<std::unique_ptr<Node>> nodes_;
    std::deque<Member> members_;
    std::deque<Prefix> prefixes_;
    std::deque<std::optional<std::optional<std::size_t>>> nested_;  // per member: not tried / tried
};

}  // namespace zorvik
