#pragma once
// Battery-charger logs: ";"-separated text with decimal commas, known by a header line that
// names time, voltage, current and charge or power.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/data_model.hpp"
#include "core/table.hpp"
#include "importers/base_importer.hpp"

namespace zorvik {

class ChargerCsvLoader {
public:
    // Compared with the lower-case line.
    static constexpr std::array<std::string_view, 16> KEYWORDS = {
        "cell",   "time",    "zeit",    "power",    "strom",    "zelle",      "energy",     "ladung",
        "current", "energie", "voltage", "capacity", "leistung", "spannung", "temperatur", "temperature"};
    static constexpr std::array<std::string_view, 6> EXCLUDE_KEYWORDS = {
        "vin", "fault", "status", "kickstand", "timestamp", "description"};

    static bool _looks_like_charger_header_line(std::string_view line);
    // One of the non-blank lines among the first three is a charger header line; never fails.
    static bool looks_like_charger_csv(const std::string& file_path);
    // load_csv() with ";" and "," unless the options choose otherwise, then the standard time
    // columns. With the automatic decimal mark only columns holding a comma read it as decimal
    // mark, so "3.85" stays 3.85.
    static std::pair<Table, ImportMeta> load_file(const std::string& file_path, std::int64_t header_row = 1,
                                                  const std::optional<ImportOptions>& options = std::nullopt);
};

class ChargerCsvImporter : public BaseImporter {
public:
    std::string system_key() const override { return "charger_csv"; }
    std::string display_name() const override { return "Charger CSV"; }

    bool can_handle(const std::string& file_path, const std::string& log_system = "other") const override;
    ImportResult load_file(const std::string& file_path, std::int64_t header_row = 1,
                           const std::optional<ImportOptions>& import_options = std::nullopt) const override;
};

}  // namespace zorvik
