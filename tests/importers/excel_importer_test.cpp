/*
 * Workbooks are built in a temporary directory, or taken from the stored .xls sample, and read
 * back through ExcelLoader as full tables and as text previews. The tests compare cell values,
 * column names and metadata with what was written. Two tests enter through DataFileLoader instead,
 * which adds time and index columns and reports which importer was used. Damaged or reordered
 * workbooks are made by writing or editing the zip parts directly, since a regular writer would
 * not produce them. Failure messages are compared as text, so the fixture fixes the language
 * before each test.
 */
#include "importers/excel_importer.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/repository.hpp"
#include "core/time_utils.hpp"
#include "importers/generic_csv_importer.hpp"
#include "importers/import_manager.hpp"
#include "importers/workbook_fixtures.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

using testing::failure_of;

// Turns the column-wise table into rows. Columns form the outer loop, so each row receives its
// cells from left to right. A missing cell becomes "<missing>", which keeps it distinct from a
// cell holding empty text.
Rows rows_of(const Table& table) {
    Rows rows(table.num_rows());
    for (std::size_t c = 0; c < table.num_columns(); ++c)
        for (std::size_t r = 0; r < table.num_rows(); ++r)
            rows[r].emplace_back(table.column(c).text_at(r).value_or("<missing>"));
    return rows;
}

std::vector<double> numbers_of(const Column& column) { return column.to_doubles(); }

class ExcelTest : public ::testing::Test {
protected:
    // Expected messages below are English literals, so the language must be set before any loader
    // can fail.
    void SetUp() override { set_current_language("en"); }
    // The language is set through a free function and would outlive the test object, so it is put
    // back here even when a test has switched it.
    void TearDown() override { set_current_language("de"); }

    // A workbook of sheets of texts and numbers, written by libxlsxwriter.
    std::string book(const std::string& name, const std::vector<std::pair<std::string, Rows>>& sheets) {
        const auto path = dir_ / name;
        testing::TestWorkbook wb(path);
        for (const auto& [sheet, rows] : sheets) testing::write_rows(wb.sheet(sheet), rows);
        // libxlsxwriter assembles the file on closing, so the path must not be read before this
        // call.
        wb.close();
        return path.string();
    }

    // GoogleTest creates a new fixture object for each test, so files of different tests do not
    // share a directory object.
    TempDir dir_;
};

TEST_F(ExcelTest, EmptyFirstSheetLoadsTheSecondAndSheetOrderFollowsTheWorkbook) {
    const auto path = dir_ / "flight.xlsx";
    {
        testing::TestWorkbook wb(path);
        // Left without any cells, so the loader has to pass over it and take the second sheet.
        wb.sheet("Leer");
        lxw_worksheet* ws = wb.sheet("Daten");
        // The Start cells are left blank here because they are written as real date cells below,
        // at zero-based rows 1 and 2.
        testing::write_rows(ws, {{"Start", "Hoehe", "Name", "Anzahl"}, {"", "120.5", "Anna", "3"}, {"", "87.25", "", "12"}});
        // The day-first display format differs on purpose from the year-first text expected back,
        // showing that the result comes from the date value and not from its display form.
        lxw_format* datetime = wb.number_format("dd.mm.yyyy hh:mm:ss");
        lxw_datetime first = {2024, 5, 17, 14, 30, 5};
        lxw_datetime second = {2024, 5, 18, 9, 0, 0};
        testing::lxw_check(worksheet_write_datetime(ws, 1, 0, &first, datetime));
        testing::lxw_check(worksheet_write_datetime(ws, 2, 0, &second, datetime));
        wb.close();
    }
    auto [table, meta] = ExcelLoader::load_excel(path.string());
    EXPECT_EQ(meta.sheet_name, "Daten");
    EXPECT_EQ(meta.workbook_sheets, (std::vector<std::string>{"Leer", "Daten"}));
    EXPECT_EQ(meta.format, "XLSX");
    EXPECT_EQ(meta.encoding, "-");
    EXPECT_EQ(meta.separator, "-");
    // Rows are counted from 1 in the metadata: the header is row 1 and the data start at row 2.
    // The fallback of 0 in the next check makes an absent key fail.
    EXPECT_EQ(meta.header_row, 1);
    EXPECT_EQ(meta.info.value("data_start_row", 0), 2);
    EXPECT_EQ(meta.import_options, ImportOptions{});
    ASSERT_EQ(table.column_names(), (std::vector<std::string>{"Start", "Hoehe", "Name", "Anzahl"}));
    EXPECT_EQ(table.column("Start").text_at(0), "2024-05-17 14:30:05");
    EXPECT_EQ(table.column("Start").text_at(1), "2024-05-18 09:00:00");
    // A column with fractions such as 120.5 becomes float, while Anzahl with 3 and 12 stays
    // integer.
    EXPECT_TRUE(table.column("Hoehe").is_float());
    EXPECT_EQ(numbers_of(table.column("Hoehe")), (std::vector<double>{120.5, 87.25}));
    // The blank name in the second data row reads as empty text, not as a missing value.
    EXPECT_EQ(table.column("Name").text_at(1), "");
    EXPECT_TRUE(table.column("Anzahl").is_int());

    // The same parts with the workbook naming the second part first.
    testing::edit_zip_member(path, "xl/workbook.xml", [](std::string xml) {
        // Just the order of the two entries changes; each keeps its relationship id and so still
        // points to the same sheet part. A loader that ordered sheets by part number or by sheetId
        // would still report Leer first and fail below.
        return testing::replace_once(xml, R"(<sheet name="Leer" sheetId="1" r:id="rId1"/><sheet name="Daten" sheetId="2" r:id="rId2"/>)",
                                     R"(<sheet name="Daten" sheetId="2" r:id="rId2"/><sheet name="Leer" sheetId="1" r:id="rId1"/>)");
    });
    auto [reordered, reordered_meta] = ExcelLoader::load_excel(path.string());
    EXPECT_EQ(reordered_meta.workbook_sheets, (std::vector<std::string>{"Daten", "Leer"}));
    EXPECT_EQ(reordered_meta.sheet_name, "Daten");
    // Reordering the entries must not alter the data, so the whole table is compared with the
    // first load.
    EXPECT_EQ(reordered, table);
}

TEST_F(ExcelTest, HeaderRowBeyondOneSheetMovesOnToTheNext) {
    // Kurz has two rows and Lang five. Header row 4 lies outside Kurz, so the search goes on to
    // Lang, where row 4 holds Wert and Zeit and one data row remains.
    const std::string path = book("two.xlsx", {{"Kurz", {{"a", "b"}, {"1", "2"}}},
                                               {"Lang", {{"x"}, {"y"}, {"z"}, {"Wert", "Zeit"}, {"5", "6"}}}});
    auto [table, meta] = ExcelLoader::load_excel(path, 4);
    EXPECT_EQ(meta.sheet_name, "Lang");
    EXPECT_EQ(meta.header_row, 4);
    EXPECT_EQ(table.column_names(), (std::vector<std::string>{"Wert", "Zeit"}));
    EXPECT_EQ(table.num_rows(), 1u);

    // Row 9 lies beyond both sheets, so no candidate is left and the load fails with the message
    // about the header row.
    EXPECT_EQ(failure_of([&] { ExcelLoader::load_excel(path, 9); }),
              "Excel could not be loaded: The selected header row is outside the file.");
}

TEST_F(ExcelTest, OptionsWorkAsForDelimitedText) {
    // Sheet rows counted from 1: a title, a partly filled row, the header in row 3 and data in
    // rows 4 and 5. The first two are narrower than the rest, which the last case relies on.
    const std::string path = book("options.xlsx", {{"S",
                                                    {{"title"},
                                                     {"skip", "x"},
                                                     {"id", "A", "B", "C"},
                                                     {"1", "10", "20", "30"},
                                                     {"2", "11", "21", "31"}}}});
    // One load with its expected outcome; what is printed when a check fails, to tell the cases
    // apart.
    struct Case {
        const char* what;
        std::int64_t header_row;
        ImportOptions options;
        std::vector<std::string> names;
        Rows rows;
    };
    const auto opts = [](std::int64_t start, bool first, bool last) {
        ImportOptions o;
        o.data_start_row = start;
        o.ignore_first_col = first;
        o.ignore_last_col = last;
        return o;
    };
    // If this filter applied, a row beginning with 2 would not match it, so both rows coming back
    // shows that it is ignored for workbooks.
    ImportOptions prefix;
    prefix.keep_prefix = "1";
    // With the header in row 3, a requested start of 2 is raised to row 4 and both data rows
    // remain, while a start of 5 leaves the last row alone. In the final case the header row holds
    // just title, so columns two to four are named by their position counted from 1, as in
    // Unnamed: 2.
    const std::vector<Case> cases = {
        {"data never start before the row after the header", 3, opts(2, false, false), {"id", "A", "B", "C"},
         {{"1", "10", "20", "30"}, {"2", "11", "21", "31"}}},
        {"a later data start", 3, opts(5, false, false), {"id", "A", "B", "C"}, {{"2", "11", "21", "31"}}},
        {"first column dropped", 3, opts(2, true, false), {"A", "B", "C"}, {{"10", "20", "30"}, {"11", "21", "31"}}},
        {"last column dropped", 3, opts(2, false, true), {"id", "A", "B"}, {{"1", "10", "20"}, {"2", "11", "21"}}},
        {"both dropped", 3, opts(2, true, true), {"A", "B"}, {{"10", "20"}, {"11", "21"}}},
        {"prefix filters do not apply", 3, prefix, {"id", "A", "B", "C"},
         {{"1", "10", "20", "30"}, {"2", "11", "21", "31"}}},
        {"a short header row", 1, opts(4, false, false), {"title", "Unnamed: 2", "Unnamed: 3", "Unnamed: 4"},
         {{"1", "10", "20", "30"}, {"2", "11", "21", "31"}}},
    };
    for (const Case& c : cases) {
        auto [table, meta] = ExcelLoader::load_excel(path, c.header_row, c.options);
        EXPECT_EQ(table.column_names(), c.names) << c.what;
        // Cells are rebuilt from their numeric values, so the comparison also shows that the
        // columns were read as numbers; 10.0 formats as 10 and matches the expected text.
        Rows rows(table.num_rows());
        for (std::size_t col = 0; col < table.num_columns(); ++col) {
            const std::vector<double> values = numbers_of(table.column(col));
            for (std::size_t r = 0; r < values.size(); ++r) rows[r].push_back(fmt::format("{}", values[r]));
        }
        EXPECT_EQ(rows, c.rows) << c.what;
        // The metadata holds the options in the resolved form that the CSV loader produces, not as
        // they were passed in.
        EXPECT_EQ(meta.import_options, CSVLoader::_resolved_import_options(c.options)) << c.what;
    }
}

TEST_F(ExcelTest, PreviewShowsTheFirstSheetWithCellsAsTexts) {
    const std::string path = book("preview.xlsx", {{"Leer", {}}, {"Daten", {{"id", "A", "B"}, {"1", "2.5", "x"}, {"2", "3", "y"}}}});
    // The row limit counts the header line too: a limit of 2 returns the id line and one data line
    // out of three. Cells stay as texts, so 2.5 is compared as a string.
    auto [grid, meta] = ExcelLoader::preview_excel(path, 2);
    EXPECT_EQ(rows_of(grid), (Rows{{"id", "A", "B"}, {"1", "2.5", "x"}}));
    EXPECT_EQ(meta.sheet_name, "Daten");
    EXPECT_EQ(meta.workbook_sheets, (std::vector<std::string>{"Leer", "Daten"}));
    EXPECT_EQ(meta.header_row, 1);
    EXPECT_EQ(meta.format, "XLSX");

    ImportOptions drop;
    drop.ignore_first_col = true;
    drop.ignore_last_col = true;
    // A limit of 0 still yields one row. Dropping the first and last of three columns leaves A,
    // whose name is its zero-based position 1 in the sheet, not 0 as it would be if the remaining
    // columns were renumbered.
    auto [narrow, narrow_meta] = ExcelLoader::preview_excel(path, 0, drop);
    EXPECT_EQ(rows_of(narrow), (Rows{{"A"}}));
    EXPECT_EQ(narrow.column_names(), std::vector<std::string>{"1"});  // named by the position in the sheet
    EXPECT_EQ(narrow_meta.import_options, CSVLoader::_resolved_import_options(drop));
}

TEST_F(ExcelTest, FailuresCarryTheTranslatedMessages) {
    const auto garbage = dir_ / "broken.xlsx";
    testing::write_file(garbage, "not a workbook");
    const auto old_format = dir_ / "broken.xls";
    testing::write_file(old_format, "not a workbook either");
    const std::string empty = book("empty.xlsx", {{"A", {}}, {"B", {}}});

    // A damaged first sheet hides nothing behind it; when every sheet is damaged, the last failure tells.
    const auto damaged = dir_ / "damaged.xlsx";
    // Rows in a sheet are numbered from 1, so a row numbered 0 makes this part invalid although it
    // is well-formed XML.
    const std::string bad_sheet = testing::worksheet("<sheetData><row r=\"0\"/></sheetData>");
    // The rows and cells carry no references, so their positions follow from their order: ok is
    // the header and 1 the value below it.
    const std::string good_sheet = testing::worksheet(
        R"(<sheetData><row><c t="inlineStr"><is><t>ok</t></is></c></row><row><c><v>1</v></c></row></sheetData>)");
    testing::write_zip(damaged, testing::workbook_parts({{"Bad", "worksheets/sheet1.xml", bad_sheet},
                                                         {"Good", "worksheets/sheet2.xml", good_sheet}}));
    const auto all_damaged = dir_ / "all_damaged.xlsx";
    // The damaged sheet is the sole one here, so there is nothing to fall back on and its own
    // error has to surface.
    testing::write_zip(all_damaged, testing::workbook_parts({{"Bad", "worksheets/sheet1.xml", bad_sheet}}));

    EXPECT_EQ(ExcelLoader::load_excel(damaged.string()).second.sheet_name, "Good");
    EXPECT_EQ(ExcelLoader::preview_excel(damaged.string()).second.sheet_name, "Good");

    struct Case {
        std::string what;
        std::function<void()> action;
        // Just the beginning is compared, because the rest may come from the underlying library or
        // contain a path.
        std::string message_start;
    };
    // Three outcomes are kept apart: a file that cannot be opened, a readable workbook whose
    // sheets are all empty, and one whose sheets all fail to parse. The last names the part and
    // the bad value. Load and preview word each of them differently. The FreeXL prefix shows that
    // the .xls extension leads to that reader.
    const std::vector<Case> cases = {
        {"load, no archive", [&] { ExcelLoader::load_excel(garbage.string()); }, "Excel file could not be read: "},
        {"preview, no archive", [&] { ExcelLoader::preview_excel(garbage.string()); },
         "Excel preview could not be read: "},
        {"load, no compound document", [&] { ExcelLoader::load_excel(old_format.string()); },
         "Excel file could not be read: FreeXL: "},
        {"load, missing file", [&] { ExcelLoader::load_excel((dir_ / "gone.xlsx").string()); },
         "Excel file could not be read: "},
        {"load, only empty sheets", [&] { ExcelLoader::load_excel(empty); },
         "No usable worksheet was found in the Excel file."},
        {"preview, only empty sheets", [&] { ExcelLoader::preview_excel(empty); },
         "No usable worksheet was found for the preview."},
        {"load, every sheet damaged", [&] { ExcelLoader::load_excel(all_damaged.string()); },
         "Excel could not be loaded: xl/worksheets/sheet1.xml: row number '0' is not valid"},
        {"preview, every sheet damaged", [&] { ExcelLoader::preview_excel(all_damaged.string()); },
         "Excel preview could not be read: xl/worksheets/sheet1.xml: row number '0' is not valid"},
    };
    // The action runs a second time when a check fails, to print the message that was actually
    // received.
    for (const Case& c : cases) EXPECT_TRUE(failure_of(c.action).starts_with(c.message_start)) << c.what << ": " << failure_of(c.action);

    // The prefix is translated when the failure occurs, so switching the language changes the
    // message for the same file.
    set_current_language("de");
    EXPECT_TRUE(failure_of([&] { ExcelLoader::load_excel(garbage.string()); })
                    .starts_with("Excel-Datei konnte nicht gelesen werden: "));
}

TEST_F(ExcelTest, XlsReadsLikeTheSameWorkbookAsXlsx) {
    // tests/data/workbook_sample.xls was converted by LibreOffice from exactly this workbook.
    const auto xlsx = dir_ / "sample.xlsx";
    {
        testing::TestWorkbook wb(xlsx);
        lxw_worksheet* ws = wb.sheet("Flüge");
        // The first three columns are blank placeholders, filled with date and time cells below.
        testing::write_rows(ws, {{"Start", "Tag", "Dauer", "Höhe (m)", "Pilot", "Anzahl"},
                                 {"", "", "", "120.5", "Anna", "3"},
                                 {"", "", "", "87.25", "Jörg", "12"}});
        lxw_format* dt = wb.number_format("yyyy-mm-dd hh:mm:ss");
        lxw_format* d = wb.number_format("yyyy-mm-dd");
        lxw_format* t = wb.number_format("hh:mm:ss");
        // Indexed by column, then by row: full timestamps, dates at midnight, and durations. A
        // zero year, month and day make a pure time value, so 12 minutes 30 seconds is stored as
        // 750/86400 of a day.
        lxw_datetime values[3][2] = {{{2024, 5, 17, 14, 30, 5}, {2024, 5, 18, 9, 0, 0}},
                                     {{2024, 5, 17, 0, 0, 0}, {2024, 5, 18, 0, 0, 0}},
                                     {{0, 0, 0, 0, 12, 30}, {0, 0, 0, 1, 5, 0}}};
        // One format per column. A date cell is a plain number in the file, and the format is what
        // marks it as a date or time.
        lxw_format* formats[3] = {dt, d, t};
        for (lxw_col_t c = 0; c < 3; ++c)
            for (lxw_row_t r = 0; r < 2; ++r)
                testing::lxw_check(worksheet_write_datetime(ws, r + 1, c, &values[c][r], formats[c]));
        wb.close();
    }
    const std::string xls = (testing::source_root() / "tests/data/workbook_sample.xls").string();
    auto [xls_grid, xls_meta] = ExcelLoader::preview_excel(xls);
    auto [xlsx_grid, xlsx_meta] = ExcelLoader::preview_excel(xlsx.string());
    // The whole grids are compared, header included, so a difference in any cell between the two
    // readers shows up here.
    EXPECT_EQ(rows_of(xls_grid), rows_of(xlsx_grid));
    // Index 1 is the first data row. A date without a time gains 00:00:00, while a value below one
    // day is shown as a time without a date.
    EXPECT_EQ(rows_of(xls_grid)[1],
              (std::vector<std::string>{"2024-05-17 14:30:05", "2024-05-17 00:00:00", "00:12:30", "120.5", "Anna", "3"}));
    EXPECT_EQ(xls_meta.format, "XLS");
    EXPECT_EQ(xls_meta.workbook_sheets, std::vector<std::string>{"Flüge"});

    auto [table, meta] = ExcelLoader::load_excel(xls);
    EXPECT_EQ(meta.sheet_name, "Flüge");
    EXPECT_EQ(numbers_of(table.column("Höhe (m)")), (std::vector<double>{120.5, 87.25}));
    EXPECT_TRUE(table.column("Anzahl").is_int());
    EXPECT_EQ(table.column("Pilot").text_at(1), "Jörg");
}

TEST_F(ExcelTest, ForcedDecimalCommaReadsTextCellsOnly) {
    // Number cells (3.71, 1234.5) are numbers already; texts follow the decimal comma, and dotted
    // dates stay texts.
    const std::string path = book("comma.xlsx", {{"S",
                                                  {{"Zahl", "Text", "Datum"},
                                                   {"3.71", "2,5", "01.05.2024"},
                                                   {"1234.5", "1.234,5", "02.05.2024"},
                                                   {"1e-05", "-0,25", "03.05.2024"}}}});
    ImportOptions comma;
    // Forces the comma for texts: "1.234,5" becomes 1234.5, with the dot taken as a grouping mark.
    // Applying that to number cells would risk turning 3.71 into 371, so the Zahl column must come
    // back unchanged.
    comma.decimal = ",";
    auto [table, meta] = ExcelLoader::load_excel(path, 1, comma);
    EXPECT_EQ(numbers_of(table.column("Zahl")), (std::vector<double>{3.71, 1234.5, 1e-05}));
    EXPECT_EQ(numbers_of(table.column("Text")), (std::vector<double>{2.5, 1234.5, -0.25}));
    ASSERT_TRUE(table.column("Datum").is_text());
    EXPECT_EQ(table.column("Datum").text_at(0), "01.05.2024");

    // Without a forced decimal sign the number cells give the same values, and the dotted dates
    // are again kept as text.
    auto [automatic, auto_meta] = ExcelLoader::load_excel(path);
    EXPECT_EQ(numbers_of(automatic.column("Zahl")), (std::vector<double>{3.71, 1234.5, 1e-05}));
    EXPECT_EQ(automatic.column("Datum").text_at(1), "02.05.2024");

    // The same rule for .xls workbooks.
    const std::string xls = (testing::source_root() / "tests/data/workbook_sample.xls").string();
    auto [old_book, old_meta] = ExcelLoader::load_excel(xls, 1, comma);
    EXPECT_EQ(numbers_of(old_book.column("Höhe (m)")), (std::vector<double>{120.5, 87.25}));
}

TEST_F(ExcelTest, HeaderBytesThatAreNoUtf8AreRepairedOnceAndStoredAsShown) {
    // The bytes FF and FE never occur in valid UTF-8, whereas C3 B6 is a valid two-byte letter
    // that must survive the repair.
    const std::string path = book("bytes.xlsx", {{"S", {{"H\xC3\xB6he\xFF\xFE", "A\xFF", "A\xFE"}, {"1", "2", "3"}}}});
    const Table table = DataFileLoader().load_file_result(path).dataframe;
    // The last three names are taken because the front door may place its own columns ahead of
    // those from the sheet. Each bad byte becomes one replacement character, so the last two names
    // turn identical and the second one gets the suffix .1.
    const std::vector<std::string> names(table.column_names().end() - 3, table.column_names().end());
    // Names that only their bad bytes told apart are still told apart.
    EXPECT_EQ(names, (std::vector<std::string>{"H\xC3\xB6he\uFFFD\uFFFD", "A\uFFFD", "A\uFFFD.1"}));

    // Saving and reloading must return the same names, so storage may neither repair nor rename
    // them a second time.
    DataRepository repo(dir_ / "history.sqlite");
    const SaveResult saved = repo.save_dataframe(path, table, "excel");
    EXPECT_EQ(repo.load_import_dataframe(saved.table_name).table.column_names(), table.column_names());
}

TEST_F(ExcelTest, FrontDoorHandsWorkbooksToTheExcelImporter) {
    const ExcelImporter importer;
    // The extension is matched without regard to case and taken from the last path component, so
    // dir.xlsx/f.Xls counts as .xls. None of these files exists, so the answer rests on the name
    // alone.
    for (const char* name : {"a.xlsx", "b.XLSM", "c.xltx", "d.xltm", "e.xls", "dir.xlsx/f.Xls"}) {
        EXPECT_TRUE(importer.can_handle(name)) << name;
        EXPECT_TRUE(importer.supports_preview(name)) << name;
        EXPECT_TRUE(importer.supports_header_row_selection(name)) << name;
    }
    // A name that is just xlsx or .xlsx has no extension in the filesystem sense, and in
    // d.xlsx.bak the last extension decides.
    for (const char* name : {"a.xlsb", "b.ods", "c.csv", "xlsx", ".xlsx", "d.xlsx.bak"}) EXPECT_FALSE(importer.can_handle(name)) << name;

    const std::string original = book("times.xlsx", {{"Log", {{"Time", "Value"}, {"0", "1.5"}, {"0.5", "2.5"}, {"1", "3.5"}}}});
    const auto templated = dir_ / "times.xltm";
    // The content stays that of an .xlsx file while the name ends in .xltm, so the XLTM format
    // expected below comes from the file name.
    std::filesystem::copy_file(original, templated);

    const DataFileLoader loader;
    EXPECT_TRUE(loader.supports_header_row_selection(templated.string()));
    const ImportResult result = loader.load_file_result(templated.string());
    EXPECT_EQ(result.importer_key, "excel");
    EXPECT_EQ(result.meta.importer_name, "Excel");
    EXPECT_EQ(result.meta.format, "XLTM");
    EXPECT_EQ(result.meta.source_paths, std::vector<std::string>{templated.string()});
    EXPECT_EQ(result.dataframe.name(0), TIME_S);  // the standard time columns from "Time"
    EXPECT_TRUE(result.dataframe.has_column(SAMPLE_INDEX));
    // Asserted rather than expected, because the pointer is dereferenced in the next check.
    ASSERT_TRUE(result.meta.raw_df);
    EXPECT_EQ(*result.meta.raw_df, result.dataframe);

    const PreviewResult preview = loader.preview_file_result(templated.string(), 2);
    EXPECT_EQ(preview.importer_key, "excel");
    EXPECT_EQ(preview.meta.source_path, templated.string());
    // The sheet has three data rows, so two rows show that the limit reaches the Excel preview
    // through the front door.
    EXPECT_EQ(preview.dataframe.num_rows(), 2u);
}

}  // namespace
}  // namespace zorvik
