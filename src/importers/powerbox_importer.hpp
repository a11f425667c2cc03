#pragma once
// PowerBox telemetry logs: semicolon-separated text with a sensor table, "#" metadata lines,
// hexadecimal time marks and data lines of hexadecimal channel values or status texts. A
// recorder splits one flight into numbered files (a flight group); PowerBoxLoader gathers all
// sources of one import (ZIP members, the group's sibling files or an explicit list) and decodes
// them into one row per absolute time. PowerBoxImporter is the only importer that loads several
// files as one dataset.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "core/data_model.hpp"
#include "core/table.hpp"
#include "core/text.hpp"
#include "importers/base_importer.hpp"
#include "importers/import_source.hpp"

namespace zorvik {

class PowerBoxLoader {
public:
    static constexpr std::array<TextEncoding, 4> ENCODINGS = {TextEncoding::Utf8Sig, TextEncoding::Utf8,
                                                              TextEncoding::Cp1252, TextEncoding::Latin1};
    static constexpr std::size_t RECOGNITION_LINES = 160;
    static constexpr int RECOGNITION_MIN_SCORE = 8;

    // One text of an import: an archive member name (with its folders) or a file name.
    struct Source {
        std::string name;
        std::string text;
        std::string encoding;
    };

    struct ChannelDefinition {
        std::string sensor_id;
        std::int64_t channel = 0;
        std::string sensor_name;
        std::string channel_name;
        std::string unit;
        std::int64_t decimals = 0;
        int scale_decimals = 0;             // values are divided by 10^scale_decimals
        std::optional<std::int64_t> gps_flag;  // 0 latitude, 1 longitude
    };
    using DefinitionKey = std::pair<std::string, std::int64_t>;  // sensor id, channel number
    using Definitions = std::map<DefinitionKey, ChannelDefinition>;

    struct SensorTableAndMetadata {
        Definitions definitions;
        std::vector<std::string> devices;                                // sensor names, first appearance
        std::vector<std::pair<std::string, std::string>> sensor_aliases;  // "PB <id>" -> first sensor name
        std::map<std::string, std::string> metadata;                     // first value of each key
        std::optional<std::string> sensor_table_source;
    };

    struct GroupMemberInfo {
        std::string prefix;  // as written, ending in "_"
        std::int64_t part = 0;
        std::string tail;    // normalised: lower case, ".log.txt" read as ".log"
    };
    using SourceSortKey = std::tuple<std::string, std::int64_t, std::string>;

    // The sources of one file: the log members of a ZIP archive, else the flight group the file
    // belongs to (its sibling files in its folder), else the file alone; in source order.
    // Fails with err_log_read when a file or archive cannot be read.
    static std::vector<Source> _iter_sources(const std::string& file_path);
    static std::vector<Source> _iter_sources(ImportSource& source);

    static bool _looks_like_powerbox_text(std::string_view text);
    // True when any source of the file reads as PowerBox; never fails.
    static bool looks_like_powerbox_file(const std::string& file_path);
    static bool looks_like_powerbox_file(ImportSource& source);

    static std::pair<Table, ImportMeta> load_log(const std::string& file_path);
    static std::pair<Table, ImportMeta> load_log(ImportSource& source);
    // One flight from the given files (ZIP archives contribute their members; no sibling search).
    static std::pair<Table, ImportMeta> load_selected_files(const std::vector<std::string>& file_paths);

    static SensorTableAndMetadata _collect_sensor_table_and_metadata(const std::vector<Source>& sources);
    // (channel number, payload value) pairs of one numeric data line, first pair of a channel kept.
    static std::vector<std::pair<std::int64_t, std::string_view>> _iter_numeric_channel_payload_pairs(
        std::span<const std::string> payload, std::int64_t block_start, std::int64_t packet_type,
        const std::string& sensor_id, const Definitions& definitions);
    static std::pair<Table, ImportMeta> _load_sources(const std::vector<Source>& sources,
                                                      const std::string& source_label);

    // Two's complement of 4 bits per hexadecimal digit ("0xFFFE" -> -2, "0x00FF" -> 255); none for
    // an empty or unreadable text and for values beyond 64 bits.
    static std::optional<std::int64_t> _decode_hex_signed(std::string_view text);
    // Only for decimals 255: 1 for a longitude channel name, 0 for a latitude one.
    static std::optional<std::int64_t> _derive_powerbox_gps_flag(std::string_view channel_name, std::int64_t decimals);
    // "sensor | channel (unit)"; the unit is left out when empty, "-" or "---".
    static std::string _build_column_name(std::string_view sensor_name, std::string_view channel_name,
                                          std::string_view unit);
    static std::string _format_relative_time(std::int64_t milliseconds);
    static std::optional<GroupMemberInfo> _group_member_info(std::string_view file_name);
    static SourceSortKey _source_sort_key(std::string_view name);
    // NUL characters removed, trimmed.
    static std::string _clean_powerbox_text(std::string_view text);
    // Decoded text and the encoding's name.
    static std::pair<std::string, std::string> _decode_bytes(std::string_view bytes);
};

class PowerBoxImporter : public BaseImporter {
public:
    static constexpr std::array<std::string_view, 3> SUPPORTED_LOG_SUFFIXES = {".log", ".txt", ".zip"};

    std::string system_key() const override { return "powerbox"; }
    std::string display_name() const override { return "PowerBox"; }

    // Under the log system "powerbox" the name alone decides.
    bool can_handle(const std::string& file_path, const std::string& log_system = "other") const override;
    bool can_handle_source(ImportSource& source, const std::string& log_system = "other") const override;
    // Header row and options are ignored.
    ImportResult load_file(const std::string& file_path, std::int64_t header_row = 1,
                           const std::optional<ImportOptions>& import_options = std::nullopt) const override;
    ImportResult load_source(ImportSource& source, std::int64_t header_row = 1,
                             const std::optional<ImportOptions>& import_options = std::nullopt) const override;
    bool can_load_multiple(const std::vector<std::string>& file_paths,
                           const std::string& log_system = "other") const override;
    ImportResult load_files(const std::vector<std::string>& file_paths, std::int64_t header_row = 1,
                            const std::optional<ImportOptions>& import_options = std::nullopt) const override;

    static bool has_supported_name(const std::string& file_path);
};

}  // namespace zorvik
