/*
 * Checks how a shown table is exported, as semicolon-separated CSV text and as an .xlsx workbook.
 * One sample table feeds both tests. The first compares the complete CSV text; the second writes
 * files into a temporary folder and reads them back with the project's own workbook and zip
 * readers. The second test runs in a fixed order: its row-limit check needs the workbook written
 * earlier, and a later write replaces that workbook.
 */
#include "exports/table_export.hpp"

#include <filesystem>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/atomic_file.hpp"
#include "core/datetime.hpp"
#include "core/zip_reader.hpp"
#include "importers/xlsx_reader.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

DateTimeMicros at(int second, int micro = 0) { return to_micros({{2024, 5, 1}, 14, 30, second, micro}); }

// Repeated headings, quoting, missing values of every kind, a date-time column with a fraction
// and one without, a formula-like text.
ShownTable sample_table() {
    // Data is held column by column, so a row is read down the lists: row 2 is 25, NaN,
    // 14:30:06.250000, 14:30:07, the two-line text and an empty flag.
    ShownTable t;
    t.headings = {"#", "Volt; V", "01.05 14:30:05", "01.05 14:30:05", "Note", "Flag"};
    t.columns = {
        {std::int64_t{1}, std::int64_t{25}, std::int64_t{1234567}},
        {0.1, kNaN, 1e16},
        {DateTimeCell{at(5)}, DateTimeCell{at(6, 250000)}, Cell{}},
        {DateTimeCell{at(5)}, DateTimeCell{at(7)}, Cell{}},
        {std::string("say \"hi\""), std::string("two\nlines"), std::string("=1+1")},
        {true, Cell{}, -std::numeric_limits<double>::infinity()},
    };
    return t;
}

// One value with a fraction gives its whole column six decimals, so 14:30:05 prints as
// 14:30:05.000000 in the third column and plainly in the fourth. NaN and empty cells both become
// empty fields, while minus infinity stays visible as -inf.
TEST(TableExport, CsvGolden) {
    EXPECT_EQ(table_csv_text(sample_table()),
              "#;\"Volt; V\";01.05 14:30:05;01.05 14:30:05;Note;Flag\n"
              "1;0.1;2024-05-01 14:30:05.000000;2024-05-01 14:30:05;\"say \"\"hi\"\"\";True\n"
              "25;;2024-05-01 14:30:06.250000;2024-05-01 14:30:07;\"two\nlines\";\n"
              "1234567;1e+16;;;=1+1;-inf\n");
}

TEST(TableExport, WritesByExtensionAndKeepsAnEarlierFileOnFailure) {
    testing::TempDir dir;
    const fs::path csv = dir.path() / "flight_normal.csv";
    export_table(sample_table(), csv);
    EXPECT_EQ(read_file_bytes(csv), table_csv_text(sample_table()));

    // The upper-case extension must still select the workbook format.
    const fs::path xlsx = dir.path() / "flight_transponiert.XLSX";
    export_table(sample_table(), xlsx);
    auto reader = XlsxReader::open_file(xlsx);
    ASSERT_EQ(reader->sheet_names(), (std::vector<std::string>{"Sheet1"}));
    const auto cells = reader->read_sheet(0);
    ASSERT_EQ(cells.num_rows(), 4u);
    EXPECT_EQ(cells.grid().cell(0, 1), "Volt; V");
    EXPECT_EQ(cells.grid().cell(0, 3), "01.05 14:30:05");
    EXPECT_EQ(cells.grid().cell(1, 2), "2024-05-01 14:30:05.000000");
    EXPECT_EQ(cells.grid().cell(3, 4), "=1+1");
    EXPECT_EQ(cells.grid().cell(3, 5), "-inf");
    EXPECT_EQ(cells.grid().cell(2, 1), "");
    auto zip = ZipArchive::open_file(xlsx);
    const std::string sheet = zip.read("xl/worksheets/sheet1.xml");
    EXPECT_EQ(sheet.find("<f>"), std::string::npos);  // never a formula
    EXPECT_NE(sheet.find("<v>1234567</v>"), std::string::npos);  // numbers stay numbers
    for (const auto& name : fs::directory_iterator(dir.path()))  // no temporary file left
        EXPECT_EQ(name.path().filename().string().find(".tmp-"), std::string::npos) << name.path();

    // Too many rows for a worksheet: a failure, and the earlier workbook is untouched.
    const std::string before = read_file_bytes(xlsx);
    ShownTable huge;
    huge.headings = {"#"};
    // The heading row counts towards the limit, so this many data rows is one too many.
    huge.columns = {std::vector<Cell>(XLSX_MAX_ROWS, Cell{std::int64_t{1}})};
    EXPECT_THROW(export_table(huge, xlsx), std::runtime_error);
    EXPECT_EQ(read_file_bytes(xlsx), before);
    huge.columns[0].pop_back();  // exactly full with the heading row
    EXPECT_NO_THROW(export_table(huge, xlsx));

    // A folder that does not exist: both writers report it.
    EXPECT_ANY_THROW(export_table(sample_table(), dir.path() / "missing" / "t.csv"));
    EXPECT_ANY_THROW(export_table(sample_table(), dir.path() / "missing" / "t.xlsx"));
}

}  // namespace
}  // namespace zorvik
