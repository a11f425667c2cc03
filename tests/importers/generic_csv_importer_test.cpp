/*
 * Feeds small hand-made CSV texts to the delimited-text reader and checks each stage: guessing the
 * separator, decoding the bytes, splitting cells, naming columns, turning texts into numbers, and
 * the full load and preview. The early stages are called directly on strings or tables; later
 * tests write a file into a temporary folder and go through CSVLoader or DataFileLoader. Many
 * tests are tables of cases whose first member names the case in a failure. Expected error
 * messages are built with tr_text in the current language, so a test that compares message text
 * must keep that language from the load to the comparison.
 */
#include "importers/generic_csv_importer.hpp"

#include <charconv>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/datetime.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/pynum.hpp"
#include "core/text.hpp"
#include "core/view/dataset_view.hpp"
#include "importers/import_manager.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

using testing::failure_of;

// Copies the grid into nested strings so that it can be compared with a literal. Each row is read
// up to the width of the whole grid, so a row narrower than the widest one shows up with empty
// strings at its end.
Rows rows_of(const CellGrid& grid) {
    Rows rows;
    for (std::size_t r = 0; r < grid.num_rows(); ++r) {
        rows.emplace_back();
        for (std::size_t c = 0; c < grid.width(); ++c) rows.back().emplace_back(grid.cell(r, c));
    }
    return rows;
}

// A missing cell becomes "<missing>", which keeps it apart from a cell that holds an empty text;
// the gap tests rely on that difference.
std::vector<std::string> texts_of(const Column& column) {
    std::vector<std::string> out;
    for (std::size_t r = 0; r < column.size(); ++r) out.emplace_back(column.text_at(r).value_or("<missing>"));
    return out;
}

// Appends the columns in the order given, as text columns without missing cells: a gap is written
// as "" here. Tests that need truly missing cells build them with Column::optional_texts.
Table text_table(const std::vector<std::pair<std::string, std::vector<std::string>>>& columns) {
    Table t;
    for (const auto& [name, values] : columns) t.append(name, Column::texts(values));
    return t;
}

// Gives a test its own folder and English messages. The language is a global setting, so TearDown
// puts "de" back for the tests that follow; plain TEST cases here run without this and set the
// language themselves where they compare literal wording.
class CsvTest : public ::testing::Test {
protected:
    void SetUp() override { set_current_language("en"); }
    void TearDown() override { set_current_language("de"); }

    // Writes the bytes unchanged into the test's folder and returns the path. Tests reuse one name
    // for several cases, so a path refers to whatever was written last under that name.
    std::string file(const std::string& name, const std::string& bytes) {
        const auto p = dir_ / name;
        testing::write_file(p, bytes);
        return p.string();
    }

    TempDir dir_;
};

TEST(SniffSeparator, Table) {
    // Nine lines of 454 characters fill the sample but one character; that one starts a tenth
    // line, a fragment without separators that must not count.
    std::string long_lines;
    // A line is 200 + 1 + 252 + 1 = 454 characters plus its line end, so nine lines take 9 * 455 =
    // 4095 characters. The check below guards this sum: with another line length the sample would
    // no longer end one character into a line.
    for (int i = 0; i < 20; ++i) long_lines += std::string(200, 'x') + ";" + std::string(252, 'y') + ";\n";
    ASSERT_EQ(long_lines.find('\n'), 454u);

    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    // A separator has to occur equally often in the lines to be chosen. In the first case the
    // header has no comma while the rows have two, so the semicolon wins; in the third every line
    // has two commas and one semicolon, both are steady, and the order of preference decides.
    // Where nothing is steady, as with the title line or the empty text, the answer is the comma.
    const std::vector<Case> cases = {
        {"semicolons, decimal commas, header without commas", "A;B\n12,5;3,1\n7,25;1,5\n1,0;2,0\n", ";"},
        {"commas with decimal points", "a,b\n1.5,2.5\n3.5,4.5\n", ","},
        {"no header, equal decimal commas: comma goes first", "12,5;3,1\n7,2;1,5\n4,4;2,2\n", ","},
        {"a lone title line decides nothing", "My flight\na;b\n1;2\n3;4\n", ","},
        {"a quoted field bordered by the separator decides first", "x;\"a,b\";y\nz;\"c,d\";w\n", ";"},
        {"TAB", "a\tb\tc\n1\t2\t3\n", "\t"},
        {"bar", "a|b\n1|2\n3|4\n", "|"},
        {"TAB goes before semicolon", "a\t;b\n1\t;2\n", "\t"},
        {"semicolon goes before bar", "a;|b\n1;|2\n", ";"},
        {"a short sample", "a;b", ";"},
        {"CR line ends", "a;b\r1;2\r3;4\r", ";"},
        {"empty text", "", ","},
        {"the cut-off last line of the sample is ignored", long_lines, ";"},
    };
    for (const auto& c : cases) EXPECT_EQ(sniff_separator(c.text), c.expected) << c.what;
}

TEST_F(CsvTest, DetectSeparatorReadsTheFileInTheEncoding) {
    // The byte F6 is "ö" in Windows-1252 but cannot be followed by "h" in UTF-8, so the same file
    // gives a separator in one encoding and an error in the other.
    const std::string path = file("s.csv", "H\xF6he;Temp\n1;2\n");
    EXPECT_EQ(CSVLoader::detect_separator(path, TextEncoding::Cp1252), ";");
    EXPECT_THROW(CSVLoader::detect_separator(path, TextEncoding::Utf8), ZorvikError);
}

TEST_F(CsvTest, DecodingOrder) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string encoding;
        std::string first_name;
    };
    // The attempts run from strict to lenient: UTF-8, then Windows-1252, then Latin-1, which
    // accepts any byte. Text without a byte-order mark is still reported as "utf-8-sig". Byte 81
    // has no character in Windows-1252, so it falls through to Latin-1 and comes out as U+0081, in
    // UTF-8 the bytes C2 81.
    const std::vector<Case> cases = {
        {"byte-order mark", "\xEF\xBB\xBFName;Wert\nx;1\n", "utf-8-sig", "Name"},
        {"plain UTF-8 passes the first attempt", "H\xC3\xB6he;Temp\n1;2\n", "utf-8-sig", "H\xC3\xB6he"},
        {"Windows-1252 umlauts", "H\xF6he;Temp\n1;2\n", "cp1252", "H\xC3\xB6he"},
        {"a byte Windows-1252 leaves undefined", "A\x81;B\n1;2\n", "latin1", "A\xC2\x81"},
    };
    for (const auto& c : cases) {
        const auto [table, meta] = CSVLoader::load_csv(file("d.csv", c.bytes));
        EXPECT_EQ(meta.encoding, c.encoding) << c.what;
        // Stops here on a wrong column count, since the next line reads column 0.
        ASSERT_EQ(table.num_columns(), 2u) << c.what;
        EXPECT_EQ(table.name(0), c.first_name) << c.what;
    }
}

TEST(ReadTextCells, Table) {
    struct Case {
        const char* what;
        std::string text;
        std::string separator;
        Rows expected;
    };
    // A quote opens a quoted field only at the start of a field; later in the field it is an
    // ordinary character, as in 5" disk. Rows are padded to the widest one, so a title line above
    // a three-column table gains two empty cells. The text with a NUL byte is given with its
    // length, because a plain literal would end at that byte.
    const std::vector<Case> cases = {
        {"quoted separator and line break", "a,\"b,c\",\"d\ne\"\n1,2,3\n", ",", {{"a", "b,c", "d\ne"}, {"1", "2", "3"}}},
        {"doubled quotes", "\"say \"\"hi\"\"\",x\n", ",", {{"say \"hi\"", "x"}}},
        {"text after a closing quote stays in the field", "\"ab\"cd,e\n", ",", {{"abcd", "e"}}},
        {"a quote inside a field is a character", "5\" disk;x\n", ";", {{"5\" disk", "x"}}},
        {"CR LF", "a,b\r\n1,2\r\n", ",", {{"a", "b"}, {"1", "2"}}},
        {"mixed line ends", "a,b\r1,2\n3,4\r\n5,6", ",", {{"a", "b"}, {"1", "2"}, {"3", "4"}, {"5", "6"}}},
        {"blank lines are skipped", "\na,b\n\n\r\n1,2\n\n", ",", {{"a", "b"}, {"1", "2"}}},
        {"narrower and wider rows", "a,b,c\n1,2\n1,2,3,4\n", ",", {{"a", "b", "c", ""}, {"1", "2", "", ""}, {"1", "2", "3", "4"}}},
        {"a title line above the header", "Title\na;b;c\n1;2;3\n", ";", {{"Title", "", ""}, {"a", "b", "c"}, {"1", "2", "3"}}},
        {"trailing separators", "a;b;\n1;2;\n", ";", {{"a", "b", ""}, {"1", "2", ""}}},
        {"a line of separators is a row", ";;\n", ";", {{"", "", ""}}},
        {"an unclosed quote runs to the end", "a,\"bc\nd", ",", {{"a", "bc\nd"}}},
        {"a longer separator", "a::b::c\n1::2:3::4\n", "::", {{"a", "b", "c"}, {"1", "2:3", "4"}}},
        {"NUL bytes are characters", std::string("a\0b;c\n", 6), ";", {{std::string("a\0b", 3), "c"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(rows_of(read_text_cells(c.text, c.separator)), c.expected) << c.what;

    // The third argument limits the rows returned, and skipped blank lines do not use it up: with
    // a limit of 2 the rows are "a" and "b" although a blank line lies between them.
    EXPECT_EQ(rows_of(read_text_cells("a\n\nb\nc\n", ",", 2)), (Rows{{"a"}, {"b"}}));
    EXPECT_EQ(read_text_cells("", ",").num_rows(), 0u);
}

TEST_F(CsvTest, HeaderRowAndDataStartIndexParsedRows) {
    ImportOptions options;
    options.separator = ";";
    options.data_start_row = 2;  // before the header: the data start right after it
    // Parsed rows are counted from 1 without the blank line: "junk one" is 1, "junk two" 2, "A;B"
    // 3, "1;2" 4 and "3;4" 5. By lines of the file the header would be 4.
    const std::string path = file("h.csv", "junk one\n\njunk two\nA;B\n1;2\n3;4\n");
    const auto [table, meta] = CSVLoader::load_csv(path, 3, options);
    EXPECT_EQ(table.column_names(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(table.column("A").int_cells()[0], 1);
    EXPECT_EQ(table.num_rows(), 2u);
    EXPECT_EQ(meta.header_row, 3);
    // The metadata keeps the start row that was asked for, 2, not the row 4 where the data really
    // began.
    EXPECT_EQ(meta.info.at("data_start_row"), 2);
    EXPECT_EQ(meta.separator, ";");
    EXPECT_EQ(meta.format, "CSV");
    EXPECT_EQ(meta.sheet_name, "-");
    ASSERT_TRUE(meta.import_options);
    EXPECT_EQ(meta.import_options->separator, ";");

    // Row 5 is "3;4", so one data row is left. Counting lines of the file would make row 5 "1;2"
    // and leave two.
    options.data_start_row = 5;  // a parsed row: the blank line does not count
    EXPECT_EQ(CSVLoader::load_csv(path, 3, options).first.num_rows(), 1u);
    // A start beyond the last row is no error: the table keeps its two named columns and has no
    // rows.
    options.data_start_row = 60;
    const auto [none, _] = CSVLoader::load_csv(path, 3, options);
    EXPECT_EQ(none.num_rows(), 0u);
    EXPECT_EQ(none.num_columns(), 2u);
}

TEST_F(CsvTest, LoadFailuresWrapTheLastAttempt) {
    // The reason is nested inside the message of the CSV road. A file of line ends alone counts as
    // empty because blank lines give no rows, while a header row past the end has a reason of its
    // own: row 3 is asked for and two exist.
    EXPECT_EQ(failure_of([&] { CSVLoader::load_csv(file("e.csv", "")); }),
              tr_text("err_csv_read", {{"error", tr_text("err_file_no_usable_data")}}));
    EXPECT_EQ(failure_of([&] { CSVLoader::load_csv(file("b.csv", "\n\r\n\n")); }),
              tr_text("err_csv_read", {{"error", tr_text("err_file_no_usable_data")}}));
    EXPECT_EQ(failure_of([&] { CSVLoader::load_csv(file("o.csv", "a;b\n1;2\n"), 3); }),
              tr_text("err_csv_read", {{"error", tr_text("err_header_row_out_of_range")}}));
    // The reason for a missing file is not compared; the message is checked up to the place where
    // the reason is inserted.
    EXPECT_TRUE(failure_of([&] { CSVLoader::load_csv((dir_ / "missing.csv").string()); })
                    .starts_with(tr_text("err_csv_read", {{"error", ""}})));
}

TEST_F(CsvTest, BinaryFilesAndEndlessRowsHoldNoUsableData) {
    using namespace std::string_literals;
    const std::string no_data = tr_text("err_csv_read", {{"error", tr_text("err_file_no_usable_data")}});
    // The s suffix keeps the bytes after a NUL; a plain literal converted to std::string would end
    // at the first one, and the file would hold no NUL at all.
    EXPECT_EQ(failure_of([&] { CSVLoader::load_csv(file("nul.csv", "a,b\n1,\0\n"s)); }), no_data);
    EXPECT_EQ(failure_of([&] { CSVLoader::preview_csv(file("nul.csv", "\0\0\0\0"s)); }),
              tr_text("err_csv_preview_read", {{"error", tr_text("err_file_no_usable_data")}}));
    EXPECT_EQ(failure_of([&] { DataFileLoader().load_file(file("nul.csv", "x\0"s)); }), no_data);
    // Only the start of a file is probed: a late NUL byte is a character of a text cell.
    std::string late = "a,b\n";
    while (late.size() <= TEXT_PROBE_BYTES) late += "1,2\n";
    // The loop above has filled the text past the probed length, so this NUL byte lies outside the
    // part that is checked for binary data.
    late += "3,\0\n"s;
    // The header line and every data line are four bytes long, so the bytes after the header
    // divided by four give the number of rows, the one with the NUL included.
    EXPECT_EQ(CSVLoader::load_csv(file("late.csv", late)).first.column("b").size(), (late.size() - 4) / 4);

    // A row beyond the bound ends the load instead of growing without limit, quoted or not.
    const ImportOptions resolved = CSVLoader::_resolved_import_options(std::nullopt);
    // Two bytes over the bound, so that the row is too long by itself. The tests below pass bytes
    // straight to load_csv_bytes, which takes options that are already resolved.
    const std::string endless(MAX_ROW_BYTES + 2, 'x');
    EXPECT_EQ(failure_of([&] { CSVLoader::load_csv_bytes("a,b\n1,2\n" + endless, 1, resolved, DecimalMark::Auto); }),
              no_data);
    // The opening quote is never closed, so the field would run to the end of the text; the bound
    // must hold inside quotes as well.
    EXPECT_EQ(failure_of([&] { CSVLoader::load_csv_bytes("a,b\n\"" + endless, 1, resolved, DecimalMark::Auto); }),
              no_data);
    // So does a row of more cells than any table has, though shorter than the byte bound: its
    // list of cells would take eight times the row.
    std::string cells;
    // One pair more than the cell limit, all on one line. The next check makes sure that the row
    // stays below the byte bound, so the refusal can be put down to the number of cells.
    for (std::size_t i = 0; i <= MAX_ROW_CELLS; ++i) cells += "1,";
    ASSERT_LT(cells.size(), MAX_ROW_BYTES);
    EXPECT_EQ(failure_of([&] { CSVLoader::load_csv_bytes(cells, 1, resolved, DecimalMark::Auto); }), no_data);
    EXPECT_EQ(failure_of([&] { DataFileLoader().load_file(file("wide.csv", cells)); }), no_data);
}

// Every encoding's text is decoded at most once, and attempts that would read the same text are
// known, so a failed parse is not repeated.
TEST(TextAttempts, TextsMatchTheDecodersAndSameTextsAreKnown) {
    // The inputs cover plain ASCII, a byte-order mark, valid UTF-8, bytes valid in Windows-1252
    // but not in UTF-8, a byte Windows-1252 leaves undefined, and no bytes. The literal after the
    // mark is split because "a" is a hexadecimal digit and would be read as part of the escape
    // \xBF.
    const std::vector<std::string> inputs = {
        "a;b\n1;2\n", "\xEF\xBB\xBF" "a;b\n", "H\xC3\xB6he;1\n", "H\xF6he;1\n", "x\x80;\x9F\n", "x\x81\n", "",
    };
    for (const std::string& bytes : inputs) {
        TextAttempts attempts(bytes);
        std::vector<std::optional<std::string>> texts;
        for (std::size_t k = 0; k < TextAttempts::ENCODINGS.size(); ++k) {
            // decode_as reports failure with an empty optional where text(k) throws, so the
            // exception is turned into an empty optional below and both outcomes can be compared
            // directly.
            const auto expected = decode_as(bytes, TextAttempts::ENCODINGS[k]);
            std::optional<std::string> got;
            try {
                got = std::string(attempts.text(k));
            } catch (const ZorvikError&) {
            }
            EXPECT_EQ(got, expected) << ::testing::PrintToString(bytes) << " #" << k;
            // same_as(k) names an earlier attempt with the same text. It has to be smaller than k,
            // since the parse of that attempt is the one whose result stands for this one; its
            // text is already in the list then.
            if (const auto same = attempts.same_as(k); same && got) {
                EXPECT_LT(*same, k);
                EXPECT_EQ(texts[*same], got) << ::testing::PrintToString(bytes) << " #" << k;
            }
            // Failed attempts are stored too, so that a position in the list stays the number of
            // its encoding.
            texts.push_back(got);
        }
    }
}

// Large texts are read in parts on several threads; with tiny parts small texts are too, and
// the outcome must be the serial one, failures included.
TEST_F(CsvTest, ReadingInPartsGivesTheSerialOutcome) {
    // Puts into one text what makes a cut between parts difficult: line ends and separators inside
    // quotes, blank lines with mixed line ends, and rows wider than the header. Rows normally have
    // three cells; every 41st has six, against four header names. A part that starts inside quotes
    // must not take the line end there for the end of a row.
    std::string mixed = "Zeit;Name;Wert;Breite\r\n";
    for (int r = 0; r < 300; ++r) {
        mixed += fmt::format("{};", r * 0.5);
        mixed += (r % 17 == 3) ? "\"mit ; und\r\nZeilenende\";" : fmt::format("n{};", r % 5);
        mixed += fmt::format("{},{}", r, r % 10);
        if (r % 41 == 7) mixed += ";1;2;3";  // wider than the others
        mixed += (r % 23 == 0) ? "\r\n\r\n\n" : "\r\n";
    }
    // Column b holds "x" in 44 of its 400 cells, so numbers and stray text mix in one column, and
    // the last column holds elapsed times such as 00:01:01 for r = 61.
    std::string plain = "t,a,b,Dauer\n";
    for (int r = 0; r < 400; ++r)
        plain += fmt::format("{},{}.5,{},00:{:02d}:{:02d}\n", r, r * 3, (r % 9 == 4) ? "x" : "7", r / 60, r % 60);
    // Keeps the rows whose first cell starts with "1" and then drops that column. It is used with
    // header row 3, which is the line of r = 1, so the column names there come from data.
    ImportOptions prefixed;
    prefixed.keep_prefix = "1";
    prefixed.ignore_first_col = true;
    struct Case {
        const char* what;
        std::string text;
        std::int64_t header_row;
        ImportOptions options;
    };
    const std::vector<Case> cases = {
        {"quoted line ends, blank lines, wider rows", mixed, 1, {}},
        {"plain", plain, 1, {}},
        {"header further down, prefix filter", plain, 3, prefixed},
        {"header row beyond the end", plain, 1000, {}},
    };
    // Folds success and failure into one comparable pair: the table with its separator and
    // encoding, or no table with the message. Without a second argument the normal part size
    // applies, which gives the reference outcome.
    const auto outcome = [](const Case& c, std::size_t part_bytes = PART_BYTES) {
        const ImportOptions resolved = CSVLoader::_resolved_import_options(c.options);
        try {
            auto [table, meta] = CSVLoader::load_csv_bytes(c.text, c.header_row, resolved, DecimalMark::Auto, part_bytes);
            return std::make_pair(std::optional<Table>(std::move(table)), meta.separator + meta.encoding);
        } catch (const ZorvikError& e) {
            return std::make_pair(std::optional<Table>(), std::string(e.what()));
        }
    };
    for (const Case& c : cases) {
        const auto serial = outcome(c);
        // Seven bytes is shorter than a data row, so possible cuts fall inside cells, quotes and
        // pairs of CR and LF; the larger sizes cut more rarely. The check that follows makes sure
        // that the text really is divided, since otherwise serial would be compared with serial.
        for (std::size_t part : {7, 64, 500}) {
            ASSERT_GT(parallel_parts(c.text.size(), part), 1u);
            const auto parts = outcome(c, part);
            EXPECT_EQ(parts.second, serial.second) << c.what << " in parts of " << part;
            // Both must have a table or both must lack one before the tables are taken out of
            // their optionals.
            ASSERT_EQ(parts.first.has_value(), serial.first.has_value()) << c.what;
            if (serial.first) { EXPECT_TRUE(*parts.first == *serial.first) << c.what << " in parts of " << part; }
        }
    }
    // Comparing parts with serial would also pass if both were wrong in the same way, so a few
    // cells are checked against known values. The 300 rows show that neither quoted line ends nor
    // blank lines added any.
    const auto mixed_table = outcome(cases[0]).first;
    ASSERT_TRUE(mixed_table);
    EXPECT_EQ(mixed_table->num_rows(), 300u);
    EXPECT_EQ(mixed_table->column("Name").text_at(3), "mit ; und\r\nZeilenende");
    EXPECT_EQ(mixed_table->column("Wert").number_at(11), 11.1);  // "11,1": the decimal comma
    const auto plain_table = outcome(cases[1]).first;
    ASSERT_TRUE(plain_table);
    EXPECT_EQ(plain_table->column("Dauer").text_at(61), "00:01:01");  // elapsed times stay text
}

TEST_F(CsvTest, PrefixesTestTheFirstColumnBeforeItIsDropped) {
    // The fourth line has a blank before $D, and the prefix below has blanks around it. The row is
    // kept all the same, so blanks at the start of the cell do not count in the test.
    const std::string path = file("p.csv", "id;a;b\n$D;1;2\n$X;3;4\n $D;5;6\n#;7;8\n");
    ImportOptions options;
    options.keep_prefix = " $D ";
    options.ignore_first_col = true;
    auto [kept, meta] = CSVLoader::load_csv(path, 1, options);
    EXPECT_EQ(kept.column_names(), (std::vector<std::string>{"a", "b"}));
    // Rows 1 and 3 pass the filter. Had the first column been dropped before the filter, the
    // prefix would have been compared with "1", "3", "5" and "7", and no row would have been left.
    EXPECT_EQ(kept.column("a"), Column::ints({1, 5}));
    EXPECT_EQ(meta.import_options->keep_prefix, "$D");

    // Starts again from default options, so that the keep filter and the dropped first column do
    // not carry over.
    options = {};
    options.skip_prefix = "$X";
    options.ignore_last_col = true;
    const auto [skipped, _] = CSVLoader::load_csv(path, 1, options);
    EXPECT_EQ(skipped.column_names(), (std::vector<std::string>{"id", "a"}));
    // The blank is ignored for the filter but stays in the stored text, here " $D".
    EXPECT_EQ(texts_of(skipped.column("id")), (std::vector<std::string>{"$D", " $D", "#"}));
}

TEST_F(CsvTest, RowsWiderThanTheHeaderKeepTheirData) {
    // Every data row ends with a separator the header lacks.
    ImportOptions options;
    options.separator = ";";
    // "1;2;" has three cells under a header of two. The third column is kept although it is empty,
    // and its name comes from its position counted from 1.
    const auto [table, _] = CSVLoader::load_csv(file("w.csv", "a;b\n1;2;\n3;4;\n"), 1, options);
    EXPECT_EQ(table.column_names(), (std::vector<std::string>{"a", "b", "Unnamed: 3"}));
    EXPECT_EQ(table.num_rows(), 2u);
    EXPECT_EQ(table.column("b").int_cells()[1], 4);
}

TEST(SanitizeColumns, Table) {
    using Names = std::vector<std::string>;
    // Names are trimmed first, and an empty name or "NaN" becomes "Unnamed: " with its position. A
    // repeated name gets the next free number: in the second list the third name cannot become
    // A.1, which is taken, and becomes A.2. A generated name counts as taken too, so a real
    // "Unnamed: 2" after it gets ".1".
    EXPECT_EQ(CSVLoader::_sanitize_columns({" A ", "", "A", "NaN"}), (Names{"A", "Unnamed: 2", "A.1", "Unnamed: 4"}));
    EXPECT_EQ(CSVLoader::_sanitize_columns({"A", "A.1", "A", "A"}), (Names{"A", "A.1", "A.2", "A.3"}));
    EXPECT_EQ(CSVLoader::_sanitize_columns({"x", " ", "Unnamed: 2"}), (Names{"x", "Unnamed: 2", "Unnamed: 2.1"}));
    EXPECT_EQ(CSVLoader::_sanitize_columns({}), Names{});
}

// Whole-number columns are converted as well, so expected values can be written as doubles. A list
// with NaN in it never equals another, so gaps are checked with std::isnan instead.
std::vector<double> floats_of(const Column& column) { return column.to_doubles(); }

TEST(NormalizeTypes, AutomaticDecimalMark) {
    // The reading that fits more cells wins, and enough cells must fit for the column to become
    // numbers. With five cells each, four are enough and three are not: "one gap" and "stray
    // point" are converted, while "two gaps" and "names" stay text.
    const Table t = CSVLoader::_normalize_types(text_table({
        {"tie", {"12.5", "1.5", "2", "3", "4"}},
        {"comma", {"12,5", "1.234,5", "2", "3", "4"}},
        {"whole", {"1", " 2 ", "-3", "+4", "5"}},
        {"one gap", {"1", "", "3", "4", "5"}},
        {"two gaps", {"1", "", "", "4", "5"}},
        {"names", {"Anna", "Bert", "1", "2", "3"}},
        {"special", {"inf", "-inf", "1e3", ".5", "1."}},
        // Points count in the decimal-comma reading only between thousands: dotted dates stay
        // dates, and "12.34" is no number there.
        {"dates", {"01.05.2024", "02.05.2024", "03.05.2024", "04.05.2024", "05.05.2024"}},
        {"thousands", {"1.234.567,5", "1.234", "2,5", "-1.000", "0,5"}},
        {"stray point", {"12.34", "2,5", "3,5", "4,5", "5,5"}},
    }));
    // Both readings read every value: the direct one wins the tie.
    EXPECT_EQ(floats_of(t.column("tie")), (std::vector<double>{12.5, 1.5, 2, 3, 4}));
    // "1.234,5" is 1234.5 in the decimal-comma reading: the point groups thousands. The direct
    // reading would get just the last three cells.
    EXPECT_EQ(floats_of(t.column("comma")), (std::vector<double>{12.5, 1234.5, 2, 3, 4}));
    ASSERT_TRUE(t.column("whole").is_int());
    EXPECT_EQ(t.column("whole").int_cells()[3], 4);
    // The gap needs NaN, so the column becomes floating point although each number in it is whole.
    ASSERT_TRUE(t.column("one gap").is_float());
    EXPECT_TRUE(std::isnan(t.column("one gap").f64()[1]));
    EXPECT_EQ(texts_of(t.column("two gaps")), (std::vector<std::string>{"1", "", "", "4", "5"}));
    EXPECT_EQ(texts_of(t.column("names"))[0], "Anna");
    EXPECT_EQ(floats_of(t.column("special")),
              (std::vector<double>{INFINITY, -INFINITY, 1000.0, 0.5, 1.0}));
    EXPECT_EQ(texts_of(t.column("dates"))[0], "01.05.2024");
    // The choice is made for the whole column. "1.234" alone would read directly as 1.234, but the
    // direct reading fits two of the five cells and the decimal-comma reading all five, so it is
    // 1234.
    EXPECT_EQ(floats_of(t.column("thousands")), (std::vector<double>{1234567.5, 1234, 2.5, -1000, 0.5}));
    const std::vector<double> stray = floats_of(t.column("stray point"));
    // The cell that does not fit the chosen reading becomes NaN; it is neither read directly as
    // 12.34 nor turned into 1234.
    EXPECT_TRUE(std::isnan(stray[0]));
    EXPECT_EQ(stray[1], 2.5);
}

// The number reading against the plain one, cell by cell: a one-cell column takes the direct
// reading when it reads, else the decimal-comma reading, else stays text.
TEST(NormalizeTypes, ReadingAgreesWithThePlainNumberRule) {
    // Digits, both marks, exponent, signs, a blank and the letters of "nan" and "inf", so that
    // random texts often come close to being a number.
    const std::string alphabet = "0123456789.,eE+- nafiINF";
    // A fixed start value gives the same texts on every run, so a failure can be repeated. The
    // multiplication is meant to wrap around at 64 bits, and the upper bits are used because the
    // lowest bits of such a generator repeat after few steps.
    std::uint64_t state = 12345;
    const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>(state >> 33);
    };
    // Edge cases that random texts would seldom hit: values too large or too small for a double,
    // digits beyond its precision, and misplaced thousands points. 9007199254740993 is 2^53 + 1,
    // which a double cannot hold but a 64-bit integer can; 99999999999999999999 is too large for
    // that integer.
    std::vector<std::string> texts = {"1e400", "-1e-400", "123456789012345678901234", "0.1234567890123456789012",
                                      "9007199254740993", "99999999999999999999", "1.234.567", ".5", "5.", "+,5",
                                      "1.234,5", "12.34,5", "01.05.2024", "1.2,5", "-1.234", "1.234,5e2", " 1.234 ",
                                      "1,234.5", "1.234.56", "inf", "-Infinity", "1.234,"};
    for (int i = 0; i < 20000; ++i) {
        std::string t;
        const std::size_t length = 1 + next() % 12;
        for (std::size_t k = 0; k < length; ++k) t.push_back(alphabet[next() % alphabet.size()]);
        texts.push_back(t);
    }
    // Rewrites a decimal-comma text as a plain one, "1.234,5" as "1234.5". It does not check where
    // the points stand; that is left to parse_decimal_comma, and this text serves to tell whether
    // the number is whole.
    const auto comma_form = [](std::string_view t) {
        std::string out;
        for (char c : trim_view(t)) {
            if (c == '.') continue;
            out.push_back(c == ',' ? '.' : c);
        }
        return out;
    };
    // True for digits with at most one sign before them. A sign alone or an empty text does not
    // count.
    const auto whole_text = [](std::string_view t) {
        if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
        return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
    };
    for (const std::string& t : texts) {
        // A forced "," reads by the decimal-comma rule alone.
        const Table forced_table = CSVLoader::_normalize_types(text_table({{"x", {t}}}), ",");
        const Column& forced = forced_table.column("x");
        const std::optional<double> comma = parse_decimal_comma(t);
        // Number or text must agree before the value is read, since a text column has no number to
        // compare.
        ASSERT_EQ(forced.is_number(), comma.has_value()) << t;
        if (comma) { EXPECT_EQ(forced.number_at(0), *comma) << t; }

        const Table out = CSVLoader::_normalize_types(text_table({{"x", {t}}}));
        const Column& c = out.column("x");
        const std::string_view trimmed = trim_view(t);
        // The expected result follows the rule directly: the plain reading first, and the
        // decimal-comma reading if that gives nothing or NaN. So "1.234" stays 1.234, while
        // "1.234.567" becomes 1234567.
        std::optional<double> expected = pandas_number(trimmed);
        std::string chosen(trimmed);
        if (!expected || std::isnan(*expected)) {
            chosen = trim(comma_form(t));
            expected = parse_decimal_comma(trimmed);
        }
        if (!expected || std::isnan(*expected)) {
            EXPECT_TRUE(c.is_text()) << t;
            continue;
        }
        ASSERT_TRUE(c.is_number()) << t;
        std::int64_t whole = 0;
        // std::from_chars does not accept a leading "+", so it is stepped over. Digits beyond the
        // 64-bit range give an error code, and the column is then expected to hold doubles instead
        // of integers.
        const bool fits = whole_text(chosen) &&
                          std::from_chars(chosen.data() + (chosen[0] == '+'), chosen.data() + chosen.size(), whole).ec ==
                              std::errc();
        // Integers and doubles are compared in their own type; through a double, 9007199254740993
        // would equal its neighbour and a lost digit would pass unseen.
        EXPECT_EQ(c.is_int(), fits) << t;
        if (c.is_int()) EXPECT_EQ(c.int_cells()[0], whole) << t;
        else EXPECT_EQ(c.f64()[0], *expected) << t;
    }
}

TEST(NormalizeTypes, ForcedDecimalMarks) {
    const Table in = text_table({
        {"german", {"1.234,5", "2,5", "", "3"}},
        {"point", {"3.85", "4.1", "", "5"}},
        {"names", {"Anna", "Bert", "Carl", "1,5"}},
        {"dates", {"2024-05-01", "2024-05-02", "", ""}},
    });
    // Three of the four cells in "german" read with the comma and the empty one becomes NaN. In
    // "names" just "1,5" reads, one of four, so that column stays text.
    const Table comma = CSVLoader::_normalize_types(in, ",");
    ASSERT_TRUE(comma.column("german").is_float());
    EXPECT_DOUBLE_EQ(comma.column("german").f64()[0], 1234.5);
    EXPECT_TRUE(std::isnan(comma.column("german").f64()[2]));
    // Forcing "," does not make 3.85 into 385: such points are no thousands separators.
    EXPECT_EQ(texts_of(comma.column("point"))[0], "3.85");
    EXPECT_EQ(texts_of(comma.column("names"))[0], "Anna");
    EXPECT_EQ(texts_of(comma.column("dates"))[0], "2024-05-01");

    const Table point = CSVLoader::_normalize_types(in, ".");
    EXPECT_DOUBLE_EQ(point.column("point").f64()[0], 3.85);
    EXPECT_TRUE(point.column("german").is_text());  // "3" alone is not most of the column

    // This mark is decided per column: "point" has no commas and is read with the point, "german"
    // is read with the comma, both in the same table.
    const Table where_found = CSVLoader::_normalize_types(in, DecimalMark::CommaWhereFound);
    EXPECT_DOUBLE_EQ(where_found.column("point").f64()[0], 3.85);
    EXPECT_DOUBLE_EQ(where_found.column("german").f64()[1], 2.5);
}

TEST(NormalizeTypes, TimeLikeColumns) {
    const Table t = CSVLoader::_normalize_types(text_table({
        {"Zeit", {" 00:01:05 ", "00:01:06", "00:01:07", "00:01:08"}},
        {"Time", {"0.5", "1.0", "1.5", "2.0"}},
        {"Zeit_s", {"1,5", "2,5", "3,5", "4,5"}},
    }));
    // The blanks around the first time are removed, unlike the one in " $D" in column "id" of the
    // prefix test. A time-like name does not keep a column as text: "Time" and "Zeit_s" hold
    // numbers and become numbers.
    EXPECT_EQ(texts_of(t.column("Zeit")), (std::vector<std::string>{"00:01:05", "00:01:06", "00:01:07", "00:01:08"}));
    EXPECT_EQ(floats_of(t.column("Time")), (std::vector<double>{0.5, 1.0, 1.5, 2.0}));
    EXPECT_EQ(floats_of(t.column("Zeit_s")), (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
}

TEST(NormalizeTypes, OtherKindsAndMissingTextsStay) {
    // Columns that are already numbers must pass through unchanged, and missing texts must stay
    // missing and not turn into empty ones. The first comparison has NaN on both sides, so it
    // relies on Column's equality accepting that.
    Table in;
    in.append("f", Column::floats({1.5, NAN}));
    in.append("i", Column::optional_ints({1, std::nullopt}));
    in.append("t", Column::optional_texts({std::string("x"), std::nullopt}));
    in.append("n", Column::optional_texts({std::string("7"), std::nullopt}));
    const Table out = CSVLoader::_normalize_types(in);
    EXPECT_EQ(out.column("f"), in.column("f"));
    EXPECT_EQ(out.column("i"), in.column("i"));
    EXPECT_EQ(out.column("t"), in.column("t"));
    EXPECT_TRUE(out.column("n").is_text());  // one value of two is below the 80 % share
    // A table without columns still has a row count, which must not fall to zero.
    EXPECT_EQ(CSVLoader::_normalize_types(Table::with_rows(3)).num_rows(), 3u);
}

TEST(ResolvedImportOptions, FromTheRecord) {
    // Empty texts stand for "not set" and become "auto". A start row of 0 also means not set and
    // becomes the default 2, while a negative one is raised to 1.
    ImportOptions given;
    given.separator = "";
    given.decimal = "";
    given.data_start_row = 0;
    given.keep_prefix = "  $1 ";
    ImportOptions r = CSVLoader::_resolved_import_options(given);
    EXPECT_EQ(r.separator, "auto");
    EXPECT_EQ(r.decimal, "auto");
    EXPECT_EQ(r.data_start_row, 2);
    EXPECT_EQ(r.keep_prefix, "$1");
    given.data_start_row = -4;
    EXPECT_EQ(CSVLoader::_resolved_import_options(given).data_start_row, 1);
    // No options at all give the defaults, so default options are already in resolved form.
    EXPECT_EQ(CSVLoader::_resolved_import_options(std::nullopt), ImportOptions{});
}

TEST(ResolvedImportOptions, FromAMap) {
    // The message below is compared with English words, and this test has no fixture to set the
    // language; it puts "de" back at its end.
    set_current_language("en");
    using J = nlohmann::ordered_json;
    // Values may come as text or as numbers, and keys left out take their defaults. A start row
    // given as " 4 " is trimmed and read.
    const ImportOptions r = CSVLoader::_resolved_import_options(
        J{{"separator", ";"}, {"data_start_row", " 4 "}, {"ignore_first_col", true}, {"skip_prefix", " # "}});
    EXPECT_EQ(r.separator, ";");
    EXPECT_EQ(r.decimal, "auto");
    EXPECT_EQ(r.data_start_row, 4);
    EXPECT_TRUE(r.ignore_first_col);
    EXPECT_FALSE(r.ignore_last_col);
    EXPECT_EQ(r.skip_prefix, "#");
    EXPECT_EQ(CSVLoader::_resolved_import_options(J{{"data_start_row", 3.0}}).data_start_row, 3);
    EXPECT_EQ(CSVLoader::_resolved_import_options(J{{"data_start_row", ""}}).data_start_row, 2);
    EXPECT_EQ(CSVLoader::_resolved_import_options(J{{"data_start_row", nullptr}}).data_start_row, 2);
    // The number 3.0 is accepted because it is whole, but the text "3.0" is not: text must be
    // written as a whole number. An empty text or null counts as not set and is no error.
    for (const J& bad : {J("abc"), J(2.5), J("3.0"), J::array()}) {
        EXPECT_TRUE(failure_of([&] { CSVLoader::_resolved_import_options(J{{"data_start_row", bad}}); })
                        .starts_with("The data start row must be a whole number"))
            << bad.dump();
    }
    set_current_language("de");
}

TEST_F(CsvTest, PreviewGivesTextCellsByPosition) {
    // The lines end with a separator, so the last column is the empty fourth one. Dropping the
    // first and the last leaves "a" and "b".
    const std::string path = file("v.csv", "id;a;b;\n1;2,5;x;\n3;4;y;\n5;6;z;\n");
    ImportOptions options;
    options.ignore_first_col = true;
    options.ignore_last_col = true;
    const auto [grid, meta] = CSVLoader::preview_csv(path, 2, options);
    // The names are positions counted after the columns were dropped. The header line is an
    // ordinary row of the preview, so of the two rows asked for the first holds "a", and "2,5"
    // stays text.
    EXPECT_EQ(grid.column_names(), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(texts_of(grid.column("1")), (std::vector<std::string>{"a", "2,5"}));
    EXPECT_EQ(meta.separator, ";");
    EXPECT_EQ(meta.header_row, 1);
    EXPECT_EQ(meta.encoding, "utf-8-sig");
    // A request for no rows still gives one.
    EXPECT_EQ(CSVLoader::preview_csv(path, 0).first.num_rows(), 1u);
    EXPECT_EQ(failure_of([&] { CSVLoader::preview_csv(file("e.csv", "")); }),
              tr_text("err_csv_preview_read", {{"error", tr_text("err_file_no_usable_data")}}));
}

TEST_F(CsvTest, DottedDatesStayDatesOnTheTimeAxis) {
    const std::string path = file("d.csv", "Datum;Wert\n01.05.2024;1\n02.05.2024;2\n");
    const Table t = DataFileLoader().load_file_result(path).dataframe;
    ASSERT_TRUE(t.column("Datum").is_text());
    EXPECT_EQ(t.column("Datum").text_at(1), "02.05.2024");
    // The day passed in is the date of the first row. The column reaches this step as text, and
    // the date is recognised here; had the loader read the points as thousands separators, there
    // would be no date left to find.
    const TimelineCandidates candidates =
        prepare_timeline_candidates(t, timeline_labels("de"), days_from_civil({2024, 5, 1}));
    const TimelineCandidate* date = candidates.find("Datum");
    ASSERT_TRUE(date);
    EXPECT_TRUE(date->series.is_datetime());
}

TEST_F(CsvTest, GenericImporterThroughTheDoor) {
    const std::string path = file("flight.csv", "Time;Alt\n0,0;10\n0,5;11\n1,0;12\n");
    const DataFileLoader loader;
    const ImportResult result = loader.load_file_result(path);
    EXPECT_EQ(result.importer_key, "generic_csv");
    const Table& t = result.dataframe;
    // The time columns are derived from "Time" and placed before the columns of the file, which
    // keep their order and names. The last row, "1,0", is read as 1.0 seconds and gives 1000
    // milliseconds.
    EXPECT_EQ(t.column_names(), (std::vector<std::string>{"Time_s", "Time_ms", "Time_from_start_s",
                                                          "Time_from_start_ms", "Time_rel", "SampleIndex", "Time",
                                                          "Alt"}));
    EXPECT_EQ(t.column("Time_ms").int_at(2), 1000);
    ASSERT_TRUE(result.meta.raw_df);
    EXPECT_EQ(*result.meta.raw_df, t);
    EXPECT_EQ(result.meta.format, "CSV");
    EXPECT_EQ(result.meta.display_name, "flight.csv");
    EXPECT_TRUE(loader.supports_header_row_selection(path));
    EXPECT_EQ(loader.preview_file_result(path).importer_key, "generic_csv");

    const GenericCsvImporter importer;
    // These answers depend on the name, with upper and lower case alike: neither x.CSV nor
    // missing.csv has been written.
    EXPECT_TRUE(importer.can_handle("x.CSV"));
    EXPECT_FALSE(importer.can_handle("x.txt"));
    EXPECT_FALSE(importer.supports_header_row_selection("x.txt"));
    EXPECT_TRUE(importer.supports_header_row_selection((dir_ / "missing.csv").string()));
}

// Broken input gives a translated failure or a table, never a crash.
TEST_F(CsvTest, BadInput) {
    const DataFileLoader loader;
    const std::string csv_failure = tr_text("err_csv_read", {{"error", ""}});
    // Gives the number of columns of a loaded table, or 0 after a failure. Calls without an
    // expectation around them accept either outcome, as long as a failure is a ZorvikError with
    // the CSV message; another exception would end the test.
    const auto loads_or_fails_cleanly = [&](const std::string& what, const std::string& bytes,
                                            std::int64_t header_row = 1) {
        const std::string path = file("bad.csv", bytes);
        try {
            const auto [table, meta] = loader.load_file(path, header_row);
            return table.num_columns();
        } catch (const ZorvikError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(csv_failure)) << what << ": " << e.what();
        }
        // Written as std::size_t because the returns of a lambda without a declared result type
        // must agree, and num_columns() sets that type.
        return std::size_t{0};
    };

    loads_or_fails_cleanly("empty", "");
    EXPECT_EQ(loads_or_fails_cleanly("header only", "a;b;c\n"), 3u);
    std::string garbage;
    // The factor is odd, so any 256 bytes in a row contain each byte value once, NUL, quotes and
    // line ends among them.
    for (int i = 0; i < 5000; ++i) garbage.push_back(static_cast<char>((i * 7919 + 13) % 256));
    loads_or_fails_cleanly("binary garbage", garbage);
    // The length 13 is given because the text contains NUL bytes; it has to be changed together
    // with the literal.
    loads_or_fails_cleanly("NUL bytes", std::string("a,b\n1,\0\0\n\0,2\n", 13));
    // Separators stand at 1000, 101000 and so on, 105 in all, which cut the line into 106 columns.
    // The line is the header, so the table has no rows.
    std::string one_line(10 * 1024 * 1024, 'x');
    for (std::size_t i = 1000; i < one_line.size(); i += 100000) one_line[i] = ';';
    EXPECT_GT(loads_or_fails_cleanly("10 MB single line", one_line), 50u);
    EXPECT_EQ(loads_or_fails_cleanly("mixed line ends", "a;b\r\n1;2\r3;4\n5;6"), 2u);
    loads_or_fails_cleanly("header row beyond the end", "a;b\n1;2\n", 10);
    // Five quotes, a line end and one more quote: the first opens a field, the next four are two
    // doubled quotes, and the last closes the field after the line end.
    loads_or_fails_cleanly("only quotes", "\"\"\"\"\"\n\"");
}

TEST(RealSamples, ChargerSampleCopiedAsCsvWithoutHeader) {
    const auto p = testing::sample("charger/LiPo[Storage_965_CH2].txt");
    if (p.empty()) GTEST_SKIP() << testing::samples_absent();
    TempDir dir;
    // The importer goes by the file name, so the bytes are copied unchanged under a ".csv" name.
    const auto copy = dir / "lipo.csv";
    testing::write_file(copy, testing::read_file(p));
    const DataFileLoader loader;
    // A ".txt" is no business of the delimited-text importers.
    EXPECT_FALSE(GenericCsvImporter().can_handle(p.string()));

    // The rows kept are those whose first cell starts with "$2"; that marker column is then
    // dropped, which leaves columns of numbers. Without the filter, rows of other kinds would
    // share these columns.
    ImportOptions options;
    options.keep_prefix = "$2";
    options.ignore_first_col = true;
    const ImportResult r = loader.load_file_result(copy.string(), 1, options);
    EXPECT_EQ(r.importer_key, "generic_csv");
    EXPECT_EQ(r.meta.separator, ";");
    EXPECT_EQ(r.dataframe.num_columns(), 21u);
    EXPECT_EQ(r.dataframe.num_rows(), 867u);  // the first line is the header
    for (std::size_t c = 0; c < r.dataframe.num_columns(); ++c)
        EXPECT_TRUE(r.dataframe.column(c).is_number()) << r.dataframe.name(c);
}

}  // namespace
}  // namespace zorvik
