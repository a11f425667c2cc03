/*
 * Writes small archives with libzip into a temporary folder and checks what ZipArchive and
 * ArchiveIndex make of them, opened from a file or from memory. ZipArchive reads members by name
 * or position and hands its byte budget on to the archives nested in it, while ArchiveIndex keeps
 * the starts of members and gives ids that span the nesting levels. Many checks compare a running
 * byte count before and after a call, so the order of the reads within a test matters. Refusals
 * come as ZipError, or as ZipLimitError where a cap on size, depth or number of members is
 * crossed.
 */
#include "core/zip_reader.hpp"

#include <sys/stat.h>

#include <malloc.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zip.h>

#include "core/i18n.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

// One member to write. The defaults stand last so that a test can give just a name and bytes. For
// a folder the bytes and the method are ignored.
struct Entry {
    std::string name;
    std::string bytes;
    bool folder = false;
    zip_flags_t name_flags = ZIP_FL_ENC_UTF_8;
    zip_int32_t method = ZIP_CM_DEFLATE;
};

// Writes an archive with libzip and returns its bytes.
std::string make_zip(const std::filesystem::path& path, const std::vector<Entry>& entries) {
    // ZIP_TRUNCATE replaces an archive already at this path instead of adding to it.
    int code = 0;
    zip_t* za = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (za == nullptr) throw std::runtime_error("zip_open failed");
    for (const auto& e : entries) {
        if (e.folder) {
            if (zip_dir_add(za, e.name.c_str(), e.name_flags) < 0) throw std::runtime_error(zip_strerror(za));
            continue;
        }
        // The final 0 leaves the buffer with the caller, and libzip reads it only in zip_close, so
        // the entries must stay alive and unchanged until then.
        zip_source_t* src = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
        const zip_int64_t index = zip_file_add(za, e.name.c_str(), src, e.name_flags);
        if (index < 0) throw std::runtime_error(zip_strerror(za));
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), e.method, 0);
    }
    // Closing is what writes the archive, so the file can be read back only after this.
    if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
    return testing::read_file(path);
}

// GoogleTest builds a new fixture for each test, so every test has its own folder and names such
// as "outer.zip" can recur between tests.
class ZipReaderTest : public ::testing::Test {
protected:
    std::string zip_bytes(const std::string& file, const std::vector<Entry>& entries) {
        return make_zip(dir_ / file, entries);
    }
    std::filesystem::path path(const std::string& file) const { return dir_ / file; }
    testing::TempDir dir_;
};

TEST_F(ZipReaderTest, ListsAndReadsMembersFromFileAndMemory) {
    const std::string bytes = zip_bytes("a.zip", {
        {"a.log", "alpha"},
        {"dir/", "", true},
        {"dir/b.TXT", "beta", false, ZIP_FL_ENC_UTF_8, ZIP_CM_STORE},
        {"Höhe.csv", "h;m\n1;2\n"},
        {"\x81.txt", "cp437"  , false, ZIP_FL_ENC_CP437},  // stored without the UTF-8 flag
        {"empty.log", ""},
    });
    ASSERT_TRUE(looks_like_zip(bytes));

    for (int from_memory = 0; from_memory < 2; ++from_memory) {
        SCOPED_TRACE(from_memory);
        ZipArchive zip = from_memory ? ZipArchive::open_memory(bytes) : ZipArchive::open_file(path("a.zip"));
        // Names come in the order of the archive, the folder included. Byte 0x81 is "ü" in code
        // page 437, so the name stored without the flag must arrive as UTF-8 like the others.
        EXPECT_EQ(zip.names(), (std::vector<std::string>{"a.log", "dir/", "dir/b.TXT", "Höhe.csv", "ü.txt", "empty.log"}));
        EXPECT_EQ(zip.file_names(), (std::vector<std::string>{"a.log", "dir/b.TXT", "Höhe.csv", "ü.txt", "empty.log"}));
        EXPECT_EQ(zip.read(0), "alpha");
        EXPECT_EQ(zip.read("dir/b.TXT"), "beta");
        EXPECT_EQ(zip.read("Höhe.csv"), "h;m\n1;2\n");
        EXPECT_EQ(zip.read("ü.txt"), "cp437");
        EXPECT_EQ(zip.read("empty.log"), "");
        EXPECT_EQ(zip.depth(), 0);
        // The folder and the empty file add nothing: 5 for "alpha", 4 for "beta", 8 for the CSV
        // and 5 for "cp437" make 22. The sum is checked before the failing reads below.
        EXPECT_EQ(zip.total_bytes_read(), 5u + 4u + 8u + 5u);
        EXPECT_THROW(zip.read("missing.log"), ZipError);
        EXPECT_THROW(zip.read(99), ZipError);
    }
}

TEST_F(ZipReaderTest, ReadsMembersOfNestedArchivesInMemory) {
    const std::string innermost = zip_bytes("c.zip", {{"deep/log.csv", "Date,Time\n"}});
    // The finished bytes of one archive become a plain member of the next, so the nesting is built
    // from the inside out.
    const std::string inner = zip_bytes("b.zip", {{"readme.txt", "x"}, {"c.zip", innermost}});
    zip_bytes("a.zip", {{"b.zip", inner}});

    ZipArchive outer = ZipArchive::open_file(path("a.zip"));
    ZipArchive middle = outer.open_nested("b.zip");
    // Position 1 is "c.zip", the second member of the middle archive. Opening by position and by
    // name are both exercised here.
    ZipArchive deepest = middle.open_nested(1);
    EXPECT_EQ(middle.depth(), 1);
    EXPECT_EQ(deepest.depth(), 2);
    EXPECT_EQ(deepest.names(), std::vector<std::string>{"deep/log.csv"});
    // This read adds the last 10 bytes to the sum below. The rest is the two nested archives, each
    // inflated whole in order to be opened.
    EXPECT_EQ(deepest.read("deep/log.csv"), "Date,Time\n");
    // The nested archives draw on the outer archive's budget.
    EXPECT_EQ(outer.total_bytes_read(), inner.size() + innermost.size() + 10u);

    // A member that is no archive.
    EXPECT_THROW(middle.open_nested("readme.txt"), ZipError);
}

TEST_F(ZipReaderTest, IndexInflatesEachStartOnceAndEachNestedArchiveOnce) {
    // Three times the length of a start, so that a start must be cut and differs from the whole
    // member.
    const std::string long_member(ArchiveIndex::PREFIX_BYTES * 3, 'L');
    const std::string inner = zip_bytes("inner.zip", {{"deep.csv", "Date,Time\n"}});
    zip_bytes("outer.zip", {{"dir/", "", true}, {"small.log", "tiny"}, {"long.txt", long_member}, {"inner.zip", inner}});

    ArchiveIndex index = ArchiveIndex::open_file(path("outer.zip"));
    // Called without an argument, this gives the ids of the outermost members in archive order: 0
    // the folder, 1 the small file, 2 the long one, 3 the nested archive.
    const auto& top = index.members_of();
    ASSERT_EQ(top.size(), 4u);
    EXPECT_TRUE(index.member(top[0]).folder);
    EXPECT_EQ(index.member(top[2]).name, "long.txt");
    // The index counts members of the outermost archive as depth 1, whereas ZipArchive::depth() is
    // 0 for an outermost archive.
    EXPECT_EQ(index.member(top[2]).depth, 1);

    // A start is inflated once however often it is asked, and a long member no further than that.
    EXPECT_EQ(index.prefix(top[2]), long_member.substr(0, ArchiveIndex::PREFIX_BYTES));
    EXPECT_FALSE(index.prefix_is_whole(top[2]));
    const std::uint64_t after_start = index.bytes_inflated();
    // The spare byte leaves room to read one past the start, which is enough to tell a longer
    // member from one that ends exactly there.
    EXPECT_LE(after_start, ArchiveIndex::PREFIX_BYTES + 1);
    index.prefix(top[2]);
    EXPECT_EQ(index.bytes_inflated(), after_start);
    EXPECT_EQ(index.read(top[2]), long_member);

    // A small member read whole is its start: no second inflation.
    EXPECT_EQ(index.prefix(top[1]), "tiny");
    EXPECT_TRUE(index.prefix_is_whole(top[1]));
    // Taken after the start was fetched, so an unchanged count shows that the full read was served
    // from the bytes already kept.
    const std::uint64_t before_small = index.bytes_inflated();
    EXPECT_EQ(index.read(top[1]), "tiny");
    EXPECT_EQ(index.bytes_inflated(), before_small);

    // The nested archive is opened once and its members join the index one level deeper; a
    // start taken before stays valid while members are added.
    const std::string_view start = index.prefix(top[1]);
    const auto nested = index.nested(top[3]);
    ASSERT_TRUE(nested);
    // The second call for the same member must return the same result and leave this count as it
    // is.
    const std::uint64_t after_nested = index.bytes_inflated();
    EXPECT_EQ(index.nested(top[3]), nested);
    EXPECT_EQ(index.bytes_inflated(), after_nested);
    const auto& deep = index.members_of(*nested);
    ASSERT_EQ(deep.size(), 1u);
    EXPECT_EQ(index.member(deep[0]).depth, 2);
    EXPECT_EQ(index.read(deep[0]), "Date,Time\n");
    // The view was taken before the nested members were added, so this fails if adding them moves
    // or frees the kept start.
    EXPECT_EQ(start, "tiny");
    // A member that is no archive, and a folder, open as nothing.
    EXPECT_FALSE(index.nested(top[1]));
    EXPECT_FALSE(index.nested(top[0]));
}

TEST_F(ZipReaderTest, RefusesDataThatAreNoArchive) {
    EXPECT_FALSE(looks_like_zip("PK"));
    EXPECT_THROW(ZipArchive::open_memory(""), ZipError);
    EXPECT_THROW(ZipArchive::open_memory("just some text, not an archive"), ZipError);
    testing::write_file(path("empty.zip"), "");
    EXPECT_THROW(ZipArchive::open_file(path("empty.zip")), ZipError);
    EXPECT_THROW(ZipArchive::open_file(path("missing.zip")), ZipError);
    // Not a regular file: refused before libzip would wait on it.
    ASSERT_EQ(::mkfifo(path("pipe.zip").c_str(), 0600), 0);
    // Opening a pipe that has no writer blocks, so without the early refusal this test would hang
    // rather than fail.
    EXPECT_THROW(ZipArchive::open_file(path("pipe.zip")), ZipError);

    // Cutting the archive in half loses the end record, the last thing in a ZIP file, which a
    // reader needs to find the directory of members.
    const std::string bytes = zip_bytes("t.zip", {{"a.log", std::string(1000, 'a')}});
    EXPECT_THROW(ZipArchive::open_memory(bytes.substr(0, bytes.size() / 2)), ZipError);
}

TEST_F(ZipReaderTest, DamagedMemberFailsToRead) {
    const std::string payload(200, 'q');
    // Stored, not deflated, so that the payload stands in the archive byte for byte and can be
    // found there. The directory stays intact, so opening succeeds and only the read fails.
    std::string bytes = zip_bytes("d.zip", {{"a.log", payload, false, ZIP_FL_ENC_UTF_8, ZIP_CM_STORE}});
    const std::size_t at = bytes.find(payload);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 100] = 'X';  // the CRC no longer matches
    ZipArchive zip = ZipArchive::open_memory(bytes);
    EXPECT_THROW(zip.read(0), ZipError);
}

TEST_F(ZipReaderTest, MemberCapIsCountedOnTheDecompressedBytes) {
    const std::string big(1 << 20, '\0');  // 1 MiB of zeros deflates to about a kilobyte
    std::string bytes = zip_bytes("bomb.zip", {{"bomb.log", big}, {"small.log", "ok"}});
    // The total cap of 1 GiB is far out of reach, so only the cap on a single member can stop the
    // read.
    const ZipLimits limits{.max_member_bytes = 64 * 1024, .max_total_bytes = 1 << 30, .max_depth = 3};

    ZipArchive zip = ZipArchive::open_memory(bytes, limits);
    try {
        zip.read("bomb.log");
        FAIL() << "no limit error";
    } catch (const ZipLimitError& e) {
        EXPECT_NE(std::string(e.what()).find("bomb.log"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("65536 B"), std::string::npos) << e.what();
    }
    // It stopped right past the cap, not after the whole member.
    EXPECT_LE(zip.total_bytes_read(), limits.max_member_bytes + (1 << 20));
    // A refused member leaves the archive usable for the others.
    EXPECT_EQ(zip.read("small.log"), "ok");

    // The sizes that the headers claim are not trusted: claim 10 bytes for the 1 MiB member.
    auto put_u32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // Offset 22 below counts from the start of the file, which holds only if the first local
    // header stands there. That header is the one of "bomb.log", the first member added.
    ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04", 4), 0);
    put_u32(22, 10);  // local header: uncompressed size
    // The first directory entry also belongs to "bomb.log". Both copies of the size are changed so
    // that they agree on the false value.
    const std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    put_u32(central + 24, 10);  // central directory: uncompressed size
    ZipArchive lying = ZipArchive::open_memory(bytes, limits);
    EXPECT_THROW(lying.read("bomb.log"), ZipLimitError);
    EXPECT_LE(lying.total_bytes_read(), limits.max_member_bytes + (1 << 20));
}

TEST_F(ZipReaderTest, TotalCapSpansTheMembersAndNestedArchives) {
    const std::string chunk(40 * 1024, 'z');
    // Each chunk of 40 KiB is below the member cap, and one fits the total of 64 KiB, but two make
    // 80 KiB and cross it.
    const ZipLimits limits{.max_member_bytes = 1 << 20, .max_total_bytes = 64 * 1024, .max_depth = 3};

    ZipArchive flat = ZipArchive::open_memory(zip_bytes("flat.zip", {{"a.log", chunk}, {"b.log", chunk}}), limits);
    EXPECT_EQ(flat.read("a.log").size(), chunk.size());
    EXPECT_THROW(flat.read("b.log"), ZipLimitError);

    // Reading the inner archive's member counts towards the outer archive's budget too.
    const std::string inner = zip_bytes("inner.zip", {{"a.log", chunk}});
    ZipArchive outer = ZipArchive::open_memory(zip_bytes("outer.zip", {{"inner.zip", inner}, {"b.log", chunk}}), limits);
    EXPECT_EQ(outer.read("b.log").size(), chunk.size());
    // The inner archive is a run of one letter deflated to very little, so opening it fits in the
    // 24 KiB left. Only its member goes past the total.
    ZipArchive nested = outer.open_nested("inner.zip");
    EXPECT_THROW(nested.read("a.log"), ZipLimitError);
}

TEST_F(ZipReaderTest, NestingDepthIsCapped) {
    // An archive inside an archive inside ... five levels: "level1.zip" holds "level2.zip" and so on.
    std::string bytes = zip_bytes("l5.zip", {{"data.csv", "a,b\n"}});
    // Each pass wraps the bytes of the level before, so after the last one they hold level 1 and
    // the CSV lies four archives further in.
    for (int level = 4; level >= 1; --level) {
        bytes = zip_bytes("l" + std::to_string(level) + ".zip", {{"next.zip", bytes}});
    }
    ZipArchive zip = ZipArchive::open_memory(bytes);  // default depth cap: 3
    std::vector<ZipArchive> chain;
    chain.push_back(zip.open_nested("next.zip"));
    chain.push_back(chain.back().open_nested("next.zip"));
    chain.push_back(chain.back().open_nested("next.zip"));
    EXPECT_EQ(chain.back().depth(), 3);
    try {
        chain.back().open_nested("next.zip");
        FAIL() << "no limit error";
    } catch (const ZipLimitError& e) {
        // The message spells out the path to the refused archive, with "ZIP data" in place of a
        // file name because the outermost one came from memory. Three levels were opened, the
        // fourth is refused.
        EXPECT_EQ(std::string(e.what()), "ZIP data/next.zip/next.zip/next.zip/next.zip: " + tr_text("err_zip_too_deep", {{"depth", 3}}));
    }

    // With a depth cap of 0 the outermost archive still opens, but nothing nested in it does.
    const ZipLimits flat{.max_member_bytes = 1 << 20, .max_total_bytes = 1 << 30, .max_depth = 0};
    EXPECT_THROW(ZipArchive::open_memory(bytes, flat).open_nested("next.zip"), ZipLimitError);
}

TEST_F(ZipReaderTest, LimitMessagesFollowTheLanguage) {
    const std::string bytes = zip_bytes("big.zip", {{"flight.csv", std::string(100 * 1024, 'x')}});
    const ZipLimits limits{.max_member_bytes = 64 * 1024, .max_total_bytes = 1 << 30, .max_depth = 3};
    // The language is shared state that outlives this test, so it is put back at the end.
    const std::string before = current_language();
    for (const auto& [lang, words] : std::vector<std::pair<std::string, std::string>>{
             {"de", "im Archiv ist entpackt größer"}, {"en", "in the archive is larger than"}, {"es", "supera descomprimido"}}) {
        set_current_language(lang);
        try {
            ZipArchive::open_memory(bytes, limits).read("flight.csv");
            // FAIL() would return from the test and leave the language changed. ADD_FAILURE()
            // records the failure and lets the loop go on.
            ADD_FAILURE() << "no limit error";
        } catch (const ZipLimitError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(words), std::string::npos) << message;
            EXPECT_NE(message.find("flight.csv"), std::string::npos) << message;
            EXPECT_NE(message.find("65536 B"), std::string::npos) << message;
        }
    }
    set_current_language(before);
}

// Heap bytes in use, to see what the starts of many members cost.
std::size_t heap_in_use() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

TEST_F(ZipReaderTest, ManyTinyMembersCostTheirBytesAndTooManyAreRefused) {
    std::vector<Entry> entries;
    for (int i = 0; i < 3000; ++i) entries.push_back({fmt::format("m{:05}.csv", i), "a,b\n1,2\n"});
    zip_bytes("many.zip", entries);
    {
        ArchiveIndex index = ArchiveIndex::open_file(path("many.zip"));
        // Measured after opening, so the list of members is not counted, only what the starts add.
        // The std::min below keeps the unsigned difference from wrapping if the heap has shrunk.
        const std::size_t before = heap_in_use();
        for (std::size_t id : index.members_of()) {
            ASSERT_EQ(index.prefix(id), "a,b\n1,2\n");
            ASSERT_TRUE(index.prefix_is_whole(id));
        }
        // A start sized for the longest member would take 3000 x 260 kB, about 780 MB.
        EXPECT_LT(heap_in_use() - std::min(before, heap_in_use()), std::size_t{16} << 20);
    }

    // One member more than allowed. The added copies share a name, which libzip would refuse as a
    // duplicate, so the loop below gives each its own.
    entries.resize(ArchiveIndex::MAX_MEMBERS + 1, Entry{"x.csv", "a"});
    for (std::size_t i = 3000; i < entries.size(); ++i) entries[i].name = fmt::format("m{:05}.csv", i);
    const std::string over = zip_bytes("over.zip", entries);
    try {
        // Opening alone must fail, before any member is read.
        ArchiveIndex::open_file(path("over.zip"));
        FAIL() << "no limit error";
    } catch (const ZipLimitError& e) {
        EXPECT_EQ(std::string(e.what()),
                  tr_text("err_zip_too_many_members", {{"limit", static_cast<std::int64_t>(ArchiveIndex::MAX_MEMBERS)}}));
    }
    // Nested in an archive that is itself small, it is no archive to look into.
    zip_bytes("outer.zip", {{"a.log", "x"}, {"over.zip", over}});
    ArchiveIndex outer = ArchiveIndex::open_file(path("outer.zip"));
    // The same archive that throws when opened directly gives an empty result when nested, and the
    // members beside it stay readable.
    EXPECT_FALSE(outer.nested(outer.members_of()[1]));
    EXPECT_EQ(outer.prefix(outer.members_of()[0]), "x");
}

TEST_F(ZipReaderTest, StartsKeptInAllAreBounded) {
    // Members each longer than a start, so each start kept costs PREFIX_BYTES.
    const std::string member(ArchiveIndex::PREFIX_BYTES + 100, ' ');
    // Twenty more members than there is room for at PREFIX_BYTES each, so the last ones must be
    // refused.
    const std::size_t members = ArchiveIndex::MAX_KEPT_PREFIX_BYTES / ArchiveIndex::PREFIX_BYTES + 20;
    int code = 0;
    zip_t* za = zip_open(path("long.zip").string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(za, nullptr);
    for (std::size_t i = 0; i < members; ++i) {
        // All members point at the same buffer, which spares a copy of the content for each one,
        // as a list for make_zip would need. The buffer must live until zip_close.
        zip_source_t* src = zip_source_buffer(za, member.data(), member.size(), 0);
        ASSERT_GE(zip_file_add(za, fmt::format("m{:04}.log", i).c_str(), src, ZIP_FL_ENC_UTF_8), 0);
    }
    ASSERT_EQ(zip_close(za), 0);

    ArchiveIndex index = ArchiveIndex::open_file(path("long.zip"));
    const std::size_t before = heap_in_use();
    std::size_t looked_at = 0;
    std::string refusal;
    for (std::size_t id : index.members_of()) {
        try {
            ASSERT_EQ(index.prefix(id).size(), ArchiveIndex::PREFIX_BYTES);
            ++looked_at;
        } catch (const ZipError& e) {
            // Only the first refusal is kept, while the loop goes on to the end.
            if (refusal.empty()) refusal = e.what();
        }
    }
    EXPECT_GT(looked_at, members - 30);
    EXPECT_LT(looked_at, members);
    // With members 0 to k-1 accepted, the first refused one is number k, which equals looked_at.
    // Had a later member been accepted after a refusal, the count would be higher and the name
    // would not match.
    EXPECT_EQ(refusal, tr_text("err_zip_too_much_to_look_at", {{"member", fmt::format("m{:04}.log", looked_at)}}));
    EXPECT_LT(heap_in_use() - std::min(before, heap_in_use()), ArchiveIndex::MAX_KEPT_PREFIX_BYTES + (std::size_t{32} << 20));
}

}  // namespace
}  // namespace zorvik
