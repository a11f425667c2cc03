#include "core/zip_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#include <unistd.h>

#include <fmt/format.h>
#include <zip.h>

#include "core/atomic_file.hpp"
#include "core/i18n.hpp"

namespace zorvik {

namespace {

// Small enough that one step past a cap costs little, large enough to keep the calls few.
constexpr std::uint64_t READ_CHUNK = std::uint64_t{1} << 20;

// The text belongs to the error object, so it is copied into a string before zip_error_fini
// releases it.
std::string libzip_message(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return message;
}

// Saturates at the top: a cap of UINT64_MAX would otherwise wrap to 0, and a request for 0 bytes
// would look like the end of the member.
std::uint64_t plus_one(std::uint64_t n) { return n == UINT64_MAX ? n : n + 1; }

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    if (bytes >= mib && bytes % mib == 0) return fmt::format("{} MiB", bytes / mib);
    return fmt::format("{} B", bytes);
}

// Bytes read past the room an output string has go through this much at a time, so that the
// string grows by what came out and not by what was asked for.
constexpr std::size_t SCRATCH_BYTES = 64 * 1024;

}  // namespace

bool looks_like_zip(std::string_view bytes) {
    return bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4);
}

// Counts the uncompressed bytes of one archive tree. Archives and readers of the tree hold it by
// shared_ptr, so nesting does not start a new count.
struct ZipArchive::Budget {
    std::uint64_t used = 0;
};

struct ZipArchive::Handle {
    // The bytes of an archive opened from memory; libzip reads them in place, so they live on
    // the heap (a moved std::string may move its characters) and outlive the archive.
    std::unique_ptr<std::string> bytes;
    zip_t* archive = nullptr;

    Handle() = default;
    // Not copyable, since two handles would discard the same archive twice.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        // Closes without writing anything back. The destructor body runs before the members go, so
        // the bytes are still there while libzip lets go of them.
        if (archive != nullptr) zip_discard(archive);
    }
};

// Lists the names once; position i in names_ is libzip's entry number i, which the index-based
// methods rely on. A single unreadable name makes the whole opening fail.
ZipArchive::ZipArchive(std::unique_ptr<Handle> handle, ZipLimits limits, int depth,
                       std::shared_ptr<Budget> budget, std::string label)
    : handle_(std::move(handle)),
      limits_(limits),
      depth_(depth),
      budget_(std::move(budget)),
      label_(std::move(label)) {
    const zip_int64_t count = zip_get_num_entries(handle_->archive, 0);
    names_.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(handle_->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT);
        if (name == nullptr) {
            throw ZipError(fmt::format("{}: entry {} has no readable name: {}", label_, i,
                                       zip_strerror(handle_->archive)));
        }
        names_.emplace_back(name);
    }
}

ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

ZipArchive ZipArchive::open_file(const std::filesystem::path& path, const ZipLimits& limits) {
    const std::string label = path.string();
    std::uint64_t file_size = 0;
    // Only a regular file of a size the program reads at all; a pipe would block libzip's open.
    int fd = -1;
    try {
        fd = open_regular_file(path, &file_size);
    } catch (const FileReadError& e) {
        throw ZipError(e.what());
    } catch (const std::exception& e) {
        throw ZipError(fmt::format("{}: {}", label, e.what()));
    }
    // libzip takes an empty file for an empty archive; it is no archive at all.
    if (file_size == 0) {
        ::close(fd);
        throw ZipError(fmt::format("{}: not a ZIP archive (empty file)", label));
    }
    int code = 0;
    // On success libzip owns the descriptor and closes it together with the archive.
    zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
    if (archive == nullptr) {
        ::close(fd);  // zip_fdopen leaves the descriptor open on failure
        throw ZipError(fmt::format("{}: {}", label, libzip_message(code)));
    }
    auto handle = std::make_unique<Handle>();
    // From here the handle owns the archive, so an exception in the constructor below still
    // discards it.
    handle->archive = archive;
    return ZipArchive(std::move(handle), limits, 0, std::make_shared<Budget>(), label);
}

ZipArchive ZipArchive::open_memory(std::string bytes, const ZipLimits& limits) {
    return open_in_memory(std::move(bytes), limits, 0, std::make_shared<Budget>(), "ZIP data");
}

ZipArchive ZipArchive::open_in_memory(std::string bytes, const ZipLimits& limits, int depth,
                                      std::shared_ptr<Budget> budget, std::string label) {
    if (bytes.empty()) throw ZipError(fmt::format("{}: not a ZIP archive (no data)", label));
    auto handle = std::make_unique<Handle>();
    // The bytes must have their final place before the source is created, because the source keeps
    // a pointer into them.
    handle->bytes = std::make_unique<std::string>(std::move(bytes));
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer; the handle does that.
    zip_source_t* source =
        zip_source_buffer_create(handle->bytes->data(), handle->bytes->size(), 0, &error);
    if (source == nullptr) {
        std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ZipError(fmt::format("{}: {}", label, message));
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        // A failed open leaves the source with the caller; after a successful one it belongs to
        // the archive.
        zip_source_free(source);
        std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw ZipError(fmt::format("{}: {}", label, message));
    }
    zip_error_fini(&error);
    handle->archive = archive;
    return ZipArchive(std::move(handle), limits, depth, std::move(budget), std::move(label));
}

std::vector<std::string> ZipArchive::file_names() const {
    std::vector<std::string> out;
    for (const auto& name : names_) {
        if (!is_folder_name(name)) out.push_back(name);
    }
    return out;
}

std::size_t ZipArchive::index_of(std::string_view name) const {
    // Runs backwards so that the last of several equal names wins: for a, b, a the name "a" gives
    // 2.
    for (std::size_t i = names_.size(); i-- > 0;) {
        if (names_[i] == name) return i;
    }
    throw ZipError(fmt::format("{}: no member named '{}'", label_, name));
}

struct ZipArchive::MemberReader::State {
    zip_file_t* file = nullptr;
    std::shared_ptr<Budget> budget;
    ZipLimits limits;
    std::string label;
    std::string name;
    std::uint64_t done = 0;
    bool ended = false;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (file != nullptr) zip_fclose(file);
    }
};

ZipArchive::MemberReader::MemberReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipArchive::MemberReader::MemberReader(MemberReader&&) noexcept = default;
ZipArchive::MemberReader::~MemberReader() = default;

bool ZipArchive::MemberReader::read_to(std::string& out, std::uint64_t until) {
    State& st = *state_;
    while (!st.ended && st.done < until) {
        const std::uint64_t member_room = st.limits.max_member_bytes - std::min(st.done, st.limits.max_member_bytes);
        const std::uint64_t total_room = st.limits.max_total_bytes - std::min(st.budget->used, st.limits.max_total_bytes);
        // One byte more than the room left, so that going past a cap shows.
        const std::uint64_t want = std::min({READ_CHUNK, until - st.done, plus_one(member_room), plus_one(total_room)});
        zip_int64_t got = 0;
        if (out.capacity() - out.size() >= want) {
            // Room enough: inflate in place.
            const std::size_t old_size = out.size();
            out.resize(old_size + static_cast<std::size_t>(want));
            got = zip_fread(st.file, out.data() + old_size, want);
            out.resize(old_size + static_cast<std::size_t>(std::max<zip_int64_t>(got, 0)));
        } else {
            // The string grows only by what came out: a tiny member asked for a long start
            // costs its own bytes, not the start's.
            char scratch[SCRATCH_BYTES];
            got = zip_fread(st.file, scratch, std::min<std::uint64_t>(want, SCRATCH_BYTES));
            if (got > 0) out.append(scratch, static_cast<std::size_t>(got));
        }
        if (got < 0) {
            throw ZipError(fmt::format("{}: cannot read '{}': {}", st.label, st.name, zip_file_strerror(st.file)));
        }
        st.done += static_cast<std::uint64_t>(got);
        st.budget->used += static_cast<std::uint64_t>(got);
        if (st.done > st.limits.max_member_bytes) {
            throw ZipLimitError(fmt::format("{}: {}", st.label,
                                            tr_text("err_zip_member_too_large", {{"member", st.name},
                                                                                  {"limit", size_text(st.limits.max_member_bytes)}})));
        }
        if (st.budget->used > st.limits.max_total_bytes) {
            throw ZipLimitError(fmt::format("{}: {}", st.label,
                                            tr_text("err_zip_total_too_large", {{"member", st.name},
                                                                                 {"limit", size_text(st.limits.max_total_bytes)}})));
        }
        if (got == 0) st.ended = true;
    }
    return st.ended;
}

void ZipArchive::MemberReader::finish(std::string& out) {
    read_to(out, UINT64_MAX);
    // Taken out of the state first, so the destructor does not close it a second time. If the read
    // above throws, the file is still in the state and the destructor closes it.
    zip_file_t* file = std::exchange(state_->file, nullptr);
    // The checksum is compared when the member is closed after its last byte.
    if (zip_fclose(file) != 0) {
        throw ZipError(fmt::format("{}: cannot read '{}': damaged member", state_->label, state_->name));
    }
}

ZipArchive::MemberReader ZipArchive::open_member(std::size_t index) {
    if (index >= names_.size()) throw ZipError(fmt::format("{}: no member #{}", label_, index));
    zip_file_t* file = zip_fopen_index(handle_->archive, index, 0);
    if (file == nullptr) {
        throw ZipError(fmt::format("{}: cannot read '{}': {}", label_, names_[index], zip_strerror(handle_->archive)));
    }
    auto state = std::make_unique<MemberReader::State>();
    state->file = file;
    // The same counter, not a copy: what this reader inflates also shrinks the room of the other
    // readers in the tree.
    state->budget = budget_;
    state->limits = limits_;
    state->label = label_;
    state->name = names_[index];
    return MemberReader(std::move(state));
}

std::string ZipArchive::read(std::size_t index) {
    MemberReader reader = open_member(index);
    std::string out;
    // The claimed size only sizes the first allocation; the caps are counted on what comes out.
    if (const auto claimed = member_size(index)) {
        // At most 16 MiB up front, whatever size is claimed; a longer member lets the string grow
        // as bytes arrive.
        out.reserve(static_cast<std::size_t>(std::min({*claimed, limits_.max_member_bytes, READ_CHUNK * 16})));
    }
    reader.finish(out);
    return out;
}

std::string ZipArchive::read(std::string_view name) { return read(index_of(name)); }

std::optional<std::uint64_t> ZipArchive::member_size(std::size_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // libzip marks which fields it filled in, so the size is used only when its flag is set.
    if (index >= names_.size() || zip_stat_index(handle_->archive, index, 0, &stat) != 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(stat.size);
}

ZipArchive ZipArchive::open_nested(std::size_t index) {
    if (index >= names_.size()) throw ZipError(fmt::format("{}: no member #{}", label_, index));
    const std::string label = label_ + "/" + names_[index];
    if (depth_ + 1 > limits_.max_depth) {
        throw ZipLimitError(fmt::format("{}: {}", label, tr_text("err_zip_too_deep", {{"depth", limits_.max_depth}})));
    }
    return open_in_memory(read(index), limits_, depth_ + 1, budget_, label);
}

ZipArchive ZipArchive::open_nested(std::string_view name) { return open_nested(index_of(name)); }

std::uint64_t ZipArchive::total_bytes_read() const { return budget_->used; }

// ---- ArchiveIndex ---------------------------------------------------------------------------

struct ArchiveIndex::Node {
    ZipArchive zip;
    // Maps an entry number of this archive to its id in the index.
    std::vector<std::size_t> members;
};

ArchiveIndex::ArchiveIndex(ZipArchive archive) { add_node(std::move(archive), 1); }

ArchiveIndex ArchiveIndex::open_file(const std::filesystem::path& path, const ZipLimits& limits) {
    return ArchiveIndex(ZipArchive::open_file(path, limits));
}

ArchiveIndex::ArchiveIndex(ArchiveIndex&&) noexcept = default;
ArchiveIndex::~ArchiveIndex() = default;

void ArchiveIndex::add_node(ZipArchive archive, int depth) {
    // Every member listed costs its entry and, once looked at, its start: beyond the cap the
    // archive is refused before anything is inflated.
    if (members_.size() + archive.size() > MAX_MEMBERS) {
        throw ZipLimitError(tr_text("err_zip_too_many_members", {{"limit", static_cast<std::int64_t>(MAX_MEMBERS)}}));
    }
    auto node = std::make_unique<Node>(Node{std::move(archive), {}});
    const std::size_t archive_id = nodes_.size();
    const auto& names = node->zip.names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        node->members.push_back(members_.size());
        members_.push_back(Member{names[i], archive_id, i, depth, ZipArchive::is_folder_name(names[i])});
    }
    prefixes_.resize(members_.size());
    nested_.resize(members_.size());
    nodes_.push_back(std::move(node));
}

const std::vector<std::size_t>& ArchiveIndex::members_of(std::size_t archive) const {
    return nodes_.at(archive)->members;
}

namespace {

// Members whose inflation stays open after their start: each costs the decompressor's state.
constexpr std::size_t MAX_OPEN_RESTS = 16;

}  // namespace

ArchiveIndex::Prefix& ArchiveIndex::load_prefix(std::size_t id) {
    const Member& m = members_.at(id);
    Prefix& p = prefixes_[id];
    if (!p.done) {
        p.done = true;
        try {
            if (kept_prefix_bytes_ >= MAX_KEPT_PREFIX_BYTES) {
                throw ZipLimitError(tr_text("err_zip_too_much_to_look_at", {{"member", m.name}}));
            }
            ZipArchive::MemberReader reader = nodes_[m.archive]->zip.open_member(m.entry);
            // One byte more than the start tells whether the member goes on.
            p.whole = reader.read_to(p.bytes, PREFIX_BYTES + 1);
            if (p.whole) {
                reader.finish(p.bytes);  // checks the checksum of a member read whole
            } else if (open_rests_ < MAX_OPEN_RESTS) {
                p.rest.emplace(std::move(reader));
                ++open_rests_;
            }
        } catch (const std::exception& e) {
            p.error = e.what();
            p.bytes.clear();
        }
        p.bytes.shrink_to_fit();
        kept_prefix_bytes_ += p.bytes.capacity();
    }
    if (p.error) throw ZipError(*p.error);
    return p;
}

std::string_view ArchiveIndex::prefix(std::size_t id) {
    const Prefix& p = load_prefix(id);
    // The stored start can hold one byte more than PREFIX_BYTES, which is cut off here. A member
    // of 260000 bytes is whole; one of 260001 is not.
    return std::string_view(p.bytes).substr(0, PREFIX_BYTES);
}

bool ArchiveIndex::prefix_is_whole(std::size_t id) { return load_prefix(id).whole; }

// Takes the cheapest way open: the stored bytes, else the stored start plus the rest, else a full
// read. The last also serves a member whose start failed, so the caller gets the error of a new
// attempt.
std::string ArchiveIndex::read(std::size_t id) {
    const Member& m = members_.at(id);
    Prefix& p = prefixes_[id];
    // A member that fitted into its start is not inflated a second time.
    if (p.done && !p.error && p.whole) return p.bytes;
    if (p.done && !p.error && p.rest) {
        // Go on where the start stopped; the start stays for the recognisers.
        std::optional<ZipArchive::MemberReader> rest = std::move(p.rest);
        // A moved-from optional still counts as filled, so it is emptied by hand. The rest can be
        // used once; the next read() starts over and counts the full member against the budget
        // again.
        p.rest.reset();
        --open_rests_;
        std::string out;
        out.reserve(p.bytes.size() * 2);
        out = p.bytes;
        rest->finish(out);
        return out;
    }
    return nodes_[m.archive]->zip.read(m.entry);
}

std::optional<std::size_t> ArchiveIndex::nested(std::size_t id) {
    const Member& m = members_.at(id);
    // The outer optional tells whether opening was tried, the inner one holds the archive number
    // or none.
    auto& slot = nested_[id];
    if (slot) return *slot;
    // Marks the member as tried with the answer none, which stays if opening fails. Assigning
    // nullopt instead would leave it untried, and each call would inflate the member again.
    slot.emplace(std::nullopt);
    if (m.folder) return std::nullopt;
    try {
        ZipArchive inner = nodes_[m.archive]->zip.open_nested(m.entry);
        const int depth = m.depth + 1;
        add_node(std::move(inner), depth);
        // add_node puts the new archive last, so its number is the size less one.
        nested_[id].emplace(nodes_.size() - 1);  // add_node may have moved the slot
    } catch (const std::exception&) {
    }
    return *nested_[id];
}

// The opened archive's count covers the nested ones too, since they share its budget.
std::uint64_t ArchiveIndex::bytes_inflated() const { return nodes_.front()->zip.total_bytes_read(); }

}  // namespace zorvik
