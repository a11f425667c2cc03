/*
 * Pins down what an importer inherits from BaseImporter: the path helpers, the building of import
 * and preview results, and the default operations. FakeImporter supplies the key and name that the
 * builders must write, while MinimalImporter answers with the defaults and records its loads.
 * Metadata from a loader passes through build_import_result, which fills its gaps and labels the
 * result itself. The last test sends such a result on to import_summary_json and checks the JSON
 * that comes out.
 */
#include "importers/base_importer.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "fake_importer.hpp"
#include "importers/import_summary.hpp"
#include "importers/standard_columns.hpp"

namespace zorvik {
namespace {

using testing::FakeImporter;
using Strings = std::vector<std::string>;

// Only the two abstract operations: everything else is the interface's default.
class MinimalImporter : public BaseImporter {
public:
    bool can_handle(const std::string&, const std::string&) const override { return true; }
    ImportResult load_file(const std::string& path, std::int64_t header_row,
                           const std::optional<ImportOptions>&) const override {
        // Path and header row are joined into one text, so a test can see which files the default
        // load_files passed on and with which row.
        loaded.push_back(path + " " + std::to_string(header_row));
        ImportMeta meta;
        meta.format = "TEST";
        // Building the result here fills the metadata with this single path, which later tells the
        // loader's own keys apart from the labels load_files adds.
        return build_import_result(FakeImporter::one_row_table(), meta, {path});
    }
    // Mutable because load_file is const and still has to record its calls.
    mutable Strings loaded;
};

TEST(PathTexts, NormalFormAndFileName) {
    // "a/./b/../c/" loses the dot, then "b" together with its "..", then the closing slash, which
    // leaves "a/c". A lone "/" must survive that last step, and a leading blank counts as part of
    // the name.
    const std::vector<std::pair<std::string, std::string>> normal = {
        {"a/./b/../c/", "a/c"}, {"/x//y", "/x/y"}, {"/", "/"}, {"./log.csv", "log.csv"}, {" a.csv", " a.csv"},
    };
    for (const auto& [in, out] : normal) EXPECT_EQ(normal_path_text(in), out) << in;
    EXPECT_EQ(path_file_name("dir/log.csv"), "log.csv");
    EXPECT_EQ(path_file_name("dir/sub/"), "sub");
    EXPECT_EQ(path_file_name(""), "");
    // Empty and blank entries drop out; the others are normalised and keep their order.
    EXPECT_EQ(normal_source_paths({"", "a//b.log", "  ", "c/../d.log"}), (Strings{"a/b.log", "d.log"}));
}

TEST(BaseImporter, ImportResultFillsOnlyMissingKeys) {
    const FakeImporter importer("fake", "Fake Importer");
    struct Case {
        const char* what;
        ImportMeta meta;
        Strings paths;
        std::string display_name;
        Strings meta_paths;
        std::optional<std::string> meta_display;
        Strings result_paths;
        std::string result_display;
    };
    ImportMeta preset;
    preset.importer_key = "loader_key";
    preset.importer_name = "Loader";
    preset.source_paths = {"kept.log"};
    preset.display_name = "";  // set, though empty: stays
    // The display name is the given one, else the file name of the first path that is not blank,
    // else it stays unset in the metadata and empty in the result.
    std::vector<Case> cases = {
        {"nothing set", {}, {"dir/./a.csv", " ", ""}, "", {"dir/a.csv"}, "a.csv", {"dir/a.csv"}, "a.csv"},
        {"given name wins", {}, {"dir/a.csv"}, "Flight 1", {"dir/a.csv"}, "Flight 1", {"dir/a.csv"}, "Flight 1"},
        {"name without paths", {}, {}, "Flight 1", {}, "Flight 1", {}, "Flight 1"},
        {"neither", {}, {"", "  "}, "", {}, std::nullopt, {}, ""},
        {"loader keys stay", preset, {"x/b.log"}, "", {"kept.log"}, "", {"x/b.log"}, "b.log"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool preset_keys = c.meta.importer_key == "loader_key";
        const ImportResult r = importer.build_import_result(FakeImporter::one_row_table(), c.meta, c.paths, c.display_name);
        EXPECT_EQ(r.meta.importer_key, preset_keys ? "loader_key" : "fake");
        EXPECT_EQ(r.meta.importer_name, preset_keys ? "Loader" : "Fake Importer");
        EXPECT_EQ(r.meta.source_paths, c.meta_paths);
        // Both sides are optionals, so an unset name and a set but empty one count as different.
        EXPECT_EQ(r.meta.display_name, c.meta_display);
        // The result's own fields always describe this importer and these paths.
        EXPECT_EQ(r.importer_key, "fake");
        EXPECT_EQ(r.importer_name, "Fake Importer");
        EXPECT_EQ(r.source_paths, c.result_paths);
        EXPECT_EQ(r.display_name, c.result_display);
        EXPECT_EQ(r.source_name(), c.result_display);
        EXPECT_EQ(r.dataframe.num_rows(), 1u);
    }
}

TEST(BaseImporter, PreviewResultNamesThePreviewedPath) {
    const FakeImporter importer("fake", "Fake Importer");
    const PreviewResult with_path = importer.build_preview_result(FakeImporter::one_row_table(), {}, "a.csv");
    EXPECT_EQ(with_path.meta.importer_key, "fake");
    EXPECT_EQ(with_path.meta.importer_name, "Fake Importer");
    EXPECT_EQ(with_path.meta.source_path, "a.csv");
    // Unlike an import result, a preview records its path in source_path alone and leaves the list
    // of paths and the display name unset.
    EXPECT_TRUE(with_path.meta.source_paths.empty());
    EXPECT_FALSE(with_path.meta.display_name.has_value());
    EXPECT_EQ(with_path.source_path, "a.csv");

    ImportMeta preset;
    preset.importer_key = "csv_loader";
    preset.source_path = "original.csv";
    const PreviewResult kept = importer.build_preview_result(Table{}, preset, "a.csv");
    EXPECT_EQ(kept.meta.importer_key, "csv_loader");
    EXPECT_EQ(kept.meta.source_path, "original.csv");
    // The preview's own key names the importer that built it, even where the metadata keeps the
    // loader's key.
    EXPECT_EQ(kept.importer_key, "fake");

    // Without a path argument the field stays unset instead of becoming an empty text.
    EXPECT_FALSE(importer.build_preview_result(Table{}).meta.source_path.has_value());
}

TEST(BaseImporter, DefaultOperations) {
    const MinimalImporter importer;
    EXPECT_EQ(importer.system_key(), "base");
    EXPECT_EQ(importer.display_name(), "Base Importer");
    EXPECT_FALSE(importer.supports_preview("a.csv"));
    EXPECT_FALSE(importer.supports_header_row_selection("a.csv"));
    EXPECT_FALSE(importer.can_load_multiple({"a.log", "b.log"}));
    try {
        importer.preview_file("a.csv");
        // FAIL returns from the test, so a missing exception ends it here and the later checks do
        // not run.
        FAIL();
    } catch (const ZorvikError& e) {
        // The message carries the default display name, so a change to that name changes this text
        // too.
        EXPECT_STREQ(e.what(), "Preview wird von Base Importer nicht unterstützt");
    }
    try {
        importer.load_files({});
        FAIL();
    } catch (const ZorvikError& e) {
        EXPECT_STREQ(e.what(), "Keine Dateien angegeben");
    }

    // The first file alone, labelled with every path; the loader's own keys stay.
    const ImportResult r = importer.load_files({"logs/a.log", "logs/b.log"}, 5);
    EXPECT_EQ(importer.loaded, Strings{"logs/a.log 5"});
    EXPECT_EQ(r.source_paths, (Strings{"logs/a.log", "logs/b.log"}));
    EXPECT_EQ(r.display_name, "a.log");
    // load_file had already filled this list with its one path, and filling in missing keys leaves
    // it alone, while the result's own list above names both files.
    EXPECT_EQ(r.meta.source_paths, Strings{"logs/a.log"});
    EXPECT_EQ(r.meta.format, "TEST");
}

TEST(ImportSummary, DescribesColumnsAndMetadata) {
    Table table;
    // NaN counts as missing in a float column, which gives two present values out of three.
    table.append("Time_s", Column::floats({0.0, 0.5, std::nan("")}));
    table.append(std::string(GPS_VALID), Column::optional_ints({1, std::nullopt, 0}));
    table.append("Mode", Column::optional_texts({"A", std::nullopt, std::nullopt}));
    ImportMeta meta;
    meta.format = "TEST LOG";
    // Two rows against the table's three, so the summary shows whether it measured raw_df or the
    // dataframe.
    meta.raw_df = std::make_shared<const Table>(table.slice(0, 2));
    // A flag holds either a text or a whole number, and the JSON must keep that difference.
    meta.gps_flags = GpsFlags{{"Lat", GpsFlag(std::string("decimal"))}, {"Lon", GpsFlag(std::int64_t{1})}};
    meta.header_row = 3;
    meta.info["source_name"] = "flight.log";
    const FakeImporter importer("fake", "Fake Importer");
    const auto json = import_summary_json(importer.build_import_result(table, meta, {"dir/flight.log"}));

    EXPECT_EQ(json["importer_key"], "fake");
    EXPECT_EQ(json["source_name"], "flight.log");
    EXPECT_EQ(json["rows"], 3);
    // ASSERT, because the lines below index into the array.
    ASSERT_EQ(json["columns"].size(), 3u);
    // Comparing the dumped text checks the order of the keys as well as their values.
    EXPECT_EQ(json["columns"][0].dump(), R"({"name":"Time_s","kind":"float64","non_missing":2})");
    EXPECT_EQ(json["columns"][1]["kind"], "Int64");
    EXPECT_EQ(json["columns"][2]["non_missing"], 1);
    const auto& m = json["meta"];
    EXPECT_EQ(m["raw_df"].dump(), R"({"rows":2,"columns":3})");
    EXPECT_EQ(m["gps_flags"].dump(), R"({"Lat":"decimal","Lon":1})");
    EXPECT_EQ(m["header_row"], 3);
    EXPECT_EQ(m["display_name"], "flight.log");
    // Entries of info appear directly among the metadata keys, not in an object of their own.
    EXPECT_EQ(m["source_name"], "flight.log");
    // Options that were not set are left out of the JSON, not written as null.
    EXPECT_FALSE(m.contains("import_options"));
}

}  // namespace
}  // namespace zorvik
