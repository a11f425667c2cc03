#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/repository.hpp"
#include "hott_fixtures.hpp"
#include "importers/graupner_hott_importer.hpp"
#include "importers/import_manager.hpp"
#include "support/test_support.hpp"

namespace zorvik {
namespace {

using testing::counting_frames;
using testing::HottTextBuilder;
using Loader = GraupnerHoTTLoader;

using testing::failure_of;

// Decodes in memory under a fixed name, which then appears as the source name in the metadata.
std::pair<Table, ImportMeta> load(const std::string& bytes) { return Loader::load_log_bytes(bytes, "flight.log"); }

// Frames as telemetry fills them: a constant start byte, a frame counter, slowly changing
// readings and a few noisy bytes, so the data repeat with the frame length and no other.
std::string telemetry_frames(std::size_t frames, std::size_t length) {
    std::string out(frames * length, '\0');
    std::uint32_t noise = 12345;
    for (std::size_t k = 0; k < frames; ++k) {
        for (std::size_t i = 0; i < length; ++i) {
            char& c = out[k * length + i];
            if (i == 0) {
                c = '\x7C';
            } else if (i == 1) {
                c = static_cast<char>(k % 256);
            } else if (i % 5 == 4) {
                noise = noise * 1664525u + 1013904223u;
                c = static_cast<char>(noise >> 24);
            } else {
                c = static_cast<char>((i * 3 + k / 8) % 256);
            }
        }
    }
    return out;
}

// Keeps the order of the table, so a comparison with its result checks column order as well as
// names.
std::vector<std::string> names_starting(const Table& t, std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& n : t.column_names())
        if (n.starts_with(prefix)) out.push_back(n);
    return out;
}

// 0x400 is 1024, where the builder places the data. Blanks, a sign, an upper-case prefix and
// underscores between digits are accepted. Without a prefix the digits are still read as
// hexadecimal first, so "400" also means 1024.
TEST(HottTextLog, DataOffsetReadsAsHexadecimalWhateverTheEncoding) {
    for (const char* offset : {"0x400", "400", " 0X400", "+4_00"}) {
        HottTextBuilder b;
        b.offset = offset;
        const auto [t, meta] = load(b.build(1024, counting_frames(120, 25)));
        ASSERT_EQ(meta.info["log_parse_mode"], "raw_packets_with_hints") << offset;
        EXPECT_EQ(t.num_rows(), 120u) << offset;
        // Frame k, byte i holds k + i: the frames begin at byte 1024.
        EXPECT_EQ(t.column("Byte 03 | Rohkanal 01").number_at(0), 2.0) << offset;
        EXPECT_EQ(t.column("Byte 01 | Gas").number_at(7), 7.0) << offset;
    }
    // The text decodes in the first encoding that takes the whole file; the offset counts bytes
    // of the file, a byte-order mark included.
    std::string ascii = counting_frames(120, 25);
    for (char& c : ascii) c = static_cast<char>(c & 0x7F);
    struct Case {
        std::string product;
        std::string data;
        bool bom;
        const char* encoding;
    };
    // A lone 0xF6 is not valid UTF-8, so the second file falls through to cp1252. The unmasked
    // frames of the third contain 0x81, 0x8D and 0x8F, which cp1252 leaves undefined, so only
    // latin1 remains, as it maps every byte.
    const Case cases[] = {
        {"MX-20 HoTT", ascii, true, "utf-8-sig"},
        {"MX-20 HoTT H\xF6he", ascii, false, "cp1252"},
        {"MX-20 HoTT H\xF6he", counting_frames(120, 25), false, "latin1"},
    };
    for (const Case& c : cases) {
        HottTextBuilder b;
        b.product = c.product;
        // The mark takes three bytes, so the data is built at 1021 to lie at byte 1024 of the
        // file.
        const std::string bytes = c.bom ? "\xEF\xBB\xBF" + b.build(1021, c.data) : b.build(1024, c.data);
        const auto [t, meta] = load(bytes);
        EXPECT_EQ(meta.encoding, c.encoding);
        EXPECT_TRUE(meta.log_title->starts_with("MX-20 HoTT")) << c.encoding;
        EXPECT_EQ(t.column("Byte 01 | Gas").number_at(7), 7.0) << c.encoding;
    }
}

TEST(HottTextLog, HeaderReadsTheSameHoweverLongItIs) {
    // Only a start of the file is decoded for the header: a setup section of several MiB, and a
    // file without the log information line, must read as the whole decoded text does.
    HottTextBuilder b;
    b.offset = "0";  // past the setup lines below, fixed after building the header
    for (int i = 0; i < 60000; ++i)
        b.setup_lines.push_back(fmt::format("D:  7,{:3},  0,  0>     1,     0,     0,     6,Kanal {},", i % 900, i));
    b.setup_lines.push_back("D:  7,  3,  0,  0>     3,     0,     0,     6,Letzter,");
    const std::size_t data_at = b.header().size() + 64;
    b.offset = fmt::format("{:X}", data_at);
    const std::string with_marker = b.build(data_at, counting_frames(150, 25));
    ASSERT_GT(data_at, std::size_t{2} << 20);
    std::string without_marker = with_marker;
    without_marker.replace(without_marker.find("<<<<  LOG INFORMATION"), 5, "xxxxx");
    for (const std::string* bytes : std::vector<const std::string*>{&with_marker, &without_marker}) {
        const auto [header, encoding] = Loader::header_of(*bytes);
        const Loader::Header whole = Loader::_parse_header_and_setup(Loader::_decode_bytes(*bytes).first);
        EXPECT_EQ(encoding, Loader::_decode_bytes(*bytes).second);
        ASSERT_EQ(header.definitions.size(), whole.definitions.size());
        EXPECT_EQ(header.definitions.back().Label, "Letzter");
        EXPECT_EQ(header.data_offset_hex, whole.data_offset_hex);
        EXPECT_EQ(header.product_name, whole.product_name);
        EXPECT_EQ(header.counter_seconds, whole.counter_seconds);
    }
    const auto [t, meta] = load(with_marker);
    EXPECT_EQ(t.num_rows(), 150u);
    EXPECT_EQ(meta.info["log_channel_defs_count"], 60003u);
}

TEST(HottTextLog, DecimalOffsetWhenTheHexadecimalOnePointsPastTheData) {
    // Real logs write the offset in zero-padded decimal digits: 0x1100 lies beyond this file.
    HottTextBuilder b;
    b.offset = "00001100";
    const auto [t, meta] = load(b.build(1100, counting_frames(120, 25)));
    EXPECT_EQ(t.num_rows(), 120u);
    EXPECT_EQ(t.column("Byte 01 | Gas").number_at(7), 7.0);

    // Once the log is longer than the hexadecimal value, both readings lie inside it: the one
    // before which the header text and its padding end, and whose data fit the logged duration,
    // wins. Without clock times the header alone decides.
    for (const char* stop : {"10:00:40", ""}) {
        HottTextBuilder longer;
        longer.offset = "00001100";
        longer.stop_time = stop;
        const auto [lt, lmeta] = load(longer.build(1100, telemetry_frames(400, 25)));
        EXPECT_EQ(lt.num_rows(), 400u) << stop;
        EXPECT_EQ(names_starting(lt, "Byte ").size(), 25u) << stop;
        EXPECT_EQ(lt.column("Byte 02 | Roll").number_at(7), 7.0) << stop;
    }
    // A "0x" prefix or hexadecimal letters leave one reading.
    for (const char* offset : {"0x44C", "44c"}) {
        HottTextBuilder hex;
        hex.offset = offset;
        const auto [ht, hmeta] = load(hex.build(1100, counting_frames(120, 25)));
        EXPECT_EQ(ht.column("Byte 01 | Gas").number_at(7), 7.0) << offset;
    }

    // Negative, unreadable and out-of-range offsets mean no frames.
    for (const char* offset : {"-400", "zz", "0x", "99999999", ""}) {
        HottTextBuilder bad;
        bad.offset = offset;
        const auto [defs, m] = load(bad.build(1024, counting_frames(120, 25)));
        EXPECT_EQ(m.info["log_parse_mode"], "setup_definitions") << offset;
    }
}

// The duration at ten frames a second gives the expected count, and the data size divided by that
// count, rounded up, gives the length. That length is held between 20 and 1024 bytes, and 25 is
// used when the duration tells nothing.
TEST(HottTextLog, FrameLengthFromTheLoggedDuration) {
    struct Case {
        const char* start;
        const char* stop;
        std::size_t data_bytes;
        // Zero means that no frames are expected and the definition table comes back instead.
        std::size_t frame_length;
        std::size_t frames;
    };
    const Case cases[] = {
        // Over midnight: 100 s are 1000 frames of 0.1 s, so 30,000 bytes make frames of 30.
        {"23:59:30", "00:01:10", 30000, 30, 1000},
        // Transmitter logs have long frames: 5 s over 5980 bytes give 120-byte frames, and the
        // 49 whole ones (rounding the length up costs one) still span the duration.
        {"07:32:14", "07:32:19", 5980, 120, 49},
        // 50 expected frames need not reach 100.
        {"07:32:14", "07:32:19", 1200, 24, 50},
        // Beyond 1024 bytes a frame is no frame: limited.
        {"07:32:14", "07:32:16", 30000, 1024, 29},
        // 400 s over 3000 bytes would give 1-byte frames: limited to 20, and 150 frames suffice.
        {"10:00:00", "10:06:40", 3000, 20, 150},
        // Raised to 20 bytes, 40 frames fall short of the 50 that 5 s expect: no frames.
        {"07:32:14", "07:32:19", 800, 0, 0},
        // A duration of 1 s, no stop time or an unreadable one: 25.
        {"10:00:00", "10:00:01", 3000, 25, 120},
        {"10:00:00", "", 3000, 25, 120},
        {"10:00:00", "10:0:01", 3000, 25, 120},
        // The same start and stop: at least 1 s, still no expected count.
        {"10:00:00", "10:00:00", 3000, 25, 120},
    };
    for (const Case& c : cases) {
        HottTextBuilder b;
        b.start_time = c.start;
        b.stop_time = c.stop;
        // One frame as long as the whole data area: only the number of bytes matters here, since
        // the loader has to find the length itself.
        const auto [t, meta] = load(b.build(1024, counting_frames(1, c.data_bytes)));
        if (c.frame_length == 0) {
            EXPECT_EQ(meta.info["log_parse_mode"], "setup_definitions") << c.start << "-" << c.stop;
            continue;
        }
        EXPECT_EQ(t.num_rows(), c.frames) << c.start << "-" << c.stop;
        // The first row is at 0 s, so n frames end at (n - 1) * 0.1 s, which is 4.8 s for 49
        // frames.
        EXPECT_NEAR(t.column("Time_s").number_at(c.frames - 1), 0.1 * static_cast<double>(c.frames - 1), 1e-9);
        // One column per byte and one per pair of bytes, so a frame of 120 bytes has 120 and 60 of
        // them.
        EXPECT_EQ(names_starting(t, "Byte ").size(), c.frame_length) << c.start << "-" << c.stop;
        EXPECT_EQ(names_starting(t, "Wert ").size(), c.frame_length / 2) << c.start << "-" << c.stop;
    }
}

// Transmitters log fewer frames than their clock times suggest: the frame length is the period
// the data repeat with near the duration's estimate, the estimate itself unless another length
// is clearly more periodic.
TEST(HottTextLog, FrameLengthIsTheDataPeriodNearTheDurationsEstimate) {
    std::string random(5980, '\0');
    std::uint32_t x = 99;
    for (char& c : random) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    const struct {
        const char* what;
        const char* stop;  // start 07:32:14
        std::string data;
        std::size_t frame_length;
        bool telemetry;
    } cases[] = {
        // 5 s over 5980 bytes estimate 120, but the frames are 130 bytes long: 46 of them.
        {"longer frames", "07:32:19", telemetry_frames(46, 130), 130, true},
        {"shorter frames", "07:32:19", telemetry_frames(55, 110), 110, true},
        {"frames as estimated", "07:32:19", telemetry_frames(50, 120), 120, true},
        // 200 bytes lie beyond a fifth of the estimate, and no multiple of them lies within it.
        {"period far from the estimate", "07:32:19", telemetry_frames(30, 200), 120, false},
        {"no period", "07:32:19", random, 120, false},
        // Without a duration nothing is estimated: 25.
        {"no stop time", "", telemetry_frames(46, 130), 25, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HottTextBuilder b;
        b.start_time = "07:32:14";
        b.stop_time = c.stop;
        const auto [t, meta] = load(b.build(1024, c.data));
        ASSERT_EQ(names_starting(t, "Byte ").size(), c.frame_length);
        EXPECT_EQ(names_starting(t, "Wert ").size(), c.frame_length / 2);
        ASSERT_EQ(t.num_rows(), c.data.size() / c.frame_length);
        if (!c.telemetry) continue;
        // Cut at the frames' own length, every row starts with the start byte and its count.
        const Column& start = t.column("Byte 01 | Gas");
        const Column& count = t.column("Byte 02 | Roll");
        for (std::size_t row = 0; row < t.num_rows(); ++row) {
            ASSERT_EQ(start.int_at(row), 0x7C) << row;
            ASSERT_EQ(count.int_at(row), static_cast<std::int64_t>(row)) << row;
        }
        EXPECT_NEAR(t.column("Time_s").number_at(t.num_rows() - 1), 0.1 * static_cast<double>(t.num_rows() - 1), 1e-9);
    }
}

// Bytes take a byte a cell and words two, and both still read, store and reload as whole numbers.
TEST(HottTextLog, ByteAndWordColumnsAreNarrowWholeNumbers) {
    HottTextBuilder b;
    b.stop_time = "10:00:12";
    const auto [t, meta] = load(b.build(1024, telemetry_frames(120, 30)));
    const Column& byte = t.column("Byte 02 | Roll");
    const Column& word = t.column("Wert 01 | Gas");
    EXPECT_EQ(byte.kind(), ColumnKind::Int64);
    EXPECT_EQ(word.kind(), ColumnKind::Int64);
    EXPECT_EQ(byte.int_cells().bytes_per_cell(), 1u);
    EXPECT_EQ(word.int_cells().bytes_per_cell(), 2u);
    EXPECT_EQ(word.int_at(119), 0x7C * 256 + 119);
    EXPECT_EQ(word.number_at(3), 0x7C * 256 + 3.0);

    testing::TempDir dir;
    DataRepository repo(dir / "history.db");
    const auto saved = repo.save_dataframe("flight.log", t, meta.format);
    const Table back = repo.load_import_dataframe(saved.table_name).table;
    ASSERT_EQ(back.column_names(), t.column_names());
    for (std::size_t c = 0; c < t.num_columns(); ++c) EXPECT_EQ(back.column(c), t.column(c)) << t.name(c);
}

TEST(HottTextLog, ClockTimesCountOnlyInTheFirstEightyLines) {
    HottTextBuilder b;
    // The filler lines alone take more than 1,500 bytes, so the data has to start later than in
    // the other tests; 0x1000 is 4096.
    b.offset = "0x1000";
    b.start_time = "";
    for (int i = 0; i < 80; ++i) b.extra_header.push_back(fmt::format("FILLER          : {}", i));
    b.extra_header.push_back("LOG START TIME  : 23:59:30");
    b.stop_time = "00:01:10";
    const auto [t, meta] = load(b.build(4096, counting_frames(1, 30000)));
    // Had the start time counted, the 100 s would give 30-byte frames and 1000 rows. With the
    // default length there are 30000 / 25 = 1200.
    EXPECT_EQ(t.num_rows(), 1200u);  // 25-byte frames: the start time came too late
}

TEST(HottTextLog, FramesBecomeTimedRowsOfBytesAndWords) {
    HottTextBuilder b;
    // Labels go to the bytes in the order of the usable definitions, not by the numbers in front
    // of them, so the label after the skipped lines lands on byte 4. The string with "\xFC" is
    // split because the letters b and e are hexadecimal digits and would otherwise be read as part
    // of the escape.
    b.setup_lines = {
        "D:  7,  1,  0,  0>     1,     0,     0,     6,Gas,",
        "D:  7,  2,  0,  0>     2,     1,     0,    25,Roll,",
        "D:  7,  3,  0,  0>     3,     1,     0,    25,Gas,",   // a repeated label gets its count
        "D:  8,  1,  1,  0>     1,     0,  S02 0100-1000,",      // switch codes name no channel
        "D:  8,  1,  2,  0>     1,     0,  S 3+4,",
        "D:  8,  1,  3,  0>     ___spare,",
        "D:  8,  1,  4,  0>     -- 12 __,",
        "D:  8,  1,  5,  0>     1,     2,",                      // numbers only: no label
        // UTF-8 "Höhe" read as Latin-1 is mended; a Latin-1 "ü" reads as it is.
        "D:9,1,6,0>,, H\xC3\xB6he  \xFC" "ber\tGrund ,",
        "I:  8,  0,  0,  0>001001,002001,",                      // not a definition
        "D:  8,  x,  0,  0>Nope,",
    };
    // A frame cut by the end of the file is dropped.
    std::string data = counting_frames(120, 25) + std::string(13, '\x09');
    const auto [t, meta] = load(b.build(1024, data));
    ASSERT_EQ(t.num_rows(), 120u);
    // Six general columns come first, so the first byte is column 6 and the first word is column 6
    // + 25 = 31.
    const std::vector<std::string> front(t.column_names().begin(), t.column_names().begin() + 9);
    EXPECT_EQ(front, (std::vector<std::string>{"Time_ms", "Time_s", "Time_from_start_ms", "Time_from_start_s",
                                               "SampleIndex", "Event", "Byte 01 | Gas", "Byte 02 | Roll",
                                               "Byte 03 | Gas 2"}));
    EXPECT_EQ(t.name(9), "Byte 04 | Höhe über Grund");
    // Unnamed bytes are numbered among themselves, so byte 5 is the first and byte 25 the
    // twenty-first. Unnamed words keep their own position instead, as "Wert 05 | Rohwert 05"
    // shows.
    EXPECT_EQ(t.name(10), "Byte 05 | Rohkanal 01");
    EXPECT_EQ(t.name(30), "Byte 25 | Rohkanal 21");
    // A word spans two bytes, so 25 bytes give 12 words and the last byte belongs to none. Words
    // reuse the labels in order; word 2 carries the label of byte 2 although it covers bytes 3 and
    // 4.
    EXPECT_EQ(names_starting(t, "Wert "),
              (std::vector<std::string>{"Wert 01 | Gas", "Wert 02 | Roll", "Wert 03 | Gas 2",
                                        "Wert 04 | Höhe über Grund", "Wert 05 | Rohwert 05", "Wert 06 | Rohwert 06",
                                        "Wert 07 | Rohwert 07", "Wert 08 | Rohwert 08", "Wert 09 | Rohwert 09",
                                        "Wert 10 | Rohwert 10", "Wert 11 | Rohwert 11", "Wert 12 | Rohwert 12"}));
    EXPECT_EQ(t.name(31), "Wert 01 | Gas");
    // Words are big-endian: frame 3 holds bytes 3, 4, 5, 6 ...
    EXPECT_EQ(t.column("Wert 02 | Roll").number_at(3), 5.0 * 256 + 6.0);
    EXPECT_EQ(t.column("Wert 01 | Gas").number_at(119), 119.0 * 256 + 120.0);
    EXPECT_EQ(t.column("Time_s").number_at(119), 11.9);
    EXPECT_EQ(t.column("Time_ms").number_at(119), 11900.0);
    // An exact comparison on purpose: 3 * 0.1 in doubles is slightly more than 0.3, so the seconds
    // must not be plain multiples of a floating-point step.
    EXPECT_EQ(t.column("Time_from_start_s").number_at(3), 0.3);
    // Counts from 1, so row 119 is sample 120.
    EXPECT_EQ(t.column("SampleIndex").number_at(119), 120.0);
    EXPECT_FALSE(t.has_column("Time_rel"));

    EXPECT_EQ(meta.format, "GRAUPNER HOTT LOG");
    EXPECT_EQ(meta.separator, ",");
    EXPECT_EQ(meta.sheet_name, "-");
    EXPECT_EQ(meta.log_title, "MZ-16 HoTT");
    EXPECT_EQ(meta.log_event_count, 0);
    EXPECT_EQ(meta.info["source_name"], "flight.log");
    EXPECT_EQ(meta.info["log_detected_sensors"], "RECEIVER,VARIO");
    EXPECT_EQ(meta.info["log_counter_seconds"], 0.1);
    // The text lists the labels as written, switch codes and the repeated one included; the
    // filtering and numbering apply to column names only.
    EXPECT_EQ(meta.info["log_channel_defs"], "Gas, Roll, Gas, S02 0100-1000, S 3+4, ___spare, -- 12 __, Höhe über Grund");
    // One more than the labels above, because the line with numbers only is a definition without a
    // label. The "I:" line and the one with an unreadable number are not counted.
    EXPECT_EQ(meta.info["log_channel_defs_count"], 9);
    ASSERT_TRUE(meta.raw_df);
    // Nothing is masked or carried forward in text logs, so the raw table equals the returned one.
    EXPECT_EQ(*meta.raw_df, t);
}

// With 99 frames the data falls one short of the 100 that are required here, so each definition
// becomes a row, spaced 100 ms apart.
TEST(HottTextLog, TooFewFramesGiveTheDefinitionTable) {
    HottTextBuilder b;
    b.setup_lines = {"D:  7,  1,  0,  0>     1,     0,Gas,", "D: 12,  3,  4,  5>     1,     2,",
                     "D:  7,  2,  0,  0>Roll"};
    const auto [t, meta] = load(b.build(1024, counting_frames(99, 25)));  // 2,475 bytes
    EXPECT_EQ(meta.info["log_parse_mode"], "setup_definitions");
    EXPECT_EQ(t.column_names(), (std::vector<std::string>{"Time_ms", "Time_s", "Time_from_start_ms", "Time_from_start_s",
                                                          "SampleIndex", "Event", "SetupBlock", "SetupIndex1",
                                                          "SetupIndex2", "SetupIndex3"}));
    EXPECT_EQ(t.column("Event"), Column::texts({"Gas", "Block 12", "Roll"}));
    EXPECT_EQ(t.column("SetupIndex3"), Column::ints({0, 5, 0}));
    EXPECT_EQ(t.column("Time_ms"), Column::ints({0, 100, 200}));
    EXPECT_EQ(t.column("Time_s"), Column::floats({0.0, 0.1, 0.2}));
    EXPECT_EQ(meta.log_event_count, 3);
    EXPECT_EQ(meta.info["log_channel_defs"], "Gas, Roll");
}

// The offset line without a colon is not read, so no frames are found even though the data is
// there.
TEST(HottTextLog, KeyLinesWithoutAColonKeepTheirDefaults) {
    HottTextBuilder b;
    b.offset = "";
    b.extra_header = {"LOG DATA OFFSET 0x400", "PRODUCT NAME", "DETECTED SENSOR", "LOG TYPE"};
    b.product = "  ,, ";  // cleaned to nothing: the default stays
    // Blanks are collapsed and commas trimmed at both ends only, so the comma between the two
    // names survives.
    b.sensors = " ,RECEIVER,  GPS, ";
    const auto [t, meta] = load(b.build(1024, counting_frames(120, 25)));
    EXPECT_EQ(meta.info["log_parse_mode"], "setup_definitions");
    EXPECT_EQ(meta.log_title, "Graupner HoTT");
    EXPECT_EQ(meta.info["log_detected_sensors"], "RECEIVER, GPS");
}

// The same log with each kind of line end must give the same frames and the same two definitions.
// Counting a CR LF pair as two breaks would put empty lines between the real ones.
TEST(HottTextLog, LineBreaksAreCrLfAndCrLf) {
    for (const char* end : {"\n", "\r", "\r\n"}) {
        HottTextBuilder b;
        b.line_end = end;
        const auto [t, meta] = load(b.build(1024, counting_frames(120, 25)));
        EXPECT_EQ(t.num_rows(), 120u);
        EXPECT_EQ(meta.info["log_channel_defs_count"], 2);
    }
    // A form feed inside a line is no line break.
    HottTextBuilder ff;
    // The form feed counts as a blank inside the label. If it ended the line, the label would be
    // just "Gas".
    ff.setup_lines = {"D:  7,  1,  0,  0>Gas\fMix,"};
    const auto [t, meta] = load(ff.build(1024, counting_frames(120, 25)));
    EXPECT_EQ(t.name(6), "Byte 01 | Gas Mix");
}

TEST(HottTextLog, LabelHelpers) {
    EXPECT_EQ(Loader::_clean_label("  ,,Höhe  \t  Grund,, "), "Höhe Grund");
    // This is how the UTF-8 bytes C3 B6 of "ö" look when read as Mac Roman; the next case has the
    // same bytes read as Latin-1.
    EXPECT_EQ(Loader::_clean_label("H√∂he"), "Höhe");
    EXPECT_EQ(Loader::_extract_payload_label(",, HÃ¶he, 12,"), "Höhe");
    // Signed numbers are still numbers, so nothing is left to serve as a label. When several cells
    // hold text, the last one wins, as the next case shows.
    EXPECT_EQ(Loader::_extract_payload_label("   7,  -2,  +3,"), "");
    EXPECT_EQ(Loader::_extract_payload_label("Gas, Roll, 4"), "Roll");
}

TEST(HottTextLog, RecognitionAndFailures) {
    HottTextBuilder b;
    const std::string log = b.build(1024, counting_frames(120, 25));
    EXPECT_TRUE(Loader::looks_like_graupner_bytes(log));
    // Recognition needs all four markers: overwriting the first four characters of any one is
    // enough to fail. The replacement has the same length, so nothing else in the log moves.
    for (const char* marker : {"LOG TYPE        : RAW DATA", "PRODUCT NAME    :", "HoTT", "LOG INFORMATION"}) {
        std::string without = log;
        without.replace(without.find(marker), 4, "xxxx");
        EXPECT_FALSE(Loader::looks_like_graupner_bytes(without)) << marker;
    }
    // The markers are complete but begin behind the part that recognition reads.
    EXPECT_FALSE(Loader::looks_like_graupner_bytes(std::string(Loader::RECOGNITION_BYTES, ' ') + log));

    // This is a plain test without a fixture, so it switches the language itself and has to set it
    // back at the end.
    set_current_language("en");
    HottTextBuilder empty;
    // Ten frames are too few for a frame table, and without definitions there is no fallback
    // either, so loading fails.
    empty.setup_lines.clear();
    EXPECT_EQ(failure_of([&] { load(empty.build(1024, counting_frames(10, 25))); }),
              "No usable measurement data was found in the log file.");
    EXPECT_TRUE(failure_of([] { Loader::load_log("/nonexistent/flight.log"); }).starts_with("Log file could not be read: "));
    // For a file that cannot be read recognition answers false, where loading throws.
    EXPECT_FALSE(Loader::looks_like_graupner_file("/nonexistent/flight.log"));
    set_current_language("de");
}

// Binary logs are refused under a foreign log system, but a text log is known by its header and is
// accepted under each of these.
TEST(HottTextLog, TextLogsPassEveryLogSystem) {
    testing::TempDir dir;
    HottTextBuilder b;
    const auto path = dir / "0001.log";
    testing::write_file(path, b.build(1024, counting_frames(120, 25)));
    for (const char* system : {"hott", "jeti", "powerbox"}) {
        EXPECT_TRUE(GraupnerHoTTImporter().can_handle(path.string(), system)) << system;
    }
    const ImportResult r = DataFileLoader().load_file_result(path.string(), 1, std::nullopt, "hott");
    EXPECT_EQ(r.importer_key, "graupner_hott");
    EXPECT_EQ(r.meta.format, "GRAUPNER HOTT LOG");
    EXPECT_EQ(r.meta.display_name, "0001.log");
}

TEST(HottTextLog, RealLogLoadsItsFrames) {
    const auto path = testing::sample("hott/0053_2018-4-11.log");
    if (path.empty()) GTEST_SKIP() << testing::samples_absent();
    const ImportResult r = DataFileLoader().load_file_result(path.string());
    EXPECT_EQ(r.importer_key, "graupner_hott");
    EXPECT_EQ(r.meta.info["log_parse_mode"], "raw_packets_with_hints");
    EXPECT_EQ(r.meta.log_title, "MZ-32 HoTT Radio");
    EXPECT_EQ(r.meta.info["log_detected_sensors"], "RECEIVER,VARIO,ELECTRIC");
    EXPECT_EQ(r.meta.encoding, "latin1");
    // 46 frames of 130 bytes from byte 191,750 on (the five logged seconds would make 50 of 120).
    EXPECT_EQ(r.dataframe.num_rows(), 46u);
    EXPECT_EQ(r.dataframe.column("Time_s").number_at(45), 4.5);
    EXPECT_EQ(r.dataframe.name(6), "Byte 01 | Alpha 150 GPS 08");
    EXPECT_EQ(r.dataframe.name(7), "Byte 02 | Gas");
    EXPECT_EQ(names_starting(r.dataframe, "Byte ").size(), 130u);
    EXPECT_EQ(names_starting(r.dataframe, "Wert ").size(), 65u);
    // Cut in step with the frames: the first byte counts them, the second stays put.
    for (std::size_t row = 0; row < r.dataframe.num_rows(); ++row) {
        EXPECT_EQ(r.dataframe.column(6).int_at(row), 179 + static_cast<std::int64_t>(row)) << row;
        EXPECT_EQ(r.dataframe.column(7).int_at(row), 17) << row;
    }
}

}  // namespace
}  // namespace zorvik
