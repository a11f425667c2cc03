/*
 * Checks a settings store against real files in temporary folders: each store is built from a path
 * and usually a set of defaults, then its values and the bytes on disk are compared. Loading must
 * leave the file untouched, setting a value must rewrite it as a whole, and a failed write must
 * not lose the value in memory. The last test covers how an import record derives its name from
 * its source paths.
 */
#include "core/app_settings.hpp"

#include <gtest/gtest.h>

#include "core/data_model.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
using Json = AppSettings::Json;

struct FileCase {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    // Expected "log_system" after loading. The type is not checked: null or 5 from the file
    // replaces the default, while text that does not parse to an object keeps "hott".
    Json expected;
};

TEST(AppSettings, LoadingKeepsOnlyKnownKeysAndLeavesTheFileAlone) {
    const Json hott = "hott";
    const std::vector<FileCase> cases = {
        {"missing", std::nullopt, hott},
        {"empty", "", hott},
        {"list", "[]", hott},
        {"broken", "{\"log_system\": ", hott},
        {"null", "{\"log_system\": null}", nullptr},
        {"jeti", "{\"log_system\": \"jeti\"}", "jeti"},
        {"extra key", "{\"log_system\": \"other\", \"language\": \"en\"}", "other"},
        {"number", "{\"log_system\": 5}", 5},
        {"bom", "\xEF\xBB\xBF{\"log_system\": \"other\"}", "other"},
        {"not utf-8", "{\"log_system\": \"\xFF\"}", hott},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "settings.json";
        if (c.content) write_file(path, *c.content);
        AppSettings settings(path, Json{{"log_system", "hott"}});
        EXPECT_EQ(settings.get("log_system"), c.expected);
        // "language" is not among the defaults, so the "en" in the file is dropped and the
        // fallback comes back.
        EXPECT_EQ(settings.get("language", "de"), "de");
        EXPECT_EQ(settings.data().size(), 1u);
        if (c.content)
            EXPECT_EQ(read_file(path), *c.content);
        else
            EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(AppSettings, SetWritesTheWholeStoreAtOnce) {
    TempDir dir;
    const auto path = dir / "nested" / "folder" / "settings.json";
    write_file(dir / "placeholder", "");
    AppSettings settings(path, Json{{"log_system", "hott"}});  // creates the folders
    EXPECT_TRUE(std::filesystem::is_directory(path.parent_path()));
    // Without defaults passed in, the built-in value applies.
    EXPECT_EQ(AppSettings(dir / "x.json").get("log_system"), "powerbox");

    settings.set("log_system", "other");
    EXPECT_EQ(read_file(path), "{\n  \"log_system\": \"other\"\n}");
    settings.set("log_system", "Höhe");
    EXPECT_EQ(read_file(path), "{\n  \"log_system\": \"Höhe\"\n}");
    EXPECT_EQ(AppSettings(path, Json{{"log_system", "hott"}}).get("log_system"), "Höhe");
}

TEST(AppSettings, AFailedWriteIsIgnoredAndTheValueStaysSet) {
    TempDir dir;
    const auto path = dir / "settings.json";
    AppSettings settings(path);
    std::filesystem::create_directory(path);  // the file cannot be written any more
    // Content in the folder also keeps it from being removed like an empty one.
    write_file(path / "keep", "x");
    EXPECT_NO_THROW(settings.set("log_system", "other"));
    EXPECT_EQ(settings.get("log_system"), "other");
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

// Unlike a failed write, a folder that cannot be created is reported from the constructor.
TEST(AppSettings, FolderThatCannotBeMadeFails) {
    TempDir dir;
    write_file(dir / "file", "");
    EXPECT_THROW(AppSettings(dir / "file" / "settings.json"), std::filesystem::filesystem_error);
}

TEST(ImportResult, SourceName) {
    ImportResult r;
    EXPECT_EQ(r.source_name(), "");
    EXPECT_EQ(r.primary_source_path(), "");
    r.source_paths = {"/some/folder/flight.log", "/other.log"};
    EXPECT_EQ(r.source_name(), "flight.log");
    EXPECT_EQ(r.primary_source_path(), "/some/folder/flight.log");
    EXPECT_TRUE(r.is_multi_source());
    // A display name wins over the first path's file name.
    r.display_name = "Group (2 files)";
    EXPECT_EQ(r.source_name(), "Group (2 files)");
    ImportResult fresh;
    EXPECT_TRUE(fresh.source_paths.empty());  // every record has its own list
}

}  // namespace
}  // namespace zorvik
