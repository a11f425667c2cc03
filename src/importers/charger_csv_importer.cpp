/*
 * Recognises battery-charger logs by a header among their first three lines and loads them through
 * the generic CSV loader with charger defaults. can_handle tests the file name first and then the
 * start of the text. Loading settles separator and decimal mark, reads the cells, adds the
 * elapsed-time columns and then normalises the types. The functions share no mutable state.
 */
#include "importers/charger_csv_importer.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "core/time_utils.hpp"
#include "importers/generic_csv_importer.hpp"

namespace zorvik {

namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

bool contains_any(std::string_view s, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(), [s](std::string_view p) { return contains(s, p); });
}

}  // namespace

bool ChargerCsvLoader::_looks_like_charger_header_line(std::string_view line) {
    const std::string lower = to_lower(trim_view(line));
    if (lower.empty()) return false;
    for (std::string_view word : EXCLUDE_KEYWORDS)
        if (contains(lower, word)) return false;

    // Counted on the whole line, before the split below drops the separators.
    const auto semicolons = std::count(lower.begin(), lower.end(), ';');
    const auto commas = std::count(lower.begin(), lower.end(), ',');

    std::string joined;
    std::size_t start = 0;
    while (start <= lower.size()) {
        const std::size_t end = std::min(lower.find_first_of(";\t|", start), lower.size());
        const std::string_view part = trim_view(std::string_view(lower).substr(start, end - start));
        if (!part.empty()) {
            if (!joined.empty()) joined += " | ";
            joined += part;
        }
        start = end + 1;
    }
    if (joined.empty()) joined = lower;

    // The four groups asked for below yield four hits at least, so a fifth keyword must appear:
    // "Zeit;Spannung;Strom;Ladung" has 4 and fails, while a further "Temperatur" makes 5.
    // "Temperature" counts twice, since it contains "temperatur" too.
    std::size_t hits = 0;
    for (std::string_view word : KEYWORDS) hits += contains(joined, word) ? 1 : 0;

    // A comma-separated header is turned down unless it has three semicolons or at least as many
    // semicolons as commas.
    if (semicolons < 3 && commas > semicolons) return false;
    return contains_any(joined, {"zeit", "time"}) && contains_any(joined, {"spannung", "voltage"}) &&
           contains_any(joined, {"strom", "current"}) &&
           contains_any(joined, {"ladung", "capacity", "leistung", "power", "energie", "energy", "zelle", "cell"}) &&
           hits >= 5;
}

bool ChargerCsvLoader::looks_like_charger_csv(const std::string& file_path) {
    // The first three lines decide, so the start of the file is enough.
    const std::optional<DecodedText> head = read_text_head(file_path);
    if (!head) return false;
    for (std::string_view line : split_text_lines(head->text, 3)) {
        // A blank line still uses up one of the three.
        if (trim_view(line).empty()) continue;
        if (_looks_like_charger_header_line(line)) return true;
    }
    return false;
}

std::pair<Table, ImportMeta> ChargerCsvLoader::load_file(const std::string& file_path, std::int64_t header_row,
                                                         const std::optional<ImportOptions>& options) {
    ImportOptions resolved = CSVLoader::_resolved_import_options(options);
    if (resolved.separator.empty() || resolved.separator == "auto") resolved.separator = ";";
    DecimalMark mark = decimal_mark_of(resolved.decimal);
    // Mark and option text are set together: the text says ",", while the mark passed on keeps
    // columns without a comma as they are.
    if (mark == DecimalMark::Auto) {
        resolved.decimal = ",";
        mark = DecimalMark::CommaWhereFound;
    }
    auto [table, meta] = CSVLoader::load_csv(file_path, header_row, resolved, mark);
    table = CSVLoader::_normalize_types(augment_elapsed_time_columns(table), mark);
    meta.format = "CHARGER CSV";
    // A copy of the finished table, taken before the return moves the table away.
    meta.raw_df = std::make_shared<const Table>(table);
    meta.info["source_name"] = path_file_name(file_path);
    return {std::move(table), std::move(meta)};
}

bool ChargerCsvImporter::can_handle(const std::string& file_path, const std::string&) const {
    return has_csv_suffix(file_path) && ChargerCsvLoader::looks_like_charger_csv(file_path);
}

ImportResult ChargerCsvImporter::load_file(const std::string& file_path, std::int64_t header_row,
                                           const std::optional<ImportOptions>& import_options) const {
    auto [table, meta] = ChargerCsvLoader::load_file(file_path, header_row, import_options);
    return build_import_result(std::move(table), std::move(meta), {file_path});
}

}  // namespace zorvik
