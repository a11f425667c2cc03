#pragma once
// Jeti telemetry logs: semicolon-separated text with a "#" title line, definition lines naming
// every sensor and channel with its unit, and data lines of (channel, type, decimals, raw value)
// groups for one sensor at one time. JetiLogLoader decodes them into one row per time with one
// column per sensor channel, adds the scored standard alias columns and classifies the flight.

#include <array>
#include <cstdint>
#include <map>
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

// The column name of one sensor channel, shared by the Jeti and PowerBox importers:
// "sensor | channel" and, unless the unit is empty, "-" or "---", " (unit)". The three texts
// arrive cleaned by the caller's own rule; an empty sensor or channel text becomes
// generic_sensor_label / generic_channel_label in the current language, so the name keeps the
// language of the import.
std::string sensor_channel_column_name(std::string_view sensor, std::string_view channel, std::string_view unit);

class JetiLogLoader {
public:
    static constexpr std::array<TextEncoding, 4> ENCODINGS = {TextEncoding::Utf8Sig, TextEncoding::Utf8,
                                                              TextEncoding::Cp1252, TextEncoding::Latin1};
    static constexpr std::size_t RECOGNITION_LINES = 600;
    static constexpr std::size_t MIN_DEFINITION_LINES = 8;
    static constexpr std::size_t MIN_DATA_LINES = 2;
    // Fewer definitions count when they and the data lines agree (time 0, defined devices only).
    static constexpr std::size_t MIN_SHAPED_DEFINITION_LINES = 2;
    static constexpr double COUNTER_SECONDS = 0.001;
    static constexpr std::int64_t GPS_DATA_TYPE = 9;

    struct TextSource {
        std::string text;
        TextEncoding encoding = TextEncoding::Utf8Sig;
        std::string source_name;
    };

    struct ChannelDefinition {
        std::string label;
        std::string unit;
    };
    // (sensor id, channel id) as written, cleaned.
    using DefinitionKey = std::pair<std::string, std::string>;
    struct Definitions {
        std::map<DefinitionKey, ChannelDefinition> channels;
        // Sensor id -> name (the label of its channel "0"), in the order the sensors were named.
        std::vector<std::pair<std::string, std::string>> sensor_names;
        const std::string* sensor_name(std::string_view sensor_id) const;
    };

    enum class AliasRole { Latitude, Longitude, Altitude, Speed, Heading, Satellites };

    struct SensorGroups {
        std::set<std::string> groups;  // "gps", "vario", "receiver", "esc"
        std::string summary;           // distinct sensor names joined with ", ", or "-"
    };

    // Of a ".zip" the first log member by lower-cased base name, else its first member; any
    // other file itself. Fails with err_log_read.
    static std::pair<std::string, std::string> _open_source_bytes(const std::string& file_path);
    // With `head_only` no more than the start that recognition looks at.
    static std::pair<std::string, std::string> _open_source_bytes(ImportSource& source, bool head_only);
    static std::pair<std::string, TextEncoding> _decode_bytes(std::string_view bytes);
    static TextSource _read_text(const std::string& file_path);
    static TextSource _read_text(ImportSource& source, bool head_only);

    static bool _looks_like_jeti_text(std::string_view text);
    // Jeti definition or data lines in a text that is no Jeti log all the same (no title line,
    // no data, data of undefined devices). Never fails.
    static bool _looks_like_damaged_jeti_text(std::string_view text);
    static bool looks_like_damaged_jeti_file(ImportSource& source);
    // Never fails; an unreadable source is no.
    static bool looks_like_jeti_file(const std::string& file_path);
    static bool looks_like_jeti_file(ImportSource& source);

    static std::pair<Table, ImportMeta> load_log(const std::string& file_path);
    static std::pair<Table, ImportMeta> load_log(ImportSource& source);
    // The decoder on text already read; fails with err_log_not_supported or err_log_no_data.
    static std::pair<Table, ImportMeta> load_text(const std::string& text, TextEncoding encoding,
                                                  const std::string& source_name);

    // 32-bit two's complement: values from 2^31 on lose 2^32.
    static std::int64_t _decode_signed_value(std::int64_t value);
    // Degrees in bits 16..23, thousandths of minutes in bits 0..15; decimals 2 or 3 mean south
    // or west.
    static double _decode_jeti_gps(std::int64_t value, std::int64_t decimals);
    static std::string _build_column_name(std::string_view sensor_id, std::string_view channel_id,
                                          const Definitions& definitions);
    // NUL characters removed, trimmed, runs of white space as one blank.
    static std::string _clean_label(std::string_view label);
    // Cleaned, lower case, umlauts spelled out, "°" as " grad ", anything but a-z and 0-9 as blanks.
    static std::string _normalize_name(std::string_view name);
    static double _score_alias_candidate(AliasRole role, std::string_view column_name);
    static std::optional<std::string> _pick_best_column(const Table& table, AliasRole role);
    // Inserts the aliases after their sources; returns alias -> source in the order made.
    static std::vector<std::pair<std::string, std::string>> _build_alias_columns(Table& table);
    static SensorGroups _classify_sensor_groups(const Definitions& definitions);
};

class JetiImporter : public BaseImporter {
public:
    static constexpr std::array<std::string_view, 3> SUPPORTED_LOG_SUFFIXES = {".log", ".txt", ".zip"};

    std::string system_key() const override { return "jeti"; }
    std::string display_name() const override { return "Jeti Importer"; }

    // Only under the log systems "jeti" and "other".
    bool can_handle(const std::string& file_path, const std::string& log_system = "other") const override;
    bool can_handle_source(ImportSource& source, const std::string& log_system = "other") const override;
    // Header row and options are ignored.
    ImportResult load_file(const std::string& file_path, std::int64_t header_row = 1,
                           const std::optional<ImportOptions>& import_options = std::nullopt) const override;
    ImportResult load_source(ImportSource& source, std::int64_t header_row = 1,
                             const std::optional<ImportOptions>& import_options = std::nullopt) const override;
};

}  // namespace zorvik
