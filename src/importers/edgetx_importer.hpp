#pragma once
// EdgeTX / OpenTX telemetry CSV. Rows may grow longer than their header as telemetry sensors
// appear during a session; the loader maps every row onto one header by the known telemetry
// layouts, joins the date and time columns, splits the GPS cell through the GPS checks and adds
// alias columns under standard and friendly names.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/data_model.hpp"
#include "core/table.hpp"
#include "core/text.hpp"
#include "importers/base_importer.hpp"
#include "importers/delimited_text.hpp"
#include "importers/gps_validation.hpp"

namespace zorvik {

// The rows of a comma-separated text as a CSV row reader gives them: comma, double-quote quoting,
// and a blank line as a row without cells (the shared tokenizer skips those).
CellGrid read_csv_rows_keeping_blank_lines(std::string_view text, std::size_t part_bytes = PART_BYTES);

class EdgeTxCsvLoader {
public:
    static constexpr std::array<TextEncoding, 4> ENCODINGS = {TextEncoding::Utf8Sig, TextEncoding::Utf8,
                                                              TextEncoding::Cp1252, TextEncoding::Latin1};

    // The controls that close every EdgeTX row.
    static const std::vector<std::string>& BASE_TAIL_HEADER();
    static constexpr std::array<std::string_view, 10> LINK_FIELDS = {
        "1RSS(dB)", "2RSS(dB)", "RQly(%)", "RSNR(dB)", "ANT", "RFMD", "TPWR(mW)", "TRSS(dB)", "TQly(%)", "TSNR(dB)"};
    static constexpr std::array<std::string_view, 4> POWER_FIELDS = {"RxBt(V)", "Curr(A)", "Capa(mAh)", "Bat%(%)"};
    static constexpr std::array<std::string_view, 3> ATTITUDE_FIELDS = {"Ptch(rad)", "Roll(rad)", "Yaw(rad)"};
    static constexpr std::array<std::string_view, 5> GPS_FIELDS = {"GPS", "GSpd(kmh)", "Hdg(°)", "Alt(m)", "Sats"};
    // Known telemetry layouts by the number of fields between "Time" and the fixed tail.
    static const std::map<std::size_t, std::vector<std::string>>& EXTRA_LAYOUTS();

    struct AliasRow {
        std::string_view source;
        std::string_view alias;
    };
    static constexpr std::array<AliasRow, 21> FRIENDLY_NUMERIC_ALIASES = {{
        {"GPS_Lat", "Latitude(deg)"},
        {"GPS_Lon", "Longitude(deg)"},
        {"GPS_Fix", "GPS fix"},
        {"GPS_Valid", "GPS valid"},
        {"1RSS(dB)", "RSSI 1 (dB)"},
        {"2RSS(dB)", "RSSI 2 (dB)"},
        {"RQly(%)", "Link quality RX (%)"},
        {"TQly(%)", "Link quality TX (%)"},
        {"RxBt(V)", "Receiver voltage (V)"},
        {"Curr(A)", "Current (A)"},
        {"Capa(mAh)", "Capacity (mAh)"},
        {"Bat%(%)", "Battery (%)"},
        {"TxBat(V)", "Transmitter voltage (V)"},
        {"Speed(kmh)", "Ground speed (km/h)"},
        {"Heading(deg)", "Heading (deg)"},
        {"Altitude(m)", "Altitude (m)"},
        {"Vario(m/s)", "Vario (m/s)"},
        {"Pitch(deg)", "Pitch (deg)"},
        {"Roll(deg)", "Roll (deg)"},
        {"Yaw(deg)", "Yaw (deg)"},
        {"Sats", "Satellites"},
    }};

    // How the data rows are laid onto the final header.
    struct FinalHeader {
        std::vector<std::string> names;   // "Date", "Time", the header's sensors, prefix, tail
        std::vector<std::string> prefix;  // telemetry or "Extra_" names; empty when the header is wide enough
        // The header after "Date" and "Time"; with a prefix and sensor names before the controls,
        // only from the first control on (the sensors then lead each row after the time).
        std::vector<std::string> tail;
        bool base_tail = false;  // the tail is BASE_TAIL_HEADER: telemetry named by layout
    };

    // A header that begins with "Date", "Time" and carries the radio's own marks: the channel
    // outputs with the transmitter battery, "LSW", the four sticks, the transmitter battery with
    // switch columns, or a GPS column of "lat lon" cells; Ethos logs are not taken. Never fails.
    static bool looks_like_edgetx_text(std::string_view text);
    static bool looks_like_edgetx_csv(const std::string& file_path);

    // Where the rows of the text begin (a blank line is a row without cells).
    struct CsvRows {
        // The text is the file's bytes (less a byte-order mark) where they decode as they are,
        // else the decoded text.
        FileBytes bytes;
        std::string decoded;
        std::string_view text;
        std::vector<RowRef> rows;
        TextEncoding encoding = TextEncoding::Utf8Sig;
    };
    // Every row of the file in the first encoding that decodes it. Fails with err_csv_read.
    static CsvRows _read_rows(const std::string& file_path, std::size_t part_bytes = PART_BYTES);

    // Telemetry names for `count` fields: a known layout, else the largest smaller layout and
    // "Telem_01", "Telem_02" ... up to `count` names.
    static std::vector<std::string> _canonical_prefix_for_length(std::size_t count);
    static std::vector<std::string> _sequence_for_row_extra_count(std::size_t count);

    // `header` trimmed; `max_length` the longest row of the file, header included. With a base
    // tail the prefix also holds, after the names of the longest rows, the names of shorter rows'
    // layouts that it lacks, so no row's telemetry value is left without a column.
    static FinalHeader _build_final_header(const std::vector<std::string>& header, std::size_t max_length,
                                           const std::vector<std::size_t>& row_lengths = {});
    // For a row of `length` cells: the cell index each final column takes, or none.
    static std::vector<std::optional<std::size_t>> _row_layout(std::size_t length, const FinalHeader& header);
    static std::vector<std::string> _normalize_row_to_header(const std::vector<std::string>& row,
                                                             const FinalHeader& header);

    // `DateTime` as the third column from the trimmed Date and Time texts, when one reads.
    static void _insert_datetime_column(Table& table);

    using Transform = std::function<double(double)>;
    // Nothing when the source is missing, the alias exists or fewer than 2 numbers result.
    static void _add_alias_column(Table& table, std::string_view source, std::string_view alias,
                                  const Transform& transform = {}, std::string_view insert_after = {});
    static void _add_text_alias_column(Table& table, std::string_view source, std::string_view alias,
                                       std::string_view insert_after = {});
    static void _add_friendly_aliases(Table& table);
    static void _add_edge_tx_aliases(Table& table);

    static const GpsChecks& gps_checks() { return edge_tx_gps_checks(); }
    static const std::vector<std::string>& _gps_speed_reference_columns() {
        return gps_checks()._gps_speed_reference_columns();
    }

    // `part_bytes`: see PART_BYTES.
    static std::pair<Table, ImportMeta> load_file(const std::string& file_path, std::size_t part_bytes = PART_BYTES);
};

class EdgeTxImporter : public BaseImporter {
public:
    std::string system_key() const override { return "edgetx"; }
    std::string display_name() const override { return "EdgeTX Importer"; }

    bool can_handle(const std::string& file_path, const std::string& log_system = "other") const override;
    bool supports_preview(const std::string& file_path) const override;
    PreviewResult preview_file(const std::string& file_path, std::int64_t max_rows = 20,
                               const std::optional<ImportOptions>& import_options = std::nullopt) const override;
    // Header row and options are ignored: the layout is fixed.
    ImportResult load_file(const std::string& file_path, std::int64_t header_row = 1,
                           const std::optional<ImportOptions>& import_options = std::nullopt) const override;
};

// Pieces the EdgeTX and Ethos loaders share.
namespace edgetx_detail {

// The first row of a text, cells trimmed; empty for a blank first line, none for no text.
std::optional<std::vector<std::string>> first_csv_row(std::string_view text);
// One column of text cells through the shared number reading (automatic decimal mark).
Column normalize_text_column(const std::string& name, std::size_t rows,
                             const std::function<std::string_view(std::size_t)>& cell_at);
// Date and time texts joined and read as date-times; none when no row reads.
std::optional<Column> datetime_from_texts(std::size_t rows,
                                          const std::function<std::optional<std::string_view>(std::size_t)>& date_at,
                                          const std::function<std::optional<std::string_view>(std::size_t)>& time_at);
// The same from two cells of rows held in a text, read in parallel parts as far as their first
// `max_cells` cells; `cell_of(row, cells, which)` gives the date (which 0) or time (which 1) cell
// of a row, and must be safe to call from several threads.
std::optional<Column> datetime_from_rows(
    std::string_view text, std::span<const RowRef> rows, std::size_t max_cells,
    const std::function<std::optional<std::string_view>(const RowRef&, const RowCells&, int)>& cell_of,
    std::size_t part_bytes = PART_BYTES);
// As the third column.
void insert_datetime(Table& table, Column column);
// gps_flags, gps_validation, raw_df and the summary keys.
void finish_metadata(ImportMeta& meta, Table& table, const GpsChecks& checks, GpsSplitResult& split);

}  // namespace edgetx_detail

}  // namespace zorvik
