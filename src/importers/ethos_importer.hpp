#pragma once
// Ethos telemetry CSV: German column names, one header for all rows, and files that may come
// packed in ZIP archives, also nested ones. Shares the EdgeTX machinery (date-time column, GPS
// checks, alias columns) and replaces recognition, row reading and the aliases.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/data_model.hpp"
#include "core/table.hpp"
#include "core/text.hpp"
#include "importers/base_importer.hpp"
#include "importers/edgetx_importer.hpp"
#include "importers/import_source.hpp"

namespace zorvik {

class EthosCsvLoader : public EdgeTxCsvLoader {
public:
    static constexpr std::array<std::string_view, 3> REQUIRED_HEADER = {"GPS", "Date", "Time"};
    static constexpr std::array<std::string_view, 7> STRONG_HINTS = {
        "GAlt(m)",          "TxBat(V)",          "Empf.Bat.(V)",      "Flughoehe(m)",
        "R9M Leistung(mW)", "GPS Geschw.(km/h)", "Steigr. Vario(m/s)"};
    // The radio names its columns in its own language: the same kind of names in English.
    static constexpr std::array<std::string_view, 7> ENGLISH_HINTS = {
        "GPS alt(m)", "GPS speed(knots)", "VSpeed(m/s)", "RxBatt(V)", "Consumption(mAh)", "LiPo1(V)", "Altitude(m)"};
    // Archives inside archives are followed down to this depth (the file itself is depth 0).
    static constexpr int MAX_SOURCE_DEPTH = 3;

    // A text found in the file or in one of its archive members.
    struct TextSource {
        std::string member_name;  // the file name, or the member's name inside its archive
        std::string text;
        TextEncoding encoding = TextEncoding::Utf8Sig;
        std::optional<std::size_t> member;  // its id in the archive index; none for the file itself
    };
    // Called for each source in the order found; returns true to stop the walk.
    using SourceVisitor = std::function<bool(TextSource&)>;

    // The text in the first encoding that decodes all of it; none when none does.
    static std::optional<std::pair<std::string, TextEncoding>> _decode_text_bytes(std::string_view bytes);
    // Walks the sources of `bytes` named `name` at `depth`; true when the visitor stopped it.
    // Damaged archives and unreadable members are passed over.
    static bool _iter_csv_sources_from_bytes(std::string bytes, const std::string& name, int depth,
                                             const SourceVisitor& visit);
    // The same from the file; a file that cannot be read fails with the system's message.
    static bool _iter_csv_sources(const std::string& file_path, const SourceVisitor& visit);
    // The same on the load's source; with `heads_only` each text is decoded from no more than
    // the start recognition looks at, so no member is inflated in full.
    static bool _iter_csv_sources(ImportSource& source, const SourceVisitor& visit, bool heads_only);

    static bool _looks_like_ethos_text(std::string_view text);
    // Never fails: an unreadable file is no.
    static bool looks_like_ethos_file(const std::string& file_path);
    static bool looks_like_ethos_file(ImportSource& source);

    // Drops a blank last header cell; true when it did, and then every data row at least as long
    // as the header was loses its last cell too (a comma that ends every line).
    static bool _trim_trailing_blank_column(std::vector<std::string>& header);
    // The speed aliases, made before the GPS checks so that they can use the speed.
    static void _add_ethos_speed_aliases(Table& table);
    static void _add_ethos_aliases(Table& table);

    static const GpsChecks& gps_checks() { return ethos_gps_checks(); }
    static const std::vector<std::string>& _gps_speed_reference_columns() {
        return gps_checks()._gps_speed_reference_columns();
    }

    // `part_bytes`: see PART_BYTES.
    static std::pair<Table, ImportMeta> load_file(const std::string& file_path, std::size_t part_bytes = PART_BYTES);
    static std::pair<Table, ImportMeta> load_file(ImportSource& source, std::size_t part_bytes = PART_BYTES);
};

class EthosImporter : public BaseImporter {
public:
    static constexpr std::array<std::string_view, 3> SUPPORTED_LOG_SUFFIXES = {".log", ".txt", ".zip"};

    std::string system_key() const override { return "ethos"; }
    std::string display_name() const override { return "Ethos Importer"; }

    bool can_handle(const std::string& file_path, const std::string& log_system = "other") const override;
    bool can_handle_source(ImportSource& source, const std::string& log_system = "other") const override;
    bool supports_preview(const std::string& file_path) const override;
    PreviewResult preview_file(const std::string& file_path, std::int64_t max_rows = 20,
                               const std::optional<ImportOptions>& import_options = std::nullopt) const override;
    // Header row and options are ignored: the layout is fixed.
    ImportResult load_file(const std::string& file_path, std::int64_t header_row = 1,
                           const std::optional<ImportOptions>& import_options = std::nullopt) const override;
    ImportResult load_source(ImportSource& source, std::int64_t header_row = 1,
                             const std::optional<ImportOptions>& import_options = std::nullopt) const override;

    // ".csv", a suffix of SUPPORTED_LOG_SUFFIXES or a name ending ".log.txt" (any case).
    static bool has_supported_name(const std::string& file_path);
};

}  // namespace zorvik
