/*
 * Checks how XlsxReader turns workbooks into rows of text, along with the helpers for cell text,
 * format codes and cell references. The helpers are tested directly with tables of inputs and
 * expected results. The fixture tests mostly build a package from XML strings, write it to a
 * temporary directory, open it and compare a sheet's rows, or the exception raised, with the
 * expectation; the last one has libxlsxwriter write the files. Row comparisons go through rows_of,
 * so expectations show the full rectangle with its empty cells.
 */
#include "importers/xlsx_reader.hpp"

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/pynum.hpp"

#include "importers/workbook_fixtures.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using testing::Parts;
using testing::SheetPart;
using testing::TempDir;
using testing::worksheet;
using Rows = std::vector<std::vector<std::string>>;

// Copies the cells into strings of their own, with each row filled up to the sheet's width, so the
// result can outlive the reader.
Rows rows_of(const SheetCells& cells) {
    Rows rows;
    for (std::size_t r = 0; r < cells.num_rows(); ++r) {
        rows.emplace_back();
        for (std::size_t c = 0; c < cells.width(); ++c) rows.back().emplace_back(cells.grid().cell(r, c));
    }
    return rows;
}

// GoogleTest makes a fresh fixture for each test, but calls to open within one test share the name
// book.xlsx: a second call replaces the package written by the first.
class XlsxReaderTest : public ::testing::Test {
protected:
    std::unique_ptr<XlsxReader> open(const Parts& parts, const XlsxLimits& limits = {}) {
        const auto path = dir_ / "book.xlsx";
        testing::write_zip(path, parts);
        return XlsxReader::open_file(path, limits);
    }
    // Wraps `body` in a workbook with one sheet and reads it back without a row limit. Empty
    // `strings` or `styles` leave out that part and its relationship.
    Rows read_only_sheet(const std::string& body, const std::string& strings = {}, const std::string& styles = {},
                         bool date1904 = false) {
        auto book = open(testing::workbook_parts({{"S", "worksheets/sheet1.xml", worksheet(body)}}, strings, styles,
                                                 date1904));
        return rows_of(book->read_sheet(0));
    }

    TempDir dir_;
};

TEST(WorkbookCellText, NumbersDatesAndDurations) {
    struct NumberCase {
        double value;
        const char* text;
    };
    // Whole numbers print without a fraction and minus zero without its sign. Other values get the
    // shortest digits that read back as the same double: 0.1 + 0.2 is not exactly the double 0.3,
    // so it needs seventeen.
    for (const NumberCase& c : std::vector<NumberCase>{{3.0, "3"},
                                                       {-0.0, "0"},
                                                       {-12.0, "-12"},
                                                       {2.5, "2.5"},
                                                       {0.1 + 0.2, "0.30000000000000004"},
                                                       {1e-05, "1e-05"},
                                                       {1e20, "100000000000000000000"},
                                                       {1.0 / 3.0, "0.3333333333333333"}})
        EXPECT_EQ(workbook_number_text(c.value), c.text) << c.value;

    struct SerialCase {
        double serial;
        bool date1904;
        std::optional<std::string> text;
    };
    // A serial counts days, and its fraction is the time of day; from 0 up to 1 there is only a
    // time. 1 is 1900-01-01 but 61 is 1900-03-01, because the 1900 system also numbers a 29
    // February 1900 that never existed. Negative serials count back from 1899-12-30, so -1.5 is
    // noon on 1899-12-28. In the 1904 system day 0 is 1904-01-01, which puts 45000 1462 days
    // later. The last two have no text: they fall after the year 9999 and before the year 1.
    const std::vector<SerialCase> serials = {
        {45000, false, "2023-03-15 00:00:00"},
        {45000.5, false, "2023-03-15 12:00:00"},
        {45429.604224537, false, "2024-05-17 14:30:05"},  // rounded to milliseconds
        {45000.000001, false, "2023-03-15 00:00:00.086000"},
        {0.5, false, "12:00:00"},
        {0.52083333333333337, false, "12:30:00"},
        {0.99999999999, false, "1900-01-01 00:00:00"},  // rounds up to a whole day: no longer a time
        {1, false, "1900-01-01 00:00:00"},
        {59, false, "1900-02-28 00:00:00"},
        {61, false, "1900-03-01 00:00:00"},
        {-1.5, false, "1899-12-28 12:00:00"},
        {0, true, "00:00:00"},
        {1, true, "1904-01-02 00:00:00"},
        {45000, true, "2027-03-16 00:00:00"},
        {1e7, false, std::nullopt},
        {-700000, false, std::nullopt},
    };
    for (const SerialCase& c : serials)
        EXPECT_EQ(workbook_serial_text(c.serial, c.date1904), c.text) << c.serial << " 1904=" << c.date1904;

    // Hours don't wrap at a day: 1.5 days are 36 hours and 5 days are 120. A negative duration
    // carries one sign in front of the whole text.
    EXPECT_EQ(workbook_duration_text(1.5), "36:00:00");
    EXPECT_EQ(workbook_duration_text(-0.25), "-06:00:00");
    EXPECT_EQ(workbook_duration_text(1e-7), "00:00:00.009000");  // 8640 µs to whole milliseconds
    EXPECT_EQ(workbook_duration_text(5.0), "120:00:00");
}

TEST(WorkbookCellText, FormatCodesReferencesAndEscapes) {
    struct FormatCase {
        const char* code;
        bool date;
        bool duration;
    };
    // Letters count as date or time only where they are part of the pattern, not in quotes, after
    // a backslash or underscore, or in brackets such as [Red]; so 0.0_h is a number format despite
    // its h. Brackets around hours or minutes are different: [h] means elapsed time and makes the
    // format a duration as well as a date, while plain mm:ss is a date only.
    for (const FormatCase& c : std::vector<FormatCase>{{"yyyy-mm-dd", true, false},
                                                       {R"(yyyy\-mm\-dd\ hh:mm:ss)", true, false},
                                                       {"[$-409]h:mm AM/PM", true, false},
                                                       {"[h]:mm:ss", true, true},
                                                       {"[MM]:ss", true, true},
                                                       {"mm:ss", true, false},
                                                       {"General", false, false},
                                                       {"0.00", false, false},
                                                       {"[Red]0.0", false, false},
                                                       {R"(0.0 "h")", false, false},
                                                       {R"(#,##0 \d)", false, false},
                                                       {"0.0;[Red]-0.0;\"yes\"", false, false},
                                                       {"0.0_h", false, false},
                                                       {"@", false, false}}) {
        EXPECT_EQ(is_date_format_code(c.code), c.date) << c.code;
        EXPECT_EQ(is_duration_format_code(c.code), c.duration) << c.code;
    }
    EXPECT_EQ(builtin_number_format(14), "mm-dd-yy");
    EXPECT_TRUE(is_date_format_code(builtin_number_format(57)));  // East Asian date
    EXPECT_FALSE(is_date_format_code(builtin_number_format(4)));

    struct RefCase {
        const char* ref;
        std::optional<std::pair<std::size_t, std::size_t>> at;  // row, column
    };
    // Results count from 0, so B12 is row 11, column 1, and dollar signs are ignored. XFD1048576
    // is the last cell of a sheet (16384 columns, 1048576 rows); one column or row further gives
    // no result, nor does row 0, a lower-case letter or a reference lacking its letters or digits.
    for (const RefCase& c : std::vector<RefCase>{{"A1", {{0, 0}}},
                                                 {"B12", {{11, 1}}},
                                                 {"$C$3", {{2, 2}}},
                                                 {"XFD1048576", {{1048575, 16383}}},
                                                 {"XFE1", std::nullopt},
                                                 {"A1048577", std::nullopt},
                                                 {"A0", std::nullopt},
                                                 {"a1", std::nullopt},
                                                 {"AAAA1", std::nullopt},
                                                 {"A", std::nullopt},
                                                 {"12", std::nullopt}}) {
        const auto ref = parse_cell_ref(c.ref);
        ASSERT_EQ(ref.has_value(), c.at.has_value()) << c.ref;
        if (ref) {
            EXPECT_EQ(std::make_pair(ref->row, ref->column), *c.at) << c.ref;
        }
    }

    EXPECT_EQ(unescape_ooxml_text("a_x000D_b"), "a\rb");
    EXPECT_EQ(unescape_ooxml_text("_x005F_x000D_"), "_x000D_");  // an escaped escape stays literal
    // The two escapes are a UTF-16 surrogate pair: D83D and DE00 combine to U+1F600, which takes
    // four bytes in UTF-8.
    EXPECT_EQ(unescape_ooxml_text("_xD83D__xDE00_!"), "\xF0\x9F\x98\x80!");
    EXPECT_EQ(unescape_ooxml_text("_x00G1_ and _x12"), "_x00G1_ and _x12");
}

// Cells and rows without r take the next position: the inline cell after C1 is D1, and the row
// after row 3 is row 4. A formula cell gives its stored result, or nothing when it has none. In C5
// the character references keep their carriage return, while the raw CR LF becomes a single LF, as
// XML line-end handling requires.
TEST_F(XlsxReaderTest, CellKindsSparseRowsAndMergedAreas) {
    // Cells refer to these entries by index from 0. Entry 1 joins its two runs and leaves out the
    // phonetic text in rPh; entry 3 is empty.
    const std::string strings =
        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<si><t>Höhe</t></si>)"
        R"(<si><r><rPr><b/></rPr><t>Rich </t></r><r><t xml:space="preserve">Text </t></r><rPh sb="0" eb="1"><t>ルビ</t></rPh></si>)"
        R"(<si><t>a &amp; b_x000D_c</t></si>)"
        R"(<si/></sst>)";
    // The DOCTYPE declares an entity that must never be expanded.
    const std::string body =
        "<sheetData>"
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="s"><v>1</v></c><c t="inlineStr"><is><t>inline</t></is></c></row>)"
        R"(<row r="3"><c t="b"><v>1</v></c><c t="b"><v>0</v></c><c t="e"><v>#DIV/0!</v></c>)"
        R"(<c t="str"><f>A1&amp;"x"</f><v>Höhex</v></c><c><f>1+2</f><v>3</v></c><c t="str"><f>B1</f></c></row>)"
        R"(<row><c r="B4" t="n"><v>2.50</v></c><c><v>-0</v></c><c><v>1E-5</v></c>)"
        R"(<c t="inlineStr"><is><r><t>ri</t></r><r><t>ch</t></r></is></c><c t="s"><v>2</v></c><c t="s"><v>3</v></c><c s="0"/></row>)"
        R"(<row r="5"><c r="A5"><v>0.1</v></c><c r="B5" t="inlineStr"><is><t><![CDATA[<x>]]>&#x41;&#66;&e;</t></is></c>)"
        "<c r=\"C5\" t=\"str\"><v>line1&#13;&#10;line2\r\nnext</v></c>"
        R"(<c r="D5" t="d"><v>2024-05-17T14:30:05.5Z</v></c></row>)"
        R"(<row r="6"><c r="A6"><v>7</v></c><c r="B6"><v>99</v></c></row>)"
        R"(<row r="7"><c r="A7"><v>8</v></c><c r="B7"><v>stale</v></c></row>)"
        R"(<row r="9"><c r="A9" s="1"/><c r="B9" t="inlineStr"><is><t></t></is></c></row>)"
        "</sheetData>"
        R"(<mergeCells count="1"><mergeCell ref="A6:B7"/></mergeCells>)";
    const std::string doctype = R"(<!DOCTYPE worksheet [<!ENTITY e "boom">]>)";
    std::string xml = worksheet(body);
    xml.insert(xml.find("<worksheet"), doctype);

    auto book = open(testing::workbook_parts({{"Daten", "worksheets/sheet1.xml", xml}}, strings));
    // Row 2 is absent from the XML and comes back empty. There are six columns because G4 (the
    // empty shared string) and H4 (only a style) don't widen the sheet. In the merged area A6:B7
    // only A6 counts, so "stale" in B7, which is no number, causes no error.
    const Rows expected = {
        {"Höhe", "", "Rich Text ", "inline", "", ""},
        {"", "", "", "", "", ""},
        {"True", "False", "#DIV/0!", "Höhex", "3", ""},
        {"", "2.5", "0", "1e-05", "rich", "a & b\rc"},
        {"0.1", "<x>AB&e;", "line1\r\nline2\nnext", "2024-05-17 14:30:05.500000", "", ""},
        {"7", "", "", "", "", ""},  // the area's other cells are empty, so its last row is the sheet's end
    };
    EXPECT_EQ(rows_of(book->read_sheet(0)), expected);
}

TEST_F(XlsxReaderTest, NumberCellsReadAsTheirShortestTextHoweverTheyAreWritten) {
    // Writers print numbers with 15 or 17 digits, fixed decimals or the shortest form; the cell
    // text must not depend on it.
    std::mt19937_64 random(7);
    std::vector<std::string> written;
    for (int i = 0; i < 400; ++i) {
        // The cast comes before the subtraction because random() % 24 is unsigned, and 5 - 8 would
        // wrap round. The exponent lands in -8 to 15.
        const double magnitude = std::pow(10.0, static_cast<int>(random() % 24) - 8);
        // A value from -1 to 1 in steps of a millionth, then scaled. Remainders of the raw
        // generator are the same with any standard library, which std::uniform_real_distribution
        // does not promise.
        const double x = (static_cast<double>(random() % 2000001) / 1000000.0 - 1.0) * magnitude;
        for (const std::string& text : {py_repr(x), fmt::format("{:.15g}", x), fmt::format("{:.17g}", x),
                                        fmt::format("{:.2f}", x), fmt::format("{:.0f}", x)})
            written.push_back(text);
    }
    std::string row = "<row>";
    for (const std::string& text : written) row += "<c><v>" + text + "</v></c>";
    const Rows rows = read_only_sheet("<sheetData>" + row + "</row></sheetData>");
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), written.size());
    // The expected text comes from the written string, not from x, since rounding changes the
    // value: 0.004 written with two decimals is 0.00 and has to read as 0.
    for (std::size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(rows[0][i], workbook_number_text(*parse_number(written[i]))) << written[i];
}

TEST_F(XlsxReaderTest, SheetOrderAndNamesComeFromTheWorkbookAndItsRelationships) {
    const auto one_cell = [](const std::string& text) {
        return worksheet(R"(<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>)" + text +
                         "</t></is></c></row></sheetData>");
    };
    // The targets are relative, absolute and with a dot segment. Sorting by part name or by
    // relationship id (Gamma has rId11) would put Gamma first, so the expected order can only come
    // from the workbook's sheet list. The first name is escaped because workbook_parts copies it
    // unchanged.
    Parts parts = testing::workbook_parts({{"Alpha &amp; Co", "worksheets/sheet3.xml", one_cell("alpha")},
                                           {"Beta", "/xl/worksheets/sheet1.xml", one_cell("beta")},
                                           {"Gamma", "sheets/../worksheets/data.xml", one_cell("gamma")}});
    // workbook_parts stores a part under its target as written, but the archive member has to
    // carry the resolved path that the reader looks up.
    for (auto& [name, bytes] : parts)
        if (name == "xl/sheets/../worksheets/data.xml") name = "xl/worksheets/data.xml";
    parts.emplace_back("xl/worksheets/sheet2.xml", one_cell("decoy"));
    auto book = open(parts);
    EXPECT_EQ(book->sheet_names(), (std::vector<std::string>{"Alpha & Co", "Beta", "Gamma"}));
    EXPECT_EQ(rows_of(book->read_sheet(0)), (Rows{{"alpha"}}));
    EXPECT_EQ(rows_of(book->read_sheet(1)), (Rows{{"beta"}}));
    EXPECT_EQ(rows_of(book->read_sheet(2)), (Rows{{"gamma"}}));

    // Prefixed element names read the same.
    const std::string prefixed =
        R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)"
        R"(<x:row r="2"><x:c r="B2" t="inlineStr"><x:is><x:t>p</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>)";
    auto prefixed_book = open(testing::workbook_parts({{"P", "worksheets/sheet1.xml", prefixed}}));
    EXPECT_EQ(rows_of(prefixed_book->read_sheet(0)), (Rows{{"", ""}, {"", "p"}}));
}

TEST_F(XlsxReaderTest, DateStylesAndThe1904System) {
    // A cell's s is an index into cellXfs, counted from 0: 1 is built-in format 14 (a date), 2 a
    // custom date and time, 3 elapsed hours, 4 built-in format 21 (a time) and 5 a number, since
    // its h is quoted.
    const std::string styles =
        R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="3">)"
        R"(<numFmt numFmtId="164" formatCode="yyyy\-mm\-dd\ hh:mm:ss"/><numFmt numFmtId="165" formatCode="[h]:mm:ss"/>)"
        R"(<numFmt numFmtId="166" formatCode="0.00&quot;h&quot;"/></numFmts><cellXfs count="6">)"
        R"(<xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="21"/><xf numFmtId="166"/>)"
        R"(</cellXfs></styleSheet>)";
    // Two cells fall back to plain numbers: 1e9 has a date style but lies beyond the last date,
    // and s="9" points past the six styles defined.
    const std::string body =
        "<sheetData><row>"
        R"(<c s="1"><v>45000</v></c><c s="2"><v>45429.604224537</v></c><c s="3"><v>1.5</v></c>)"
        R"(<c s="4"><v>0.52083333333333337</v></c><c s="5"><v>45000</v></c><c s="2"><v>1e9</v></c><c s="9"><v>1.50</v></c>)"
        "</row></sheetData>";
    EXPECT_EQ(read_only_sheet(body, {}, styles),
              (Rows{{"2023-03-15 00:00:00", "2024-05-17 14:30:05", "36:00:00", "12:30:00", "45000", "1000000000",
                     "1.5"}}));
    // Only the dates shift, by 1462 days; a duration or a time of day has no starting day to
    // depend on.
    EXPECT_EQ(read_only_sheet(body, {}, styles, true),
              (Rows{{"2027-03-16 00:00:00", "2028-05-18 14:30:05", "36:00:00", "12:30:00", "45000", "1000000000",
                     "1.5"}}));
}

TEST_F(XlsxReaderTest, RowLimitStillHonoursMergedAreasAndDropsEmptyTail) {
    // mergeCells follows the rows, so the reader has to get to it even when the row limit ends
    // earlier: A2 lies in A1:A2, and its text must go although only two rows are asked for.
    const std::string body =
        "<sheetData>"
        R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row>)"
        R"(<row r="2"><c r="A2"><v>stale</v></c><c r="B2"><v>4</v></c></row>)"
        R"(<row r="3"><c r="A3" s="1"/></row>)"
        R"(<row r="4"><c r="A4"><v>5</v></c></row>)"
        "</sheetData>"
        R"(<mergeCells count="1"><mergeCell ref="A1:A2"/></mergeCells>)";
    auto book = open(testing::workbook_parts({{"S", "worksheets/sheet1.xml", worksheet(body)}}));
    EXPECT_EQ(rows_of(book->read_sheet(0, 2)), (Rows{{"1", "2"}, {"", "4"}}));
    // Row 3 holds only a style, so it is dropped as the tail here but kept as an empty row below,
    // where row 4 has a value.
    EXPECT_EQ(rows_of(book->read_sheet(0, 3)), (Rows{{"1", "2"}, {"", "4"}}));
    EXPECT_EQ(rows_of(book->read_sheet(0)), (Rows{{"1", "2"}, {"", "4"}, {"", ""}, {"5", ""}}));

    // Rows and cells left open end where the next row begins, and the row limit still holds.
    auto sloppy = open(testing::workbook_parts({{"S", "worksheets/sheet1.xml",
                                                 worksheet(R"(<sheetData><row r="1"><c><v>1</v></c><row><c><v>2</v></row>)"
                                                           R"(<row r="3"><c><v>3</v><c><v>4</v></c></row></sheetData>)")}}));
    // The width covers just the rows that were read: one column here, two once row 3 is included.
    EXPECT_EQ(rows_of(sloppy->read_sheet(0, 2)), (Rows{{"1"}, {"2"}}));
    EXPECT_EQ(rows_of(sloppy->read_sheet(0)), (Rows{{"1", ""}, {"2", ""}, {"3", "4"}}));

    // A sheet of styled but empty cells has no cells at all.
    EXPECT_TRUE(book->read_sheet(0, 0).empty());
    auto blank = open(testing::workbook_parts(
        {{"S", "worksheets/sheet1.xml", worksheet(R"(<sheetData><row r="3"><c r="C3" s="2"/></row></sheetData>)")}}));
    EXPECT_TRUE(blank->read_sheet(0).empty());
}

TEST_F(XlsxReaderTest, DamagedWorkbooksFailWithAReason) {
    EXPECT_THROW(XlsxReader::open_memory("PK\3\4 not really"), WorkbookError);
    EXPECT_THROW(open({{"readme.txt", "no workbook here"}}), WorkbookError);
    Parts broken_workbook = testing::workbook_parts({{"S", "worksheets/sheet1.xml", worksheet("<sheetData/>")}});
    for (auto& [name, bytes] : broken_workbook)
        if (name == "xl/workbook.xml") bytes = "<workbook><sheets>";
    EXPECT_THROW(open(broken_workbook), WorkbookError);

    Parts missing_part = testing::workbook_parts({{"S", "worksheets/sheet1.xml", worksheet("<sheetData/>")}});
    std::erase_if(missing_part, [](const auto& p) { return p.first == "xl/worksheets/sheet1.xml"; });
    EXPECT_THROW(open(missing_part)->read_sheet(0), WorkbookError);

    const std::string strings = R"(<sst><si><t>only</t></si></sst>)";
    struct Case {
        const char* what;
        std::string xml;
    };
    // worksheet() still appends its closing tag, so a cut lies inside the document: the unfinished
    // c tag runs straight into it. The shared strings hold one entry, so index 1 is already
    // missing.
    const std::vector<Case> cases = {
        {"sheet data cut off", worksheet(R"(<sheetData><row><c r="A1"><v>1</v></c></row>)")},
        {"tag cut off", worksheet(R"(<sheetData><row><c r="A1")")},
        {"row number 0", worksheet(R"(<sheetData><row r="0"/></sheetData>)")},
        {"cell beyond XFD", worksheet(R"(<sheetData><row><c r="XFE1"><v>1</v></c></row></sheetData>)")},
        {"shared string missing", worksheet(R"(<sheetData><row><c t="s"><v>1</v></c></row></sheetData>)")},
        {"attribute without quotes", worksheet(R"(<sheetData><row><c r=A1><v>1</v></c></row></sheetData>)")},
        {"unterminated comment", worksheet("<sheetData><!-- <row/> </sheetData>")},
        {"overlapping merged areas",
         worksheet(R"(<sheetData><row><c><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c><c><v>4</v></c></row>)"
                   R"(</sheetData><mergeCells><mergeCell ref="A1:B2"/><mergeCell ref="A1:B2"/></mergeCells>)")},
    };
    for (const Case& c : cases) {
        // This stands outside EXPECT_THROW, so each workbook must open without an error and fail
        // only when its sheet is read.
        auto book = open(testing::workbook_parts({{"S", "worksheets/sheet1.xml", c.xml}}, strings));
        EXPECT_THROW(book->read_sheet(0), WorkbookError) << c.what;
    }
}

TEST_F(XlsxReaderTest, CellLimitCountsRowsTimesWidestRow) {
    XlsxLimits limits;
    limits.max_cells = 12;
    const auto sheet = [](const std::string& rows) {
        return testing::workbook_parts({{"S", "worksheets/sheet1.xml", worksheet("<sheetData>" + rows + "</sheetData>")}});
    };
    // Two cells are stored, but D1 makes four columns and A3 three rows: 3 * 4 = 12, exactly the
    // limit. A cell in row 4 makes it 16 and must fail.
    const std::string three_by_four =
        R"(<row r="1"><c r="D1"><v>1</v></c></row><row r="3"><c r="A3"><v>1</v></c></row>)";
    EXPECT_NO_THROW(open(sheet(three_by_four), limits)->read_sheet(0));
    EXPECT_THROW(open(sheet(three_by_four + R"(<row r="4"><c r="A4"><v>1</v></c></row>)"), limits)->read_sheet(0),
                 WorkbookError);
    EXPECT_THROW(open(sheet(R"(<row r="1000000"><c r="A1000000"><v>1</v></c></row>)"), limits)->read_sheet(0),
                 WorkbookError);
    // Empty rows at the end cost nothing.
    EXPECT_NO_THROW(open(sheet(three_by_four + R"(<row r="1000000"><c r="A1000000" s="1"/></row>)"), limits)->read_sheet(0));
}

TEST_F(XlsxReaderTest, WorkbooksWrittenByLibxlsxwriter) {
    for (const bool constant_memory : {false, true}) {
        // Shared strings normally, inline strings in constant-memory mode.
        const auto path = dir_ / (constant_memory ? "inline.xlsx" : "shared.xlsx");
        testing::TestWorkbook wb(path, constant_memory);
        lxw_worksheet* ws = wb.sheet("Log");
        lxw_format* datetime = wb.number_format("yyyy-mm-dd hh:mm:ss");
        lxw_format* time = wb.number_format("hh:mm:ss");
        // Cells are written from the top row down, as constant-memory mode needs: there a finished
        // row can't be revisited.
        testing::lxw_check(worksheet_write_string(ws, 0, 0, "Name", nullptr));
        testing::lxw_check(worksheet_write_string(ws, 0, 1, "Wert", nullptr));
        testing::lxw_check(worksheet_write_string(ws, 0, 3, "Zeit", nullptr));
        testing::lxw_check(worksheet_write_string(ws, 1, 0, "Höhe & Lage", nullptr));
        testing::lxw_check(worksheet_write_number(ws, 1, 1, 12.5, nullptr));
        lxw_datetime when = {2024, 5, 17, 14, 30, 5};
        testing::lxw_check(worksheet_write_datetime(ws, 1, 3, &when, datetime));
        testing::lxw_check(worksheet_write_boolean(ws, 2, 0, 1, nullptr));
        // libxlsxwriter does not calculate formulas: the 25 (12.5 * 2) and the text below are
        // handed over as stored results, and those are what the reader returns.
        testing::lxw_check(worksheet_write_formula_num(ws, 2, 1, "=B2*2", nullptr, 25));
        testing::lxw_check(worksheet_write_formula_str(ws, 2, 2, "=A2", nullptr, "Höhe & Lage"));
        // With year, month and day 0 libxlsxwriter stores only the time, 12.5 / 24 or about
        // 0.5208, so the cell reads back without a date.
        lxw_datetime clock = {0, 0, 0, 12, 30, 0};
        testing::lxw_check(worksheet_write_datetime(ws, 2, 3, &clock, time));
        lxw_format* bold = wb.number_format("General");
        format_set_bold(bold);
        lxw_rich_string_tuple a = {nullptr, const_cast<char*>("fett ")};
        lxw_rich_string_tuple b = {bold, const_cast<char*>("und normal")};
        lxw_rich_string_tuple* rich[] = {&a, &b, nullptr};
        testing::lxw_check(worksheet_write_rich_string(ws, 4, 2, rich, nullptr));
        // The package reaches the disk at close, so the reader can't be opened any earlier.
        wb.close();

        auto book = XlsxReader::open_file(path);
        EXPECT_EQ(book->sheet_names(), std::vector<std::string>{"Log"});
        const Rows expected = {{"Name", "Wert", "", "Zeit"},
                               {"Höhe & Lage", "12.5", "", "2024-05-17 14:30:05"},
                               {"True", "25", "Höhe & Lage", "12:30:00"},
                               {"", "", "", ""},
                               {"", "", "fett und normal", ""}};
        EXPECT_EQ(rows_of(book->read_sheet(0)), expected) << (constant_memory ? "inline strings" : "shared strings");
    }
}

}  // namespace
}  // namespace zorvik
