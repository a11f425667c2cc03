// How the front door reads what it is handed: regular files only, nothing too large to hold, and
// an archive listed once per load with no more of its members inflated than recognition needs.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/atomic_file.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "hott_fixtures.hpp"
#include "importers/import_manager.hpp"
#include "importers/import_source.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using testing::HottBinBuilder;

using testing::failure_of;

// The fixed start of a message, before its first placeholder.
std::string prefix_of(const std::string& key) {
    const std::string text = tr_text(key);
    return text.substr(0, text.find('{'));
}

// A binary log of `packets` receiver and vario packets.
std::string hott_bin(int packets) {
    HottBinBuilder b;
    for (int i = 0; i < packets; ++i) b.receiver(90 + i % 10, 50, 45, 48).vario(100 + i % 50);
    return b.bytes();
}

class FileReadingTest : public ::testing::Test {
protected:
    void SetUp() override { set_current_language("de"); }
    void TearDown() override { set_current_language("de"); }
    testing::TempDir dir_;
    const DataFileLoader loader_;
};

TEST_F(FileReadingTest, LogNameRuleIsOneRule) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a.log", true}, {"dir/A.TXT", true}, {"x.Zip", true}, {"f.log.txt", true}, {"F.LOG.TXT", true},
        {".log", false}, {"a.csv", false},    {"a.bin", false}, {"log", false},         {"a.log.csv", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(has_log_file_name(name), expected) << name;
}

TEST_F(FileReadingTest, PipesDevicesAndFoldersAreRefusedAtOnceWithTheReadErrorOfTheirRoad) {
    struct Case {
        std::string name;
        enum { Pipe, Folder, Device } kind;
        std::string road;
        std::string log_system = "other";
    };
    const std::vector<Case> cases = {
        {"pipe.log", Case::Pipe, "err_log_read"},         {"pipe.bin", Case::Pipe, "err_log_read"},
        {"pipe.zip", Case::Pipe, "err_log_read"},         {"pipe.txt", Case::Pipe, "err_log_read", "powerbox"},
        {"pipe.csv", Case::Pipe, "err_csv_read"},         {"folder.csv", Case::Folder, "err_csv_read"},
        {"folder.log", Case::Folder, "err_log_read"},     {"zero.csv", Case::Device, "err_csv_read"},
        {"zero.log.txt", Case::Device, "err_log_read", "jeti"}, {"pipe.xls", Case::Pipe, "err_excel_read"},
        {"pipe.xlsx", Case::Pipe, "err_excel_read"},
    };
    for (const Case& c : cases) {
        const fs::path path = dir_ / c.name;
        if (c.kind == Case::Pipe) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }
        if (c.kind == Case::Folder) fs::create_directory(path);
        if (c.kind == Case::Device) fs::create_symlink("/dev/zero", path);
        const std::string reason = c.kind == Case::Folder ? "ist ein Ordner" : "keine gewöhnliche Datei";
        const std::string message = failure_of([&] { loader_.load_file(path.string(), 1, std::nullopt, c.log_system); });
        EXPECT_TRUE(message.starts_with(prefix_of(c.road))) << c.name << ": " << message;
        EXPECT_NE(message.find(reason), std::string::npos) << c.name << ": " << message;
    }
}

TEST_F(FileReadingTest, FilesOverTwoGibibytesAreRefusedBeforeReading) {
    set_current_language("en");
    for (const std::string name : {"huge.csv", "huge.log", "huge.zip", "huge.xlsx"}) {
        const fs::path path = dir_ / name;
        testing::write_file(path, "");
        fs::resize_file(path, MAX_READ_FILE_BYTES + 1);  // sparse: costs no disk
        const std::string message = failure_of([&] { loader_.load_file(path.string()); });
        EXPECT_NE(message.find("is too large (2.0 GiB); files over 2 GiB are not read"), std::string::npos)
            << name << ": " << message;
        EXPECT_THROW(read_file_bytes(path), FileReadError);
    }
    // Exactly the limit is still a file that may be read; its start is enough for recognition.
    const fs::path edge = dir_ / "edge.log";
    testing::write_file(edge, "");
    fs::resize_file(edge, MAX_READ_FILE_BYTES);
    bool whole = true;
    EXPECT_EQ(read_file_prefix(edge, 10, &whole), std::string(10, '\0'));
    EXPECT_FALSE(whole);
}

TEST_F(FileReadingTest, HostileArchiveIsRefusedWithoutInflatingItsMembers) {
    // Blanks compress a thousandfold: members far larger than anything recognition may inflate.
    const std::string blanks(std::size_t{2} << 20, ' ');
    const fs::path path = dir_ / "blanks.zip";
    testing::write_zip(path, {{"a.log", blanks}, {"b.txt", blanks}, {"c.csv", blanks}, {"d.bin", blanks}});
    // Each member's start, read once for every importer (one byte more shows that it goes on).
    const std::uint64_t bound = 4 * (ImportSource::PREFIX_BYTES + 1);

    for (const std::string system : {"other", "powerbox", "hott", "jeti", "ethos", "edgetx"}) {
        ImportSource source(path.string());
        const BaseImporter* importer = loader_._find_importer(source, system);
        if (system == "powerbox") {
            // Taken by its name alone; its load refuses on the members' starts.
            ASSERT_NE(importer, nullptr);
            EXPECT_EQ(importer->system_key(), "powerbox");
            EXPECT_EQ(failure_of([&] { importer->load_source(source); }), tr_text("err_log_not_supported"));
        } else {
            EXPECT_EQ(importer, nullptr) << system;
        }
        EXPECT_LE(source.archive().bytes_inflated(), bound) << system;
        const std::string refusal = failure_of([&] { loader_.load_file(path.string(), 1, std::nullopt, system); });
        if (system == "powerbox") {
            EXPECT_EQ(refusal, tr_text("err_log_not_supported"));
        } else {
            EXPECT_TRUE(refusal.starts_with(tr_text("err_log_not_supported_system", {{"system", ""}}).substr(0, 40)))
                << system << ": " << refusal;
        }
    }
}

TEST_F(FileReadingTest, ArchiveOfTooManyMembersIsRefusedWithItsReason) {
    std::vector<std::pair<std::string, std::string>> members;
    for (std::size_t i = 0; i <= ArchiveIndex::MAX_MEMBERS; ++i) members.emplace_back("m" + std::to_string(i) + ".csv", "a,b\n1,2\n");
    const fs::path path = dir_ / "many.zip";
    testing::write_zip(path, members);
    const std::string reason =
        tr_text("err_zip_too_many_members", {{"limit", static_cast<std::int64_t>(ArchiveIndex::MAX_MEMBERS)}});
    for (const std::string system : {"other", "powerbox", "hott", "jeti", "ethos", "edgetx"}) {
        const std::string failure = failure_of([&] { loader_.load_file(path.string(), 1, std::nullopt, system); });
        EXPECT_TRUE(failure.starts_with(prefix_of("err_log_read"))) << system << ": " << failure;
        EXPECT_NE(failure.find(reason), std::string::npos) << system << ": " << failure;
    }
}

TEST_F(FileReadingTest, ArchiveMemberLoadsAsTheBareFileAndIsInflatedOnce) {
    // Larger than the start recognition reads, so a load from that start alone would lose rows.
    const std::string bytes = hott_bin(2000);
    ASSERT_GT(bytes.size(), ImportSource::PREFIX_BYTES);
    const fs::path bare = dir_ / "flight.bin";
    const fs::path packed = dir_ / "flight.zip";
    testing::write_file(bare, bytes);
    testing::write_zip(packed, {{"readme.md", "notes"}, {"flight.bin", bytes}});

    const auto [bare_table, bare_meta] = loader_.load_file(bare.string());
    ImportSource source(packed.string());
    const BaseImporter* importer = loader_._find_importer(source);
    ASSERT_NE(importer, nullptr);
    EXPECT_EQ(importer->system_key(), "graupner_hott");
    const ImportResult packed_result = importer->load_source(source);
    EXPECT_EQ(packed_result.dataframe.num_rows(), bare_table.num_rows());
    EXPECT_EQ(packed_result.dataframe.column_names(), bare_table.column_names());
    EXPECT_EQ(packed_result.meta.info.at("source_name"), bare_meta.info.at("source_name"));
    // Every importer saw the members' starts; only the chosen member was inflated in full, once.
    EXPECT_LE(source.archive().bytes_inflated(), bytes.size() + 2 * ImportSource::PREFIX_BYTES);
}

}  // namespace
}  // namespace zorvik
