#pragma once
// Graupner HoTT logs: the binary SD-card logs of 64-byte blocks (HoTTBinLoader) and the text logs
// whose header names a byte offset of fixed-length binary frames (GraupnerHoTTLoader). The
// importer tries the binary block scan first and hands everything else to the text loader.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/data_model.hpp"
#include "core/table.hpp"
#include "core/text.hpp"
#include "importers/base_importer.hpp"
#include "importers/import_source.hpp"

namespace zorvik {

class HoTTBinLoader {
public:
    static constexpr std::size_t BLOCK_SIZE = 64;
    // Block layout.
    static constexpr std::size_t TX_LINK_BYTE = 3;
    static constexpr std::size_t RX_LINK_BYTE = 4;
    static constexpr std::size_t SENSOR_TYPE_BYTE = 7;
    static constexpr std::size_t BLOCK_NUMBER_BYTE = 33;
    static constexpr std::size_t PAYLOAD_OFFSET = 34;
    static constexpr std::size_t PAYLOAD_SIZE = 30;
    static constexpr int MAX_BLOCK_NUMBER = 4;

    // Recognition: how many blocks are scanned, and how many must be valid and sensor hits.
    static constexpr std::size_t SCAN_BLOCKS = 200;
    static constexpr std::size_t TEXT_HEADER_PROBE_BYTES = 256;
    static constexpr std::size_t BIN_MIN_VALID_BLOCKS = 10;
    static constexpr std::size_t BIN_MIN_SENSOR_HITS = 3;
    static constexpr double BIN_MIN_HIT_SHARE = 0.10;
    static constexpr std::size_t OTHER_MIN_VALID_BLOCKS = 20;
    static constexpr std::size_t OTHER_MIN_SENSOR_HITS = 5;
    static constexpr double OTHER_MIN_HIT_SHARE = 0.15;

    static constexpr double COUNTER_SECONDS = 0.01;  // one block every 10 ms

    struct SensorType {
        std::uint8_t type_byte;
        std::string_view name;      // shown in SensorType and the sensor summary
        std::string_view group;     // receiver, vario, gps, gam, eam, esc
        std::string_view protocol;  // "19200" or "115200"
    };
    static const std::array<SensorType, 12>& SENSOR_TYPES();
    static const SensorType* sensor_type(std::uint8_t type_byte);

    // The bytes and the source name: the file itself, or of a ".zip" the first ".bin" member,
    // else the first ".log"/".txt" member, else the first member. Fails with err_log_read.
    static std::pair<std::string, std::string> _open_source_bytes(const std::string& file_path);

    // Never fails; an unreadable source is no.
    static bool looks_like_hott_bin(const std::string& file_path);
    static bool looks_like_hott_bin(ImportSource& source);
    static bool looks_like_hott_bin_bytes(std::string_view bytes, std::string_view source_name);

    static std::pair<Table, ImportMeta> load_file(const std::string& file_path);
    static std::pair<Table, ImportMeta> load_file(ImportSource& source);
    // The decoder on bytes already read; fails with err_log_no_data.
    static std::pair<Table, ImportMeta> load_bytes(std::string bytes, const std::string& source_name);

    // Little-endian 16-bit values; bytes past the end read as 0.
    static std::int16_t _parse_short(std::string_view buffer, std::size_t start);
    static std::uint16_t _parse_ushort(std::string_view buffer, std::size_t start);
    static std::int16_t _parse_short_bytes(std::uint8_t low, std::uint8_t high);

    // DDDMM.mmmm x 10000 to decimal degrees; NaN for 0, NaN, infinities and fractions.
    static double _gps_raw_to_decimal(double raw);

    // The standard alias columns, each right after its source and only when absent.
    static void _build_alias_columns(Table& table);
};

class GraupnerHoTTLoader {
public:
    static constexpr std::array<TextEncoding, 4> ENCODINGS = {TextEncoding::Utf8Sig, TextEncoding::Utf8,
                                                              TextEncoding::Cp1252, TextEncoding::Latin1};
    static constexpr std::size_t RECOGNITION_BYTES = 260000;
    static constexpr std::size_t CLOCK_TIME_LINES = 80;
    static constexpr std::size_t MIN_DATA_BYTES = 64;
    static constexpr std::size_t MIN_FRAMES = 100;
    static constexpr std::size_t DEFAULT_FRAME_LENGTH = 25;
    static constexpr std::size_t MIN_FRAME_LENGTH = 20;
    // Transmitter logs write frames well beyond 40 bytes; the cap only guards against nonsense.
    static constexpr std::size_t MAX_FRAME_LENGTH = 1024;
    static constexpr double COUNTER_SECONDS = 0.1;

    struct SetupDefinition {
        std::int64_t SetupBlock = 0;
        std::int64_t SetupIndex1 = 0;
        std::int64_t SetupIndex2 = 0;
        std::int64_t SetupIndex3 = 0;
        std::string Payload;
        std::string Label;
    };

    struct Header {
        // The offset as written, read as hexadecimal and (for logs that write it in decimal
        // digits) as decimal; negative or unreadable values are none.
        std::optional<std::uint64_t> data_offset_hex;
        std::optional<std::uint64_t> data_offset_decimal;
        std::string log_type = "RAW DATA";
        std::string product_name = "Graupner HoTT";
        std::string detected_sensors;
        double counter_seconds = COUNTER_SECONDS;
        std::optional<std::int64_t> duration_s;  // stop minus start over midnight, at least 1
        std::vector<SetupDefinition> definitions;
        bool saw_log_information = false;  // the scan ended at the log information line
    };

    struct TextSource {
        std::string text;
        TextEncoding encoding = TextEncoding::Utf8Sig;
        std::string bytes;
        std::string source_name;
    };

    // Of a ".zip" the first ".log"/".txt" member, else the first member; fails with err_log_read.
    static std::pair<std::string, std::string> _open_source_bytes(const std::string& file_path);
    static std::pair<std::string, TextEncoding> _decode_bytes(std::string_view bytes);
    static TextSource _read_text(const std::string& file_path);

    // The four markers of a HoTT text log in the first bytes; never fails.
    static bool looks_like_graupner_file(const std::string& file_path);
    static bool looks_like_graupner_file(ImportSource& source);
    static bool looks_like_graupner_bytes(std::string_view bytes);

    static std::pair<Table, ImportMeta> load_log(const std::string& file_path);
    static std::pair<Table, ImportMeta> load_log(ImportSource& source);
    static std::pair<Table, ImportMeta> load_log_bytes(std::string bytes, const std::string& source_name);

    static std::string _clean_label(std::string_view label);
    static std::string _extract_payload_label(std::string_view payload);
    static std::vector<std::string> _collect_channel_hints(const std::vector<SetupDefinition>& definitions);
    static Header _parse_header_and_setup(std::string_view text);
    // The header and setup of the undecoded file, and the encoding that decodes all of it.
    static std::pair<Header, TextEncoding> header_of(std::string_view bytes);
    // The byte offset the frames start at, for data of `size` bytes; none when it lies outside.
    // Where the frames begin: of the readings of the written offset the one under which the
    // data agree with the log (header text and padding before it, a length that fits the
    // duration); none when no reading lies inside the bytes.
    static std::optional<std::size_t> _data_offset(const Header& header, std::string_view bytes);
    // Time columns, Event and one column "Byte nn" per frame byte; none when no frames can be cut.
    static std::optional<Table> _build_raw_packet_dataframe(std::string_view bytes, const Header& header);
    // Byte columns named by the hints, and the big-endian word columns after them.
    static Table _decorate_raw_packet_dataframe(const Table& frames, const std::vector<std::string>& hints);
    static Table _build_definition_dataframe(const std::vector<SetupDefinition>& definitions,
                                             double counter_seconds = COUNTER_SECONDS);
};

class GraupnerHoTTImporter : public BaseImporter {
public:
    static constexpr std::array<std::string_view, 4> SUPPORTED_LOG_SUFFIXES = {".bin", ".log", ".txt", ".zip"};

    std::string system_key() const override { return "graupner_hott"; }
    std::string display_name() const override { return "Graupner HoTT"; }

    // Binary logs only under the log systems "hott" and "other"; text logs under any.
    bool can_handle(const std::string& file_path, const std::string& log_system = "other") const override;
    bool can_handle_source(ImportSource& source, const std::string& log_system = "other") const override;
    // Header row and options are ignored.
    ImportResult load_file(const std::string& file_path, std::int64_t header_row = 1,
                           const std::optional<ImportOptions>& import_options = std::nullopt) const override;
    ImportResult load_source(ImportSource& source, std::int64_t header_row = 1,
                             const std::optional<ImportOptions>& import_options = std::nullopt) const override;
};

}  // namespace zorvik
