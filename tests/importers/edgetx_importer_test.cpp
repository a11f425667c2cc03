/*
 * Checks how logs of two radio families are recognised and turned into tables, mostly with texts
 * built here and written to a temporary directory. The helpers assemble a row from date and time,
 * telemetry cells and a fixed tail, so its length follows from the telemetry: 2 + 24 + 51 = 77
 * cells. Tests enter at three levels: an importer's can_handle and load_file, the CSV loaders'
 * static functions, and DataFileLoader, which must also pick the importer. Others read one text in
 * tiny parts and demand the serial outcome, and one uses a recorded log if it is present.
 */
#include "importers/edgetx_importer.hpp"

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/datetime.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "hott_fixtures.hpp"
#include "importers/ethos_importer.hpp"
#include "importers/import_manager.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using testing::TempDir;
using Names = std::vector<std::string>;

// Nothing is quoted here, so a cell that contains a comma has to arrive with its own quotes, as
// the GPS cells with decimal commas do.
std::string join(const Names& cells) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + cells[i];
    return out;
}

// An empty part adds nothing, so header_line({}) is Date and Time followed directly by the tail.
Names concat(std::initializer_list<Names> parts) {
    Names out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Taken from the loader, so the texts follow its list. The fixed positions in tail_values and
// counts such as 63 and 77 do not: they assume 51 names.
const Names& tail() { return EdgeTxCsvLoader::BASE_TAIL_HEADER(); }

// Sticks, switches, LSW, 32 channels at 1500 and the transmitter battery.
Names tail_values() {
    Names v(tail().size(), "0");
    // Positions count from the start of the tail: 17 is LSW, 18 to 49 are the 32 channels and 50
    // is the battery. A name inserted earlier in the tail would shift them.
    v[17] = "0x0000000000000000";
    for (std::size_t ch = 0; ch < 32; ++ch) v[18 + ch] = "1500";
    v.back() = "7.9";
    return v;
}

// The key is the number of telemetry cells. at() throws for a count without a layout, so a wrong
// number ends the test instead of quietly giving an empty header.
Names layout(std::size_t count) { return EdgeTxCsvLoader::EXTRA_LAYOUTS().at(count); }

// The prefix is the telemetry part of the header. Left empty, it makes a header shorter than rows
// with telemetry, and the loader then has to name the surplus cells itself.
std::string header_line(const Names& prefix) { return join(concat({{"Date", "Time"}, prefix, tail()})); }

// The second is printed as it is, without wrapping at 60, so a caller with more rows passes i %
// 60. The fixed .500 is what the DateTime check expects as 500000 microseconds.
std::string row_line(int second, const Names& telemetry) {
    return join(concat({{"2024-05-01", fmt::format("10:00:{:02d}.500", second)}, telemetry, tail_values()}));
}

// One value per name of the layout of 24, in its order.
Names values24(int i) {
    // Callers rely on the positions: index 18 is VSpd and 19 the GPS cell, so erasing 18 leaves
    // the 23 cells of that layout with GPS at 18. The flight mode has blanks on both sides so that
    // trimming can be checked.
    return {"-60", "-61", "100", "10", "0", "6", "25", "-70", "99", "8",  // link
            "7.4", "1.5", "120", "80",                                   // power
            "0.1", "-0.2", "1.5", " ACRO ", "0.5",                        // attitude, FM, VSpd
            fmt::format("47.{:04d} 8.5", 1000 + i), "30", "-90", "100", "9"};
}

// Ten cells for the same columns as the first ten of values24, with other signal values (-50
// against -60 in the first), so a short row that lands in the wrong columns or rows shows up.
Names link_values() { return {"-50", "-51", "90", "11", "1", "6", "25", "-71", "98", "9"}; }

std::string write(const TempDir& dir, const std::string& name, const std::string& text) {
    const auto path = (dir / name).string();
    testing::write_file(path, text);
    return path;
}

// Runs f and returns the message of the ZorvikError it throws. Another kind of exception passes
// through and fails the test, and a call that succeeds gives a text that matches no expected
// message.
template <class F>
std::string failure_of(F&& f) {
    try {
        f();
    } catch (const ZorvikError& e) {
        return e.what();
    }
    return "(no failure)";
}

// A cell without a readable number comes back as NaN. Since NaN never equals itself, comparing the
// whole vector with EXPECT_EQ also proves that no value is missing.
std::vector<double> numbers(const Table& t, const std::string& name) { return t.column(name).to_doubles(); }

// ---- EdgeTX --------------------------------------------------------------------------------------

TEST(EdgeTxRecognition, Table) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string name;
        std::string text;
        bool expected;
    };
    // Starts with the line end that the headers lack. Without telemetry the row has 2 + 51 = 53
    // cells, exactly as many as the base header.
    const std::string data = "\n" + row_line(0, {});
    Names without_ch32 = tail();
    // Index 49 of the tail is CH32(us), the last channel, just before the battery.
    without_ch32.erase(without_ch32.begin() + 49);
    // Each case has its own file name because the extension counts too: i.txt holds the same text
    // as a.csv and is refused. For a GPS column the cells decide: a position after an empty cell
    // is enough, while other text or a column never filled is not.
    const std::vector<Case> cases = {
        {"the base header", "a.csv", header_line({}) + data, true},
        {"cells padded with blanks", "b.csv", " Date , Time ," + join(tail()) + data, true},
        {"a BOM before the header", "c.csv", "\xEF\xBB\xBF" + header_line({}) + data, true},
        {"Time before Date", "d.csv", join(concat({{"Time", "Date"}, tail()})) + data, false},
        {"no CH32(us), LSW still there", "e.csv", join(concat({{"Date", "Time"}, without_ch32})) + data, true},
        {"fewer than 20 cells", "f.csv", "Date,Time,CH1(us),CH32(us),TxBat(V)\n1,2,3,4,5\n", false},
        // Logs without the channel outputs: the radio's own marks.
        {"OpenTX: LSW and TxBat(V)", "o1.csv", "Date,Time,GSpd(kmh),RSSI(dB),RxBt(V),GPS,GAlt(m),LSW,TxBat(V)\n", true},
        {"EdgeTX: the four sticks", "o2.csv", "Date,Time,Cels(V),TQly,GPS,Rud,Ele,Thr,Ail\n", true},
        {"three sticks only", "o3.csv", "Date,Time,Cels(V),TQly,Rud,Ele,Thr\n2024-01-01,10:00:00,1,2,3,4,5\n", false},
        {"TxBat(V) with switches", "o4.csv", "Date,Time,RSSI(dB),SA,SB,TxBat(V)\n", true},
        {"TxBat(V) alone", "o5.csv", "Date,Time,RSSI(dB),SA,TxBat(V)\n", false},
        {"a GPS column of positions", "o6.csv",
         "Date,Time,GPS,Alt(m)\n2024-01-01,10:00:00,,1\n2024-01-01,10:00:01,47.1 8.5,2\n", true},
        {"a GPS column of other text", "o7.csv", "Date,Time,GPS,Alt(m)\n2024-01-01,10:00:00,on,1\n", false},
        {"a GPS column never filled", "o8.csv", "Date,Time,GPS,Alt(m)\n2024-01-01,10:00:00,,1\n", false},
        {"no Date, Time first", "o9.csv", "Time,Date,LSW,Rud,Ele,Thr,Ail\n", false},
        // Ethos shares names with the radios' logs: its logs stay with its importer, and its
        // stick names mark a header as no log of this kind.
        {"an Ethos log", "p1.csv",
         "Date,Time,TxBat(V),LiPo1(V),RxBatt(V),GPS,GPS alt(m),GPS speed(knots),SA,SB,SC,LSW\n", false},
        {"Ethos stick names", "p2.csv", "Date,Time,Rudder,Elevator,Throttle,Aileron,SA,SB,TxBat(V)\n", false},
        {"a blank first line", "g.csv", "\n" + header_line({}) + data, false},
        {"an empty file", "h.csv", "", false},
        {"not a .csv", "i.txt", header_line({}) + data, false},
    };
    for (const auto& c : cases) {
        const std::string path = write(dir, c.name, c.text);
        EXPECT_EQ(EdgeTxImporter().can_handle(path), c.expected) << c.what;
    }
    // A file that cannot be opened has to give false, not an exception.
    EXPECT_FALSE(EdgeTxImporter().can_handle((dir / "missing.csv").string()));
}

TEST(EdgeTxTelemetryNames, LayoutsThenNumberedNames) {
    // Both ends are included, so telem(1, 2) gives Telem_01 and Telem_02.
    const auto telem = [](int from, int to) {
        Names out;
        for (int k = from; k <= to; ++k) out.push_back(fmt::format("Telem_{:02d}", k));
        return out;
    };
    struct Case {
        std::size_t count;
        Names expected;
    };
    // A count without a layout of its own falls back to a shorter layout, and the remaining cells
    // are numbered from 1: 18 cells are the layout of 16 plus Telem_01 and Telem_02. With 8 cells
    // no layout is used and every name is numbered.
    const std::vector<Case> cases = {
        {0, {}},
        {8, telem(1, 8)},
        {10, layout(10)},
        {18, concat({layout(16), telem(1, 2)})},
        {25, concat({layout(24), telem(1, 1)})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EdgeTxCsvLoader::_canonical_prefix_for_length(c.count), c.expected) << c.count;
    }
    EXPECT_EQ(layout(24), concat({{"1RSS(dB)", "2RSS(dB)", "RQly(%)", "RSNR(dB)", "ANT", "RFMD", "TPWR(mW)", "TRSS(dB)",
                                   "TQly(%)", "TSNR(dB)", "RxBt(V)", "Curr(A)", "Capa(mAh)", "Bat%(%)", "Ptch(rad)",
                                   "Roll(rad)", "Yaw(rad)", "FM", "VSpd(m/s)", "GPS", "GSpd(kmh)", "Hdg(°)", "Alt(m)",
                                   "Sats"}}));
    // The row lengths in the load tests and the indexes into the tail rest on this number, so a
    // changed tail shows here first.
    EXPECT_EQ(tail().size(), 51u);
}

TEST(EdgeTxLoad, RowsLongerThanTheBaseHeaderGetTheirLayoutColumns) {
    TempDir dir;
    // Four long rows to one short one: the partly filled columns still read as numbers (80 %).
    std::string text = header_line({});
    // Row 1 has 2 + 10 + 51 = 63 cells and the others 77, against 53 names in the header.
    for (int i = 0; i < 5; ++i) text += "\n" + row_line(i, i == 1 ? link_values() : values24(i));
    const std::string path = write(dir, "dyn.csv", text + "\n");
    const ImportResult r = DataFileLoader().load_file_result(path);
    EXPECT_EQ(r.importer_key, "edgetx");
    const Table& t = r.dataframe;
    ASSERT_EQ(t.num_rows(), 5u);
    EXPECT_EQ(r.meta.format, "EDGETX CSV");
    // Counts the columns of the file itself, before DateTime and the aliases join the table.
    EXPECT_EQ(r.meta.info["edge_tx_variant"], "77 cols");
    EXPECT_EQ(r.meta.info["edge_tx_row_lengths"], nlohmann::ordered_json::parse("[63, 77]"));
    EXPECT_EQ(r.meta.info["edge_tx_dynamic_columns"], true);

    // The final header: Date, Time, the 24 layout names, the tail.
    const auto final_header = EdgeTxCsvLoader::_build_final_header(concat({{"Date", "Time"}, tail()}), 77, {63, 77});
    // The longest row has 77 - 53 = 24 cells more than the header, which selects the layout of 24.
    // Its names go between Time and the tail, not at the end.
    EXPECT_EQ(final_header.names, concat({{"Date", "Time"}, layout(24), tail()}));

    // The short row fills only the link columns.
    EXPECT_EQ(numbers(t, "1RSS(dB)"), (std::vector<double>{-60, -50, -60, -60, -60}));
    EXPECT_EQ(numbers(t, "TSNR(dB)"), (std::vector<double>{8, 9, 8, 8, 8}));
    for (const char* name : {"RxBt(V)", "Ptch(rad)", "Alt(m)", "Sats", "GSpd(kmh)"}) {
        EXPECT_FALSE(std::isnan(t.column(name).number_at(0))) << name;
        EXPECT_TRUE(std::isnan(t.column(name).number_at(1))) << name;
    }
    // A cell that a short row lacks is an empty string in a text column, where the numeric columns
    // above give NaN.
    EXPECT_EQ(t.column("FM").text_at(1), "");
    EXPECT_EQ(t.column("Flight mode").text_at(0), "ACRO");
    // The tail is matched from the end of the row: it begins at cell 13 in the short row and at
    // cell 27 in the long ones. Filling from the left would put stick and switch values of row 1
    // into telemetry columns and leave its channels empty.
    EXPECT_EQ(numbers(t, "CH32(us)"), std::vector<double>(5, 1500));
    EXPECT_EQ(numbers(t, "TxBat(V)"), std::vector<double>(5, 7.9));

    // The date-time as the third of the file's own columns, and the clock as seconds from start.
    const auto& names = t.column_names();
    const auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_EQ(at("DateTime"), at("Date") + 2);
    EXPECT_EQ(t.column("DateTime").int_at(0), to_micros({{2024, 5, 1}, 10, 0, 0, 500000}));
    // Counted from the first row, so the half second in each clock time cancels out and the series
    // starts at 0.
    EXPECT_EQ(numbers(t, "Time_from_start_s"), (std::vector<double>{0, 1, 2, 3, 4}));
    // An ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(r.meta.raw_df, nullptr);
    EXPECT_EQ(*r.meta.raw_df, t);
}

TEST(EdgeTxLoad, AliasesTurnUnitsAndKeepTheirPlace) {
    TempDir dir;
    // This header already names the 24 telemetry columns, so header and rows are equally long and
    // no name has to be made up.
    std::string text = header_line(layout(24));
    for (int i = 0; i < 3; ++i) text += "\n" + row_line(i, values24(i));
    const Table t = EdgeTxCsvLoader::load_file(write(dir, "a.csv", text)).first;

    EXPECT_DOUBLE_EQ(t.column("Heading(deg)").number_at(0), 270.0);  // -90 modulo 360
    EXPECT_DOUBLE_EQ(t.column("Pitch(deg)").number_at(0), 0.1 * 180.0 / std::numbers::pi);
    EXPECT_DOUBLE_EQ(t.column("Yaw (deg)").number_at(0), 1.5 * 180.0 / std::numbers::pi);
    EXPECT_DOUBLE_EQ(t.column("Speed(kmh)").number_at(0), 30.0);
    EXPECT_DOUBLE_EQ(t.column("Vario (m/s)").number_at(0), 0.5);
    // Each alias right after its source; the friendly name after the standard one.
    const auto& names = t.column_names();
    // The text "(none)" covers both a name that is absent and one that stands last, where reading
    // the next element would go past the end.
    const auto next_of = [&](const std::string& name) {
        const auto it = std::find(names.begin(), names.end(), name);
        return it == names.end() || it + 1 == names.end() ? std::string("(none)") : *(it + 1);
    };
    // Chains are checked link by link: Ptch(rad), then Pitch(deg), then Pitch (deg). The last two
    // differ just by the blank before the bracket and are separate columns, so the spelling here
    // matters.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"Ptch(rad)", "Pitch(deg)"},       {"Pitch(deg)", "Pitch (deg)"}, {"Hdg(°)", "Heading(deg)"},
        {"Heading(deg)", "Heading (deg)"}, {"GSpd(kmh)", "Speed(kmh)"},  {"Speed(kmh)", "Ground speed (km/h)"},
        {"Alt(m)", "Altitude(m)"},         {"Altitude(m)", "Altitude (m)"}, {"Sats", "Satellites"},
        {"TxBat(V)", "Transmitter voltage (V)"}, {"RxBt(V)", "Receiver voltage (V)"}, {"Curr(A)", "Current (A)"},
        {"1RSS(dB)", "RSSI 1 (dB)"},       {"TQly(%)", "Link quality TX (%)"}, {"FM", "Flight mode"},
    };
    for (const auto& [source, alias] : pairs) EXPECT_EQ(next_of(source), alias) << source;
    // The source cells are the whole number 9, and the alias must stay an integer column instead
    // of becoming a float one.
    EXPECT_TRUE(t.column("Satellites").is_int());
}

TEST(EdgeTxAliases, NeedTwoNumbersAndNeverReplaceAColumn) {
    Table t = Table::with_rows(3);
    // One of the three cells reads as a number, one short of the two an alias needs.
    t.append("Hdg(°)", Column::texts({"x", "-90", ""}));
    t.append("Alt(m)", Column::floats({1.0, 2.0, 3.0}));
    // The values differ from Alt(m) on purpose, so an alias written over this column would be
    // noticed.
    t.append("Altitude(m)", Column::floats({9.0, 9.0, 9.0}));
    t.append("FM", Column::texts({"  ", "", " "}));
    EdgeTxCsvLoader::_add_edge_tx_aliases(t);
    EXPECT_FALSE(t.has_column("Heading(deg)"));  // one number only
    EXPECT_EQ(numbers(t, "Altitude(m)"), (std::vector<double>{9, 9, 9}));
    EXPECT_FALSE(t.has_column("Flight mode"));  // nothing but blanks
    // The friendly name is still added when the standard column came with the table and was not
    // made from Alt(m).
    EXPECT_TRUE(t.has_column("Altitude (m)"));
}

TEST(EdgeTxLoad, LongestRowsBeyondTheLayoutsAndOtherTails) {
    TempDir dir;
    {
        // 23 telemetry fields lack "VSpd(m/s)", which the rows of 16 carry: it gets a column.
        Names v16 = {"120", "-1.5"};
        for (const auto& s : link_values()) v16.push_back(s);
        for (const char* s : {"7.4", "1.5", "120", "80"}) v16.push_back(s);
        // Dropping index 18, the vertical speed, gives the cells of the layout of 23. In the rows
        // of 16 the vertical speed is the second cell, -1.5.
        Names v23 = values24(0);
        v23.erase(v23.begin() + 18);  // layout 23 has no VSpd
        std::string text = header_line({}) + "\n" + row_line(0, v23);
        for (int i = 1; i < 5; ++i) text += "\n" + row_line(i, v16);
        const auto [t, meta] = EdgeTxCsvLoader::load_file(write(dir, "mix.csv", text));
        // The longest row has 2 + 23 + 51 = 76 cells; the column for the vertical speed makes it
        // 77. The rows of 16 have 69 cells and are placed by name, so their 120 lands in Alt(m)
        // although it is their first telemetry cell.
        EXPECT_EQ(meta.info["edge_tx_variant"], "77 cols");
        EXPECT_TRUE(std::isnan(t.column("VSpd(m/s)").number_at(0)));
        EXPECT_DOUBLE_EQ(t.column("VSpd(m/s)").number_at(1), -1.5);
        EXPECT_EQ(numbers(t, "Alt(m)"), (std::vector<double>{100, 120, 120, 120, 120}));
    }
    {
        // A tail that is not the base tail: the surplus cells of each row fill Extra_ columns.
        std::string text = "Date,Time,A,B\n2024-05-01,10:00:00,3,4";
        // Six cells against a header of four leave two surplus ones, taken from directly behind
        // the time. Row 4 ends in 4,6,1,2, which gives Extra_01 = 4, Extra_02 = 6, A = 1 and B =
        // 2, so the header's own names keep the last cells.
        for (int i = 1; i < 5; ++i) text += fmt::format("\n2024-05-01,10:00:0{},{},6,1,2", i, i);
        const auto [t, meta] = EdgeTxCsvLoader::load_file(write(dir, "other.csv", text));
        EXPECT_TRUE(std::isnan(t.column("Extra_01").number_at(0)));
        EXPECT_DOUBLE_EQ(t.column("Extra_01").number_at(4), 4.0);
        EXPECT_DOUBLE_EQ(t.column("Extra_02").number_at(1), 6.0);
        EXPECT_EQ(numbers(t, "A"), (std::vector<double>{3, 1, 1, 1, 1}));
        EXPECT_EQ(numbers(t, "B"), (std::vector<double>{4, 2, 2, 2, 2}));
        const auto& names = t.column_names();
        EXPECT_EQ(std::find(names.begin(), names.end(), "Extra_01") - std::find(names.begin(), names.end(), "Time"), 2)
            << "after Time and DateTime";
    }
    {
        // A header as long as the longest row stands as it is; a blank line is a row of empty
        // cells. Empty cells count as unreadable, so a column filled in 2 rows of 3 stays text.
        const std::string path =
            write(dir, "wide.csv", "Date,Time,A,B,C\n2024-05-01,10:00:00,1,2,3\n\n2024-05-01,10:00:02,4\n");
        // With no surplus cells in the longest row, a short row is filled from the left: the 4 of
        // the last row belongs to A, and B and C stay empty.
        const auto [t, meta] = EdgeTxCsvLoader::load_file(path);
        ASSERT_EQ(t.num_rows(), 3u);
        EXPECT_EQ(meta.info["edge_tx_variant"], "5 cols");
        // The blank line counts as a length of 0, and the lengths are listed in rising order
        // without repeats.
        EXPECT_EQ(meta.info["edge_tx_row_lengths"], nlohmann::ordered_json::parse("[0, 3, 5]"));
        const auto texts = [&](const char* name) {
            // Kept in a local so that both iterators below come from the same object and it
            // outlives the copy.
            const TextCells cells = t.column(name).text_cells();
            return std::vector<std::string>(cells.begin(), cells.end());
        };
        EXPECT_EQ(texts("A"), (std::vector<std::string>{"1", "", "4"}));
        EXPECT_EQ(texts("C"), (std::vector<std::string>{"3", "", ""}));
        // A row without cells has no date, so its DateTime has to be missing, not some default
        // moment.
        EXPECT_TRUE(t.column("DateTime").is_missing(1));
    }
}

TEST(EdgeTxLoad, SensorsThatAppearLaterStandBetweenTheHeadersSensorsAndTheControls) {
    TempDir dir;
    // An OpenTX log without channel outputs: two sensors in the header, a third and a GPS with
    // knots appearing later, written before the sticks.
    std::string text = "Date,Time,Alt(m),RxBt(V),Rud,Ele,Thr,Ail,SA,LSW,TxBat(V)\n";
    text += "2024-05-01,10:00:00.000,10,5.1,1,2,3,4,-1,0x00,7.9\n";
    // These rows have 14 cells against 11 in the header. The three surplus ones are a sensor, the
    // GPS text and the speed, and the position is quoted here although it contains no comma.
    // Extra_01 is filled in 39 of 40 rows, enough for it to be read as numbers.
    for (int i = 1; i < 40; ++i) {
        text += fmt::format("2024-05-01,10:00:{:02d}.000,{},5.1,-6.2,\"47.{:06d} 8.500000\",40,1,2,3,4,-1,0x00,7.9\n", i,
                            10 + i, 100000 + i * 190);
    }
    const ImportResult r = DataFileLoader().load_file_result(write(dir, "opentx.csv", text));
    ASSERT_EQ(r.importer_key, "edgetx");
    const Table& t = r.dataframe;
    ASSERT_EQ(t.num_rows(), 40u);
    EXPECT_EQ(r.meta.info["edge_tx_variant"], "14 cols");
    EXPECT_EQ(numbers(t, "Alt(m)")[5], 15.0);
    EXPECT_EQ(numbers(t, "Extra_01")[5], -6.2);
    EXPECT_TRUE(std::isnan(numbers(t, "Extra_01")[0]));
    // Row 5 has 100000 + 5 * 190 = 100950 as its decimals. Under the name Extra_02 the cell stays
    // plain text.
    EXPECT_EQ(t.column("Extra_02").text_at(5), "47.100950 8.500000");
    // The sticks and the battery must hold one value in all 40 rows, although they begin three
    // cells later from row 1 on. That shows the surplus cells were put before Rud.
    EXPECT_EQ(numbers(t, "Rud"), std::vector<double>(40, 1.0));
    EXPECT_EQ(numbers(t, "TxBat(V)"), std::vector<double>(40, 7.9));
    const auto& names = t.column_names();
    // The distance is 2 because the friendly name of RxBt(V) stands between. Unlike the Extra_
    // columns behind Time in the test before, these follow the sensors the header names.
    EXPECT_EQ(std::find(names.begin(), names.end(), "Extra_01") - std::find(names.begin(), names.end(), "RxBt(V)"), 2)
        << "after the header's sensors and their aliases";

    // Named "GPS" and "GSpd(kts)", the same cells give checked coordinates at the speed in km/h.
    std::string named = "Date,Time,Alt(m),RxBt(V),GSpd(kts),GPS,Rud,Ele,Thr,Ail,SA,LSW,TxBat(V)\n";
    // A step of 190 millionths of a degree is about 21 m each second, or 76 km/h. That fits 40
    // knots = 74.08 km/h, whereas a speed taken as 40 km/h would make each step look nearly twice
    // too long.
    for (int i = 1; i < 40; ++i) {
        named += fmt::format("2024-05-01,10:00:{:02d}.000,{},5.1,40,47.{:06d} 8.500000,1,2,3,4,-1,0x00,7.9\n", i,
                             10 + i, 100000 + i * 190);
    }
    const ImportResult g = DataFileLoader().load_file_result(write(dir, "gps.csv", named));
    ASSERT_EQ(g.importer_key, "edgetx");
    EXPECT_EQ(numbers(g.dataframe, "Speed(kmh)"), std::vector<double>(39, 40 * 1.852));
    // There are 39 rows, since i starts at 1, and one of them ends up without a valid fix.
    EXPECT_EQ(g.meta.info["gps_validation"]["valid_rows"], 38);
    EXPECT_EQ(g.meta.info["gps_validation"]["jump_rejected_rows"], 0);
    EXPECT_EQ(*g.meta.gps_flags, (GpsFlags{{"GPS_Lat", std::string("decimal")}, {"GPS_Lon", std::string("decimal")}}));
}

TEST(EdgeTxLoad, Failures) {
    TempDir dir;
    const std::string swapped = write(dir, "swapped.csv", join(concat({{"Time", "Date"}, tail()})) + "\n" +
                                                              join(concat({{"1", "2"}, tail_values()})) + "\n");
    // The same file fails differently by entry point: the importer refuses a log it does not
    // recognise, while the loader called directly reports that it found no valid header.
    EXPECT_EQ(failure_of([&] { EdgeTxImporter().load_file(swapped); }), tr_text("err_log_not_supported_edgetx"));
    EXPECT_EQ(failure_of([&] { EdgeTxCsvLoader::load_file(swapped); }),
              tr_text("err_csv_read", {{"error", "Kein gültiger EdgeTX-Kopf erkannt"}}));
    EXPECT_EQ(failure_of([&] { EdgeTxCsvLoader::load_file(write(dir, "empty.csv", "")); }),
              tr_text("err_file_no_usable_data"));
    // Repeated and blank header names would not fit in one table: they are named as the
    // delimited-text loader names them.
    const auto [dup, dup_meta] = EdgeTxCsvLoader::load_file(write(dir, "dup.csv", "Date,Time,A,A,\n1,2,3,4,5\n"));
    // The header has five cells, the fifth of them blank, and its name carries its position
    // counted from 1. The columns are taken from the end because DateTime is inserted further
    // forward.
    EXPECT_EQ(Names(dup.column_names().end() - 3, dup.column_names().end()), (Names{"A", "A.1", "Unnamed: 5"}));
    const std::string missing = failure_of([&] { EdgeTxCsvLoader::load_file((dir / "missing.csv").string()); });
    // Just the beginning is compared, since what follows depends on the error that opening the
    // file gave. This works as long as the message ends with its {error} part.
    EXPECT_TRUE(missing.starts_with(tr_text("err_csv_read", {{"error", ""}}))) << missing;
    // Guards against a translation that is absent and would fall back to the same text in both
    // languages.
    EXPECT_NE(tr_text("err_log_not_supported_edgetx", "en"), tr_text("err_log_not_supported_edgetx", "es"));
}

TEST(EdgeTxLoad, GpsCellsBecomeCheckedCoordinatesAndTheSummary) {
    TempDir dir;
    std::string text = header_line(layout(23));
    for (int i = 0; i < 30; ++i) {
        // Without index 18 the GPS cell moves to 18 and the ground speed to 19, which are the two
        // cells set below.
        Names v = values24(i);
        v.erase(v.begin() + 18);
        // A step of 100 millionths of a degree each second is about 40 km/h, the speed given in
        // the next cell. The quotes are needed because the decimal comma would otherwise split the
        // cell and make the row one cell longer.
        v[18] = fmt::format("\"47.{:06d} 8,500000\"", 100000 + i * 100);  // ~11 m per second, decimal comma
        v[19] = "40";
        text += "\n" + row_line(i, v);
    }
    const auto [t, meta] = EdgeTxCsvLoader::load_file(write(dir, "gps.csv", text));
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(meta.gps_flags.has_value());
    EXPECT_EQ(*meta.gps_flags, (GpsFlags{{"GPS_Lat", std::string("decimal")}, {"GPS_Lon", std::string("decimal")}}));
    // The window of the last row holds one fix: the hysteresis switches off there.
    EXPECT_EQ(meta.info["gps_validation"]["parsed_rows"], 30);
    EXPECT_EQ(meta.info["gps_validation"]["valid_rows"], 29);
    EXPECT_EQ(meta.info["edge_tx_gps_valid_count"], 29);
    EXPECT_EQ(meta.info["edge_tx_motion_class"], "flight");
    EXPECT_EQ(meta.info["edge_tx_has_attitude"], true);
    // Counts the rows that have a flight mode, not the different modes: all 30 rows hold ACRO.
    EXPECT_EQ(meta.info["edge_tx_flight_mode_count"], 30);
    EXPECT_DOUBLE_EQ(t.column("Latitude(deg)").number_at(0), 47.1);
    EXPECT_DOUBLE_EQ(t.column("GPS_Lon").number_at(3), 8.5);
    // A position that was parsed but not accepted leaves the coordinates missing and the valid
    // mark at 0. The row itself stays in the table.
    EXPECT_TRUE(std::isnan(t.column("GPS_Lat").number_at(29)));
    EXPECT_EQ(t.column("GPS valid").int_at(29), 0);
    const auto& names = t.column_names();
    const auto gps = std::find(names.begin(), names.end(), "GPS");
    // Has to stop the test on failure, because the next check reads seven names behind this
    // iterator.
    ASSERT_NE(gps, names.end());
    EXPECT_EQ(Names(gps + 1, gps + 8),
              (Names{"GPS_Lat", "Latitude(deg)", "GPS_Lon", "Longitude(deg)", "GPS_Fix", "GPS fix", "GPS_Valid"}));
}

TEST(CsvRowsKeepingBlankLines, Table) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::vector<std::string>> rows;
    };
    // A line end closes a row and does not open the next one: the text "c\n" at the end gives no
    // further row, and "\n\na\n\n" ends with one blank row, not two. A blank line is a row of no
    // cells, which is different from a row with one empty cell.
    const std::vector<Case> cases = {
        {"blank line between", "a,b\n\nc\n", {{"a", "b"}, {}, {"c"}}},
        {"CR LF and a blank line", "a\r\n\r\nb", {{"a"}, {}, {"b"}}},
        {"leading and trailing blanks", "\n\na\n\n", {{}, {}, {"a"}, {}}},
        {"a quoted line break is no line", "\"x\ny\",1\n\nz", {{"x\ny", "1"}, {}, {"z"}}},
        {"an empty last cell", "a,\n\nb,", {{"a", ""}, {}, {"b", ""}}},
        {"doubled quotes across a line end", "\"a\"\"\n\",1\r\n\r\n2", {{"a\"\n", "1"}, {}, {"2"}}},
        {"nothing", "", {}},
    };
    // Also read in parts of a few bytes, so part borders fall inside quotes and runs of line ends.
    for (std::size_t part : {PART_BYTES, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        for (const auto& c : cases) {
            const CellGrid grid = read_csv_rows_keeping_blank_lines(c.text, part);
            std::vector<std::vector<std::string>> rows;
            for (std::size_t r = 0; r < grid.num_rows(); ++r) rows.emplace_back(grid.row(r).begin(), grid.row(r).end());
            EXPECT_EQ(rows, c.rows) << c.what << " in parts of " << part;
        }
    }
}

// ---- Ethos ---------------------------------------------------------------------------------------

const Names& ethos_header() {
    // Static, because the function hands out a reference that must outlive the call.
    static const Names names = {"Date",         "Time",          "GPS",
                                "GAlt(m)",      "Flughoehe(m)",  "TxBat(V)",
                                "Empf.Bat.(V)", "GPS Geschw.(km/h)", "Steigr. Vario(m/s)",
                                "R9M Leistung(mW)", "VFR 2.4G(%)", "GPS Zeit()"};
    return names;
}

// Every line ends with a comma, as Ethos writes them; one line is empty but for the commas.
std::string ethos_text(int rows = 4) {
    // Twelve names and the closing comma give 13 cells, the last one empty, in the header as in
    // every row.
    std::string text = join(ethos_header()) + ",\n";
    for (int i = 0; i < rows; ++i) {
        // Altitude and receiver voltage change with i, so a row that is lost or moved shows in the
        // values. The GPS clock has a blank on each side to check trimming.
        text += fmt::format("2025-07-09,12:15:{:02d}.040,47.{} 8.5,{},{},7.7,5.{},35,1.2,100,99, 12:15:{:02d} ,\n", i,
                            1000 + i, 400 + i, 120 + i, i, i);
        // Stands after the second row, so the rows behind it have to move up when it is dropped:
        // row 3 of the table is still the one of 12:15:03.
        if (i == 1) text += ",,,,,,,,,,,,\n";
    }
    return text;
}

TEST(EthosRecognition, Table) {
    TempDir dir;
    struct Case {
        const char* what;
        Names header;
        bool expected;
    };
    // Ten names with Date, Time and GPS, so the number of hints alone decides. GAlt(m) and
    // TxBat(V) are two, and the accepted mixed header below has three.
    Names two_hints = {"Date", "Time", "GPS", "GAlt(m)", "TxBat(V)", "A", "B", "C", "D", "E"};
    Names with_channel = ethos_header();
    with_channel.push_back("CH1(us)");
    Names no_gps = ethos_header();
    no_gps.erase(no_gps.begin() + 2);
    // Twelve entries, of which the empty one and the single blank do not count, leaving ten.
    // Without the last entry there are nine and the header is refused.
    Names ten = {"Date", "Time", "GPS", "GAlt(m)", "TxBat(V)", "Empf.Bat.(V)", "", " ", "W", "X", "Y", "Z"};
    const std::vector<Case> cases = {
        {"the Ethos header", ethos_header(), true},
        {"two hints only", two_hints, false},
        {"a channel column", with_channel, false},
        {"no GPS", no_gps, false},
        {"fewer than ten non-blank names", Names(ten.begin(), ten.end() - 1), false},
        {"ten with the blanks left out", ten, true},
        // The radio writes its names in its own language.
        {"English names", {"Date", "Time", "TxBat(V)", "LiPo1(V)", "RSSI(dB)", "RxBatt(V)", "GPS", "GPS alt(m)",
                           "GPS speed(knots)", "VSpeed(m/s)", "Altitude(m)", "Rudder"}, true},
        {"two English hints", {"Date", "Time", "GPS", "GPS alt(m)", "LiPo1(V)", "A", "B", "C", "D", "E"}, false},
        {"German and English hints mixed", {"Date", "Time", "GPS", "GAlt(m)", "Consumption(mAh)", "VSpeed(m/s)", "A",
                                            "B", "C", "D"}, true},
    };
    for (const auto& c : cases) {
        // The recogniser gets the text directly here, without a file, so the name and extension
        // play no part.
        EXPECT_EQ(EthosCsvLoader::_looks_like_ethos_text(join(c.header) + "\n1,2\n"), c.expected) << c.what;
    }
    EXPECT_FALSE(EthosCsvLoader::_looks_like_ethos_text("\n" + join(ethos_header())));

    // By file name: ".csv" and ".txt" texts; a ".log" that is no archive never is.
    const std::string body = ethos_text();
    for (const std::string name : {"a.csv", "a.txt", "a.log.txt"})
        EXPECT_TRUE(EthosImporter().can_handle(write(dir, name, body))) << name;
    // The same text as above, so the refusal comes from the extension alone.
    for (const std::string name : {"a.log", "a.bin"})
        EXPECT_FALSE(EthosImporter().can_handle(write(dir, name, body))) << name;
    EXPECT_FALSE(EthosImporter().can_handle((dir / "missing.csv").string()));
    // The two recognisers must not both claim a log: this one has to be left to the Ethos
    // importer.
    EXPECT_FALSE(EdgeTxImporter().can_handle(write(dir, "b.csv", body)));
}

TEST(EthosLoad, GermanNamesGetTheirAliasesAndTheTrailingCommaGoes) {
    TempDir dir;
    const std::string path = write(dir, "flight.csv", ethos_text());
    const ImportResult r = DataFileLoader().load_file_result(path);
    EXPECT_EQ(r.importer_key, "ethos");
    const Table& t = r.dataframe;
    ASSERT_EQ(t.num_rows(), 4u);  // the line of commas is dropped
    // The name the empty 13th cell of the header would get if the trailing comma were kept.
    EXPECT_FALSE(t.has_column("Unnamed: 13"));
    EXPECT_EQ(r.meta.format, "ETHOS CSV");
    EXPECT_EQ(r.meta.separator, ",");
    EXPECT_EQ(r.meta.sheet_name, "-");
    EXPECT_EQ(r.meta.info["source_name"], "flight.csv");
    EXPECT_EQ(r.meta.info["ethos_source_member"], "flight.csv");
    EXPECT_TRUE(r.meta.info.contains("edge_tx_motion_class"));
    EXPECT_TRUE(r.meta.info.contains("gps_validation"));

    // Flughoehe wins over GAlt.
    EXPECT_EQ(numbers(t, "Altitude(m)"), (std::vector<double>{120, 121, 122, 123}));
    EXPECT_EQ(numbers(t, "RxBt(V)"), (std::vector<double>{5.0, 5.1, 5.2, 5.3}));
    EXPECT_EQ(numbers(t, "Receiver voltage (V)"), numbers(t, "RxBt(V)"));
    EXPECT_EQ(numbers(t, "Ground speed (km/h)"), (std::vector<double>{35, 35, 35, 35}));
    for (const char* name : {"Vario(m/s)", "TPWR(mW)", "LQI 2.4G (%)", "Transmitter voltage (V)", "DateTime"})
        EXPECT_TRUE(t.has_column(name)) << name;
    // The cell is " 12:15:00 " in the file, so its blanks must have been removed.
    EXPECT_EQ(t.column("GPS DateTime").text_at(0), "12:15:00");
    EXPECT_EQ(t.column("DateTime").int_at(3), to_micros({{2025, 7, 9}, 12, 15, 3, 40000}));
    const auto& names = t.column_names();
    // Expects a name that exists and is not the last column, as it dereferences the next element
    // without a check.
    const auto after = [&](const std::string& name) { return *(std::find(names.begin(), names.end(), name) + 1); };
    EXPECT_EQ(after("Empf.Bat.(V)"), "RxBt(V)");
    EXPECT_EQ(after("Flughoehe(m)"), "Altitude(m)");
    // Directly after GAlt(m) comes the next column of the file, so no alias was made from the GPS
    // height while a filled Flughoehe(m) was there.
    EXPECT_EQ(after("GAlt(m)"), "Flughoehe(m)");

    // Neither importer offers a header-row choice; the preview is the plain delimited one.
    const DataFileLoader loader;
    EXPECT_FALSE(loader.supports_header_row_selection(path));
    // The preview names the importer that would load the file, yet its format is the plain CSV
    // one, not ETHOS CSV.
    EXPECT_EQ(loader.preview_file_result(path).importer_key, "ethos");
    EXPECT_EQ(loader.preview_file_result(path).meta.format, "CSV");

    EXPECT_EQ(failure_of([&] { EthosImporter().load_file(write(dir, "other.csv", "a,b\n1,2\n")); }),
              tr_text("err_log_not_supported"));
    // The header is recognised but each cell below it is empty. Once such lines are dropped
    // nothing is left, which has to be an error, not a table without rows.
    EXPECT_EQ(failure_of([&] { EthosCsvLoader::load_file(write(dir, "only.csv", join(ethos_header()) + "\n,,,\n")); }),
              tr_text("err_file_no_usable_data"));
}

TEST(EthosLoad, EnglishNamesGetTheirAliases) {
    TempDir dir;
    // GPS fixes 1 s apart, about 20 m each at 40 knots (74 km/h): a fast model the jump test
    // keeps only because the speed is known to it in km/h.
    std::string text = "Date,Time,TxBat(V),LiPo1(V),RxBatt(V),GPS,GPS alt(m),GPS speed(knots),VSpeed(m/s),"
                       "Altitude(m),Consumption(mAh),Rudder,\n";
    // The cell under Altitude(m) is left empty, and the vertical speed is 0.5 in odd rows and -0.5
    // in even ones. The position steps are those of the knots test further up, about 21 m each
    // second.
    for (int i = 0; i < 30; ++i) {
        text += fmt::format("2025-07-09,12:15:{:02d}.000,7.7,4.1,5.0,47.{:06d} 8.500000,{},40,{},,120,0,\n", i,
                            100000 + i * 190, 300 + i, i % 2 ? "0.5" : "-0.5");
    }
    const ImportResult r = DataFileLoader().load_file_result(write(dir, "english.csv", text));
    ASSERT_EQ(r.importer_key, "ethos");
    const Table& t = r.dataframe;
    EXPECT_EQ(numbers(t, "Speed(kmh)"), std::vector<double>(30, 40 * 1.852));
    EXPECT_EQ(numbers(t, "Ground speed (km/h)"), numbers(t, "Speed(kmh)"));
    // Only the last row, whose window of six holds one fix, is outside the fix; no jump is rejected.
    EXPECT_EQ(r.meta.info["gps_validation"]["valid_rows"], 29);
    EXPECT_EQ(r.meta.info["gps_validation"]["jump_rejected_rows"], 0);
    // The log's own "Altitude(m)" is empty: it takes the GPS height in its place.
    EXPECT_EQ(numbers(t, "Altitude(m)")[29], 329.0);
    const auto& names = t.column_names();
    // The values must fill the existing empty column; a second one of the same name would be
    // counted here.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Altitude(m)"), 1);
    EXPECT_EQ(*(std::find(names.begin(), names.end(), "VSpeed(m/s)") + 1), "Vario(m/s)");
    // The distance is 2 because one more column was inserted behind Vario(m/s), before the next
    // one of the file.
    EXPECT_EQ(*(std::find(names.begin(), names.end(), "Vario(m/s)") + 2), "Altitude(m)");
    EXPECT_EQ(numbers(t, "Vario(m/s)")[1], 0.5);
    EXPECT_EQ(*r.meta.gps_flags, (GpsFlags{{"GPS_Lat", std::string("decimal")}, {"GPS_Lon", std::string("decimal")}}));

    // An own altitude that holds values stays; so does a German speed over an English one.
    std::string both = "Date,Time,TxBat(V),Flughoehe(m),GPS,GPS alt(m),GPS speed(knots),GPS Geschw.(km/h),Altitude(m),"
                       "Empf.Bat.(V),X\n";
    // Each candidate has its own value, so the winner can be told: 50 + i against a GPS height of
    // 300, and 30 km/h against 10 knots, which would be 18.52 km/h. Flughoehe(m) is empty and must
    // not win by its name.
    for (int i = 0; i < 3; ++i) both += fmt::format("2025-07-09,12:15:0{},7.7,,47.1 8.5,300,10,30,{},5,1\n", i, 50 + i);
    const Table b = DataFileLoader().load_file_result(write(dir, "both.csv", both)).dataframe;
    EXPECT_EQ(numbers(b, "Altitude(m)"), (std::vector<double>{50, 51, 52}));
    EXPECT_EQ(numbers(b, "Speed(kmh)"), (std::vector<double>{30, 30, 30}));
}

TEST(EthosLoad, ArchivesNestedUpToThreeLevels) {
    TempDir dir;
    // Goes through a file to get the archive as bytes, which can then be a member of the next
    // archive. The file is removed so that each call begins without it.
    const auto zip_of = [&](const std::vector<std::pair<std::string, std::string>>& members) {
        const auto path = dir / "tmp.zip";
        testing::write_zip(path, members);
        std::string bytes = testing::read_file(path);
        std::filesystem::remove(path);
        return bytes;
    };
    const std::string ethos = ethos_text();
    // The folder entry and the CSV that is no log stand before the real one, so the search has to
    // pass over both.
    const std::string inner = zip_of({{"logs/", ""}, {"logs/readme.csv", "a,b\n1,2\n"}, {"logs/flight.csv", ethos}});
    const std::string level2 = zip_of({{"inner.zip", inner}});
    const std::string level3 = zip_of({{"deeper.dat", level2}});  // an archive by its first bytes

    struct Case {
        const char* what;
        std::string name;
        std::string bytes;
        std::optional<std::string> member;
    };
    // The depth counts members on the way down: in level3 these are deeper.dat, inner.zip and
    // logs/flight.csv, so the log is at 3, and one more wrapping puts it at 4. The damaged archive
    // has the right first bytes and must be refused without an exception.
    const std::vector<Case> cases = {
        {"a ZIP holding a ZIP holding the log", "outer.zip", level2, "logs/flight.csv"},
        {"one more level: the log stands at depth 3", "outer.zip", level3, "logs/flight.csv"},
        {"beyond depth 3", "outer.zip", zip_of({{"x.zip", level3}}), std::nullopt},
        {"an archive named .log", "flight.log", inner, "logs/flight.csv"},
        {"a damaged archive", "broken.zip", "PK\x03\x04garbage", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string path = write(dir, c.name, c.bytes);
        ASSERT_EQ(EthosImporter().can_handle(path), c.member.has_value()) << c.what;
        // Without an expected member the refusal above was the whole check, and *c.member below
        // would have no value.
        if (!c.member) continue;
        const ImportResult r = EthosImporter().load_file(path);
        // The path is the one inside the innermost archive; the names of the archives around it
        // are not part of it. source_name is just its last component.
        EXPECT_EQ(r.meta.info["ethos_source_member"], *c.member) << c.what;
        EXPECT_EQ(r.meta.info["source_name"], "flight.csv") << c.what;
        EXPECT_EQ(r.dataframe.num_rows(), 4u) << c.what;
        EXPECT_EQ(r.source_paths.size(), 1u);
    }
}

// ---- real logs -----------------------------------------------------------------------------------

// Rows read in parts on several threads, with the text handed back as the columns are made,
// give the columns of the serial reading, whatever the cells: decimal commas with thousands
// points, a comma column the direct reading wins, whole numbers beyond 2^53 and beyond 64 bits,
// elapsed times, mixed text, blank and short rows.
TEST(EdgeTxAndEthosLoad, RowColumnsInPartsAreTheSerialOnes) {
    const Names names = {"Time", "Komma", "Punkt", "Gross", "Riesig", "Text", "Leer", "Konstant", "Zeit_s", "DateTime"};
    const auto make = [](bool gaps) {
    std::string text;
    for (int i = 0; i < 400; ++i) {
        // The first blank line is at i = 5. It becomes a row with no cells at all, which
        // normalize_row_columns has to turn into missing values in every column.
        if (gaps && i % 37 == 5) {
            text += "\n";  // a blank line: a row without cells
            continue;
        }
        const std::string time = i % 9 == 0 ? fmt::format("{}", i) : fmt::format(" 00:{:02d}:{:02d}.5 ", i / 60 % 60, i % 60);
        // Most cells are quoted decimal commas. Multiples of 11 give a point and three digits,
        // such as "3.011" at 11, which can be read as thousands, and multiples of 13 give "1.5",
        // which cannot.
        const std::string komma = i % 11 == 0 ? fmt::format("{}.{:03d}", 1 + i % 3, i) : i % 13 == 0 ? "1.5" : fmt::format("\"{},{}\"", i, i % 10);
        const std::string punkt = i % 17 == 0 ? fmt::format("\"{},{}\"", i, 5) : fmt::format("{}.25", i);
        // Row 2 is exactly 2^53, and row 3 is the first value a double cannot hold. A detour
        // through floating point would change the numbers from there on.
        const std::string gross = fmt::format("{}", 9007199254740990LL + i);
        // A single value too large for 64 bits, far down in row 300, must decide the kind of the
        // whole column. Read in parts, most parts do not see it.
        const std::string riesig = i == 300 ? "99999999999999999999" : fmt::format("{}", 9007199254740990LL + i);
        const std::string txt = i % 3 == 0 ? "x" + std::to_string(i) : i % 3 == 1 ? " 12 " : "inf";
        const std::string row = fmt::format("{},{},{},{},{},{},,7.9,{}.0,2025-01-0{} 10:00:00", time, komma, punkt, gross, riesig, txt, i,
                                            1 + i % 9);
        // Every tenth row stops early: its last columns are empty cells.
        text += gaps && i % 10 == 3 ? row.substr(0, row.find(",,")) : row;
        text += "\n";
    }
    return text;
    };
    std::map<std::uint32_t, RowLayout> layouts;
    // One layout for each possible cell count from 0 to 10: cell c goes to column c, and columns
    // beyond the count keep their default entry, so they have no cell.
    for (std::uint32_t cells = 0; cells <= names.size(); ++cells) {
        RowLayout layout(names.size());
        for (std::size_t c = 0; c < cells; ++c) layout[c] = c;
        layouts.emplace(cells, layout);
    }
    // Returns a reference into the map, which is complete by now and no longer changed, so several
    // threads may read it at once. at() throws for a count that has no layout.
    const auto layout_of = [&layouts](std::uint32_t cells) -> const RowLayout& { return layouts.at(cells); };
    for (const bool gaps : {false, true}) {
        const std::string text = make(gaps);
        const std::vector<RowRef> serial_rows = find_rows(text, ",", 0, true);
        const std::vector<Column> serial = normalize_row_columns(text, ",", serial_rows, names, layout_of);
        for (std::size_t part : {std::size_t{1}, std::size_t{700}}) {
            const std::vector<RowRef> rows = find_rows(text, ",", 0, true, {}, part);
            ASSERT_EQ(rows.size(), serial_rows.size()) << "in parts of " << part;
            // Bytes, not vector<bool>: the hook may run on several threads, and neighbouring bits
            // would share storage and race, while separate bytes do not.
            std::vector<std::uint8_t> seen(rows.size(), 0);
            RowPassHooks hooks;
            // Gives nothing back, because the string owns the text and the next part size reads it
            // again.
            hooks.release = [](const char*, const char*) {};
            hooks.each_row = [&](std::size_t r, const RowCells&) { seen[r] = 1; };
            const std::vector<Column> columns = normalize_row_columns(text, ",", rows, names, layout_of, hooks, part);
            ASSERT_EQ(columns.size(), serial.size());
            for (std::size_t c = 0; c < names.size(); ++c) {
                // Checked apart from the equality below so that a failure tells whether the kind
                // or the values differ.
                EXPECT_EQ(columns[c].kind(), serial[c].kind()) << names[c] << " in parts of " << part;
                EXPECT_TRUE(columns[c] == serial[c]) << names[c] << " in parts of " << part;
            }
            // Blank lines are rows of their own, but the hook must not be called for them, since
            // they have no cells.
            for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(seen[r], rows[r].cells > 0 ? 1 : 0) << r;
        }
    }
    // What the cells make: the kinds that show the readings above were taken.
    const std::string text = make(false);
    const std::vector<RowRef> rows = find_rows(text, ",", 0, true);
    const std::vector<Column> columns = normalize_row_columns(text, ",", rows, names, layout_of);
    EXPECT_TRUE(columns[0].is_text());   // elapsed times, trimmed
    EXPECT_EQ(*columns[0].text_at(1), "00:00:01.5");
    EXPECT_TRUE(columns[1].is_float());  // decimal commas
    // Row 11 is the text "3.011": 1 + 11 % 3 = 3, then 011. In a column where the decimal comma
    // won, the point separates thousands.
    EXPECT_EQ(columns[1].number_at(11), 3011.0);  // "3.011": a thousands point
    EXPECT_TRUE(std::isnan(columns[1].number_at(13)));  // "1.5" is no decimal-comma number
    EXPECT_TRUE(std::isnan(columns[2].number_at(17)));  // a decimal comma where points win
    EXPECT_TRUE(columns[3].is_int());    // whole numbers beyond 2^53, read exactly
    // Row 2 is 9007199254740990 + 2.
    EXPECT_EQ(columns[3].int_at(2), 9007199254740992LL);
    EXPECT_TRUE(columns[4].is_float());  // one beyond 64 bits
    EXPECT_TRUE(columns[5].is_text());
}

// Large logs are read in parts on several threads; with tiny parts small ones are too, and the
// table and metadata must be the serial ones.
TEST(EdgeTxAndEthosLoad, ReadingInPartsGivesTheSerialOutcome) {
    TempDir dir;
    std::string edgetx = header_line({});
    // The seconds restart after 60 rows to stay valid clock times. Every seventh row is a short
    // one with ten telemetry cells, so parts meet both lengths.
    for (int i = 0; i < 120; ++i) {
        edgetx += "\n" + row_line(i % 60, i % 7 == 1 ? link_values() : values24(i));
        // Ends the row and adds one blank line with CR LF; the line end before the next row makes
        // the second one. This happens at i = 5, 18 and so on to 109, nine times.
        if (i % 13 == 5) edgetx += "\n\r\n";  // blank lines are rows of empty cells
    }
    const std::vector<std::string> paths = {write(dir, "parts.csv", edgetx + "\n\n"),
                                            write(dir, "ethos.csv", ethos_text(150))};
    // Chooses the loader by file name, so a further log needs a name that does not end in
    // "ethos.csv" unless it is one. The loaders are called directly because they take the part
    // size.
    const auto load = [](const std::string& path, std::size_t part) {
        return path.ends_with("ethos.csv") ? EthosCsvLoader::load_file(path, part) : EdgeTxCsvLoader::load_file(path, part);
    };
    for (const std::string& path : paths) {
        const auto serial = load(path, PART_BYTES);
        EXPECT_EQ(DataFileLoader().load_file_result(path).importer_key, path.ends_with("ethos.csv") ? "ethos" : "edgetx");
        for (std::size_t part : {50, 900}) {
            const auto parts = load(path, part);
            EXPECT_TRUE(parts.first == serial.first) << path << " in parts of " << part;
            // Compared as text, so the order of the keys has to agree as well as the values.
            EXPECT_EQ(parts.second.info.dump(), serial.second.info.dump()) << path;
        }
    }
    const ImportResult r = DataFileLoader().load_file_result(paths[0]);
    EXPECT_EQ(r.dataframe.num_rows(), 120u + 2 * 9u + 1u);  // two blank lines nine times, one at the end
    EXPECT_EQ(r.meta.info["edge_tx_row_lengths"], nlohmann::ordered_json::parse("[0, 63, 77]"));
}

TEST(EdgeTxRealSample, FlyingWingWithGps) {
    const auto file = testing::sample("edgetx/Flik-Wing-2025-04-18-084257.csv");
    // An absent sample skips the test instead of failing it, so a run without the recorded logs
    // stays green.
    if (file.empty()) GTEST_SKIP() << testing::samples_absent();
    const ImportResult r = DataFileLoader().load_file_result(file.string());
    const Table& t = r.dataframe;
    EXPECT_EQ(r.importer_key, "edgetx");
    EXPECT_EQ(r.meta.encoding, "utf-8-sig");
    // 70 columns are Date, Time, the 51 of the tail and 17 telemetry columns. The header names
    // them already, which is why no column is dynamic.
    EXPECT_EQ(r.meta.info["edge_tx_variant"], "70 cols");
    EXPECT_EQ(r.meta.info["edge_tx_dynamic_columns"], false);
    EXPECT_EQ(r.meta.info["edge_tx_has_gps"], true);
    EXPECT_EQ(t.column("DateTime").int_at(0), to_micros({{2025, 4, 18}, 8, 42, 57, 270000}));
    EXPECT_EQ(t.column("DateTime").count_present(), t.num_rows());
    const auto lat = numbers(t, "GPS_Lat");
    const auto pitch = numbers(t, "Pitch(deg)");
    const auto rad = numbers(t, "Ptch(rad)");
    const auto heading = numbers(t, "Heading(deg)");
    std::size_t valid = 0;
    for (std::size_t i = 0; i < t.num_rows(); ++i) {
        if (!std::isnan(lat[i])) {
            ++valid;
            EXPECT_NEAR(lat[i], 54.6198, 0.01) << i;
        }
        // Two NaN do not compare equal here, so this also demands a pitch value in every row.
        EXPECT_DOUBLE_EQ(pitch[i], rad[i] * 180.0 / std::numbers::pi) << i;
        // 0 is allowed and 360 is not. A missing heading fails as well, since both comparisons are
        // false for NaN.
        EXPECT_TRUE(heading[i] >= 0.0 && heading[i] < 360.0) << i;
    }
    EXPECT_EQ(r.meta.info["edge_tx_gps_valid_count"], valid);
    // More than nine tenths of the rows must have a position, so coordinates rejected too eagerly
    // fail here although the count above would still agree.
    EXPECT_GT(valid, t.num_rows() * 9 / 10);
}

}  // namespace
}  // namespace zorvik
