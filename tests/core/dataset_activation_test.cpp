/*
 * Checks the rules applied when a data set is opened: how many logs an archive holds, what the
 * status line says while loading and afterwards, which header row counts, which message explains
 * that a header row cannot be chosen, and what metadata a table from the history gets. The tests
 * share no state and mostly run through tables of cases. The archive test alone creates files, in
 * a temporary folder, with make_zip building real archives through libzip.
 */
#include "core/view/dataset_activation.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "support/test_support.hpp"

namespace zorvik {
namespace {

// An archive with these entry names ("…/" is a folder).
void make_zip(const std::filesystem::path& path, const std::vector<std::string>& names) {
    int code = 0;
    // Truncation makes the archive hold exactly the given names, even if a file already exists at
    // the path.
    zip_t* za = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    // A fatal assertion ends this helper but not the calling test, which goes on to its own check.
    ASSERT_NE(za, nullptr);
    // Static because libzip does not copy the buffer and reads it when the archive is closed; the
    // data must live until then.
    static const char bytes[] = "x";
    for (const auto& name : names) {
        if (name.ends_with("/")) {
            ASSERT_GE(zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8), 0);
        } else {
            // The last argument 0 tells libzip not to free the bytes. After a successful
            // zip_file_add the archive owns the source, so it is not freed here.
            zip_source_t* src = zip_source_buffer(za, bytes, 1, 0);
            ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0);
        }
    }
    // The file is written at this point, so write errors show up here and not in the add calls.
    ASSERT_EQ(zip_close(za), 0);
}

TEST(CountZipLogMembers, LogAndTextMembersOfZipFiles) {
    testing::TempDir dir;
    struct Case {
        std::string file;
        std::vector<std::string> names;
        int count;
    };
    // In three.zip, a.log, b.TXT and c.log.txt count, while the folder logs/ and d.csv do not,
    // giving 3. Letter case is ignored in member names and in the archive's own extension, and
    // members in subfolders count too.
    const std::vector<Case> cases = {
        {"three.zip", {"a.log", "b.TXT", "c.log.txt", "logs/", "d.csv"}, 3},
        {"nested.zip", {"logs/", "logs/a.LOG", "logs/b.log"}, 2},
        {"one.zip", {"a.log", "readme.md"}, 1},
        {"UPPER.ZIP", {"a.log", "b.log"}, 2},
        {"none.zip", {"a.csv"}, 0},
        {"not_zip.log", {"a.log", "b.log"}, 0},  // an archive under another name is not asked
    };
    for (const auto& c : cases) {
        make_zip(dir / c.file, c.names);
        EXPECT_EQ(count_zip_log_members((dir / c.file).string()), c.count) << c.file;
    }
    // Begins with a zip signature but is no readable archive; like a missing file it counts as 0
    // instead of raising an error. The space after \x04 ends the hex escape, which would otherwise
    // take in the b of "broken".
    testing::write_file(dir / "corrupt.zip", "PK\x03\x04 broken");
    EXPECT_EQ(count_zip_log_members((dir / "corrupt.zip").string()), 0);
    EXPECT_EQ(count_zip_log_members((dir / "missing.zip").string()), 0);
}

TEST(LoadedStatus, Composition) {
    struct Case {
        LoadedStatus status;
        const char* lang;
        const char* text;
    };
    // Sets the two counts and leaves the other fields at their defaults, so each case below shows
    // what one added field changes.
    auto status = [](std::int64_t rows, std::int64_t cols) {
        LoadedStatus s;
        s.rows = rows;
        s.columns = cols;
        return s;
    };
    LoadedStatus csv = status(1234, 12);
    csv.header_row = 1;
    csv.format = "CSV";
    csv.stored = true;
    csv.history_table = "dataset_20240501_120000";
    // No header row is set, and the status line leaves that part out altogether.
    LoadedStatus hott = status(1234567, 40);
    hott.format = "GRAUPNER_HOTT_BIN";
    hott.stored = true;
    hott.history_table = "dataset_20240501_120001";
    LoadedStatus group = status(10, 5);
    group.format = "PowerBox_Telemetry";
    group.powerbox_source_count = 3;
    group.stored = true;
    group.history_table = "dataset_x";
    LoadedStatus single_powerbox = group;
    // The part about a PowerBox flight needs more than one source file; with 1 it disappears.
    single_powerbox.powerbox_source_count = 1;
    // Not marked as stored, which the text reports as loaded from the history.
    LoadedStatus reload = status(10, 5);
    reload.header_row = 4;
    LoadedStatus failed = status(10, 5);
    failed.stored = true;
    // An error takes the place of the table name at the end of the line.
    failed.store_error = "disk full";
    const std::vector<Case> cases = {
        {csv, "de", "Geladen: 1,234 Zeilen | 12 Spalten | Kopfzeile: 1 | SQLite-Tabelle: dataset_20240501_120000"},
        {csv, "en", "Loaded: 1,234 rows | 12 columns | Header row: 1 | SQLite table: dataset_20240501_120000"},
        {hott, "de", "Geladen: 1,234,567 Zeilen | 40 Spalten | SQLite-Tabelle: dataset_20240501_120001"},
        {group, "en", "Loaded: 10 rows | 5 columns | PowerBox flight: 3 files | SQLite table: dataset_x"},
        {single_powerbox, "en", "Loaded: 10 rows | 5 columns | SQLite table: dataset_x"},
        {reload, "de", "Geladen: 10 Zeilen | 5 Spalten | Kopfzeile: 4 | Aus Historie geladen"},
        {failed, "en", "Loaded: 10 rows | 5 columns | Not saved to history: disk full"},
        {reload, "es", "Cargado: 10 filas | 5 columnas | Fila de encabezado: 4 | Cargado desde el historial"},
    };
    for (const auto& c : cases) EXPECT_EQ(loaded_status_text(c.status, c.lang), c.text);

    // More than one log in the archive selects the ZIP text, which omits the header row. Counts of
    // 1 and 0 both give the ordinary loading text.
    EXPECT_EQ(loading_status_text(3, 1, "de"), "ZIP erkannt: 3 Logdatei(en) werden gemeinsam geladen...");
    EXPECT_EQ(loading_status_text(1, 1, "de"), "Datei wird geladen... | Kopfzeile: 1");
    EXPECT_EQ(loading_status_text(0, 5, "en"), "Loading file... | Header row: 5");
}

TEST(HeaderRowFromMeta, AtLeastOne) {
    ImportMeta meta;
    EXPECT_EQ(header_row_from_meta(meta), 1);
    // Zero and negative rows are raised to 1, since header rows count from 1; 7 passes unchanged.
    for (const auto& [given, taken] : std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {-2, 1}, {1, 1}, {7, 7}}) {
        meta.header_row = given;
        EXPECT_EQ(header_row_from_meta(meta), taken) << given;
    }
}

TEST(HeaderRowUnsupported, FormatWordThenZipEditionThenGeneral) {
    struct Case {
        std::string format, file, system;
        std::string_view key;
    };
    // A known word in the format wins over the system: GRAUPNER_HOTT_BIN with system jeti still
    // gives the graupner key. The system decides for a zip with no format, where an unknown one
    // falls to the powerbox key. ZLOG in a plain text file matches neither rule and gets the
    // general key.
    const std::vector<Case> cases = {
        {"Ethos_CSV", "a.csv", "hott", "header_row_unsupported_ethos"},
        {"EdgeTX_CSV", "a.csv", "hott", "header_row_unsupported_edgetx"},
        {"powerbox_tele", "a.log", "hott", "header_row_unsupported_powerbox"},
        {"JETI_LOG", "a.log", "hott", "header_row_unsupported_jeti"},
        {"GRAUPNER_HOTT_BIN", "a.bin", "jeti", "header_row_unsupported_graupner"},
        {"HoTT_Text", "a.txt", "jeti", "header_row_unsupported_graupner"},
        {"", "logs.ZIP", "HoTT", "header_row_unsupported_hott"},
        {"", "logs.zip", "ethos", "header_row_unsupported_ethos"},
        {"", "logs.zip", "edgetx", "header_row_unsupported_edgetx"},
        {"", "logs.zip", "jeti", "header_row_unsupported_jeti"},
        {"", "logs.zip", "powerbox", "header_row_unsupported_powerbox"},
        {"", "logs.zip", "other", "header_row_unsupported_powerbox"},
        {"ZLOG", "plot.txt", "hott", "header_row_unsupported"},
    };
    for (const auto& c : cases) EXPECT_EQ(header_row_unsupported_key(c.format, c.file, c.system), c.key) << c.format;
}

TEST(HistoryImportMeta, FormatFromTheStoreElseTheLastExtensionElseHistory) {
    struct Case {
        const char* stored;
        const char* path;
        const char* lang;
        const char* format;
    };
    // A stored format is taken as it is. Otherwise the last extension is used in capitals, and a
    // path without one, or ending in a bare dot, gives the word for history in the chosen
    // language.
    const std::vector<Case> cases = {
        {"GRAUPNER_HOTT_BIN", "/logs/a.bin", "de", "GRAUPNER_HOTT_BIN"},
        {"", "/logs/a.csv", "de", "CSV"},
        {"", "/logs/a.log.txt", "de", "TXT"},
        {"", "/logs/noext", "de", "Historie"},
        {"", "", "en", "History"},
        {"", "/logs/a.", "es", "Historial"},
    };
    for (const auto& c : cases) EXPECT_EQ(history_import_meta(c.stored, c.path, "t", "", c.lang).format, c.format) << c.path;
    // An empty fourth argument leaves the import time as a dash. No import options are set for a
    // table that comes from the history.
    const ImportMeta meta = history_import_meta("", "/x.csv", "data_1", "", "de");
    EXPECT_EQ(meta.separator, "-");
    EXPECT_EQ(meta.info["imported_at"], "-");
    EXPECT_EQ(meta.info["dataset_table"], "data_1");
    EXPECT_FALSE(meta.import_options);
}

}  // namespace
}  // namespace zorvik
