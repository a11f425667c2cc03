/*
 * Finds the first text, in a plain file or in an archive with nested archives, whose first row
 * reads as an Ethos header, and turns it into a table with standard alias columns and metadata.
 * The walks hand each decodable text to a visitor, and a visitor that returns true ends the whole
 * walk. Recognition works on the starts of the texts; loading repeats that walk to choose a source
 * and then reads only that one in full. Rows are kept as references into the decoded text, so the
 * text has to live until the columns and date-times are built. The importer class checks the file
 * name first and leaves the rest to the loader.
 */
#include "importers/ethos_importer.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <map>

#include "core/atomic_file.hpp"
#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/numeric.hpp"
#include "core/time_utils.hpp"
#include "core/zip_reader.hpp"
#include "importers/delimited_text.hpp"
#include "importers/generic_csv_importer.hpp"

namespace zorvik {

using namespace edgetx_detail;

namespace {

bool is_zip_source(const std::string& name, std::string_view bytes) {
    // Either sign is enough: an archive under a ".csv" name is opened as an archive, and so is a
    // ".zip" name whatever its first bytes are.
    return to_lower(name).ends_with(".zip") || looks_like_zip(bytes);
}

bool is_text_name(const std::string& name) {
    // Lowered first, so "LOG.CSV" passes as well.
    const std::string lower = to_lower(name);
    return lower.ends_with(".csv") || lower.ends_with(".txt");
}

// Decodes a text member and hands it to the visitor; true when the visitor stops the walk.
bool visit_text(std::string_view bytes, const std::string& name, const EthosCsvLoader::SourceVisitor& visit,
                std::size_t& visited, std::optional<std::size_t> member = std::nullopt) {
    if (!is_text_name(name)) return false;
    auto decoded = EthosCsvLoader::_decode_text_bytes(bytes);
    if (!decoded) return false;
    EthosCsvLoader::TextSource source{name, std::move(decoded->first), decoded->second, member};
    // Counted only once the text has decoded, and before the visitor runs. Callers read the count
    // to learn whether an archive gave any text, whatever the visitor thought of it.
    ++visited;
    return visit(source);
}

// The members of an archive whose own sources stand at `depth` + 1. Nested archives are opened
// through their parent, so the whole tree shares one budget of bytes.
bool visit_archive(ZipArchive& archive, int depth, const EthosCsvLoader::SourceVisitor& visit, std::size_t& visited) {
    // The file itself stands at depth 0, its members at 1 and the members of an archive inside it
    // at 2.
    const int member_depth = depth + 1;
    if (member_depth > EthosCsvLoader::MAX_SOURCE_DEPTH) return false;
    const auto& names = archive.names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (ZipArchive::is_folder_name(names[i])) continue;
        std::string bytes;
        try {
            bytes = archive.read(i);
        } catch (const std::exception&) {
            continue;  // an unreadable member is passed over
        }
        if (is_zip_source(names[i], bytes)) {
            // The nested archive gets its own count, so that texts already seen at this level do
            // not hide that it gave none.
            std::size_t inner = 0;
            // At the deepest permitted level a nested archive is not opened, because its members
            // would stand past the limit.
            if (member_depth < EthosCsvLoader::MAX_SOURCE_DEPTH) {
                try {
                    ZipArchive nested = archive.open_nested(i);
                    if (visit_archive(nested, member_depth, visit, inner)) return true;
                } catch (const std::exception&) {
                    // A damaged archive yields nothing.
                }
            }
            visited += inner;
            // An archive that gave at least one text is done. One that gave none falls through and
            // is tried as text, which its name must allow: "a.csv" is tried, "a.zip" is not.
            if (inner > 0) continue;
        }
        if (visit_text(bytes, names[i], visit, visited)) return true;
    }
    return false;
}

// The same walk on the load's archive index; with `heads_only` the texts are decoded from the
// members' starts and only a nested archive is inflated in full.
bool visit_index(ArchiveIndex& index, std::size_t archive, int depth, const EthosCsvLoader::SourceVisitor& visit,
                 std::size_t& visited, bool heads_only) {
    const int member_depth = depth + 1;
    if (member_depth > EthosCsvLoader::MAX_SOURCE_DEPTH) return false;
    for (std::size_t id : index.members_of(archive)) {
        if (index.member(id).folder) continue;
        const std::string name = index.member(id).name;
        std::string_view head;
        try {
            // The start of the member is enough to tell an archive from a text, so members that
            // are neither cost no full read.
            head = index.prefix(id);
        } catch (const std::exception&) {
            continue;  // an unreadable member is passed over
        }
        if (is_zip_source(name, head)) {
            std::size_t inner = 0;
            if (member_depth < EthosCsvLoader::MAX_SOURCE_DEPTH) {
                // A damaged archive yields nothing.
                if (const auto nested = index.nested(id)) {
                    // `heads_only` is passed down unchanged, so texts at every level are read the
                    // same way.
                    if (visit_index(index, *nested, member_depth, visit, inner, heads_only)) return true;
                }
            }
            visited += inner;
            if (inner > 0) continue;
        }
        if (!is_text_name(name)) continue;
        if (heads_only) {
            // The member id travels with the source, so that the loader can later read the same
            // member in full.
            if (visit_text(recognition_text(head, index.prefix_is_whole(id)), name, visit, visited, id)) return true;
            continue;
        }
        std::string bytes;
        // Reached only for text names when whole texts are wanted.
        try {
            bytes = index.read(id);
        } catch (const std::exception&) {
            continue;
        }
        if (visit_text(bytes, name, visit, visited, id)) return true;
    }
    return false;
}

}  // namespace

// The first encoding in the list that decodes the bytes wins, so an encoding that accepts nearly
// everything has to stand after the stricter ones. None when no encoding fits.
std::optional<std::pair<std::string, TextEncoding>> EthosCsvLoader::_decode_text_bytes(std::string_view bytes) {
    for (TextEncoding encoding : ENCODINGS) {
        if (auto text = decode_as(bytes, encoding)) return std::make_pair(std::move(*text), encoding);
    }
    return std::nullopt;
}

bool EthosCsvLoader::_iter_csv_sources_from_bytes(std::string bytes, const std::string& name, int depth,
                                                  const SourceVisitor& visit) {
    if (depth > MAX_SOURCE_DEPTH) return false;
    std::size_t visited = 0;
    if (is_zip_source(name, bytes)) {
        try {
            ZipLimits limits;
            // The archive may nest only as deep as the levels left: entering at depth 1 allows one
            // level less than entering at depth 0.
            limits.max_depth = MAX_SOURCE_DEPTH - depth;
            ZipArchive archive = ZipArchive::open_memory(bytes, limits);
            if (visit_archive(archive, depth, visit, visited)) return true;
        } catch (const std::exception&) {
            // A damaged archive yields nothing.
        }
        // Texts were found but none stopped the walk, so the archive's own bytes are not offered
        // as text too.
        if (visited > 0) return false;
    }
    return visit_text(bytes, name, visit, visited);
}

// Visits whole texts, unlike the recognition walk, which passes true for `heads_only`.
bool EthosCsvLoader::_iter_csv_sources(const std::string& file_path, const SourceVisitor& visit) {
    ImportSource source(file_path);
    return _iter_csv_sources(source, visit, false);
}

bool EthosCsvLoader::_iter_csv_sources(ImportSource& source, const SourceVisitor& visit, bool heads_only) {
    const std::string& name = source.file_name();
    std::size_t visited = 0;
    // Four bytes hold the zip signature; a shorter file simply gives a shorter view.
    if (is_zip_source(name, source.head().substr(0, 4))) {
        // Straight from the file: an archive is not held in memory as a whole.
        try {
            if (visit_index(source.archive(), 0, 0, visit, visited, heads_only)) return true;
        } catch (const std::exception&) {
        }
        if (visited > 0) return false;
    }
    // Checked before the read below, so a file with an unsupported name is not read whole.
    if (!is_text_name(name)) return false;
    if (heads_only) return visit_text(recognition_text(source.head(), source.head_is_whole()), name, visit, visited);
    return visit_text(source.read_all(), name, visit, visited);
}

// Judges the first row alone; column order does not matter.
bool EthosCsvLoader::_looks_like_ethos_text(std::string_view text) {
    const auto row = first_csv_row(text);
    if (!row) return false;
    std::vector<std::string_view> cells;
    for (const std::string& cell : *row)
        if (!cell.empty()) cells.push_back(cell);
    // Blank cells are already left out, so a row of twelve cells with three blanks counts as nine
    // and is refused.
    if (cells.size() < 10) return false;
    const auto has = [&](std::string_view name) { return std::find(cells.begin(), cells.end(), name) != cells.end(); };
    if (!std::all_of(REQUIRED_HEADER.begin(), REQUIRED_HEADER.end(), has)) return false;
    // Channel output columns mark an EdgeTX log, which can otherwise share column names with this
    // format.
    if (has("CH1(us)") || has("CH32(us)")) return false;
    // Both hint lists add to one sum, so two strong hints and one English hint are enough. The
    // count runs over the hints, so a column name repeated in the header adds nothing.
    return std::count_if(STRONG_HINTS.begin(), STRONG_HINTS.end(), has) +
               std::count_if(ENGLISH_HINTS.begin(), ENGLISH_HINTS.end(), has) >=
           3;
}

bool EthosCsvLoader::looks_like_ethos_file(const std::string& file_path) {
    ImportSource source(file_path);
    return looks_like_ethos_file(source);
}

// Any failure while reading counts as "not Ethos", so callers get an answer instead of an
// exception.
bool EthosCsvLoader::looks_like_ethos_file(ImportSource& source) {
    try {
        // The first row decides, and the cells that matter are ASCII, so the start of each text
        // reads them as the whole would.
        return _iter_csv_sources(
            source, [](TextSource& text) { return _looks_like_ethos_text(text.text); }, true);
    } catch (...) {
        return false;
    }
}

// Drops at most one cell: "Date,Time,RSSI," splits into four cells and leaves three. The result
// tells the loader whether rows must lose their last cell too.
bool EthosCsvLoader::_trim_trailing_blank_column(std::vector<std::string>& header) {
    if (header.empty() || !trim_view(header.back()).empty()) return false;
    header.pop_back();
    return true;
}

namespace {

// Two numbers are the least that make a column useful, the same limit as in `_add_alias_column`.
// Counting stops at the second.
bool holds_values(const Table& table, std::string_view name) {
    const auto index = table.find(name);
    if (!index) return false;
    std::size_t numbers = 0;
    for (double v : num::read_numbers(table.column(*index)))
        if (!std::isnan(v) && ++numbers >= 2) return true;
    return false;
}

// The alias from the first of `sources` that holds values. An alias column of the log's own
// that holds none (an English log names its barometric altitude "Altitude(m)" and may leave it
// empty) takes the values in its place.
void alias_from_first(Table& table, std::initializer_list<std::string_view> sources, std::string_view alias,
                      const EdgeTxCsvLoader::Transform& transform = {}) {
    const bool own = table.has_column(alias);
    // A filled alias column of the log's own is never overwritten, which also makes a repeated
    // call harmless.
    if (own && holds_values(table, alias)) return;
    // The order of `sources` is the order of preference: the first with values is used and the
    // others are not merged in.
    for (std::string_view source : sources) {
        if (!holds_values(table, source)) continue;
        if (!own) {
            EdgeTxCsvLoader::_add_alias_column(table, source, alias, transform);
            return;
        }
        // The column exists but is empty, and `_add_alias_column` does nothing for an existing
        // alias, so the values are written here. Missing values stay NaN and never reach the
        // transform.
        std::vector<double> values = num::read_numbers(table.column(*table.find(source)));
        if (transform)
            for (double& v : values)
                if (!std::isnan(v)) v = transform(v);
        table.set(std::string(alias), Column::floats(std::move(values)));
        return;
    }
}

// One knot is one nautical mile, 1.852 km, per hour, so 10 knots become 18.52 km/h.
constexpr double KMH_PER_KNOT = 1.852;

}  // namespace

void EthosCsvLoader::_add_ethos_speed_aliases(Table& table) {
    const Transform knots = [](double v) { return v * KMH_PER_KNOT; };
    // The km/h source goes first. Once it has filled "Speed(kmh)", the knots call below finds
    // values there and leaves them alone.
    alias_from_first(table, {"GPS Geschw.(km/h)"}, "Speed(kmh)");
    alias_from_first(table, {"GPS speed(knots)", "GSpd(kts)"}, "Speed(kmh)", knots);
}

void EthosCsvLoader::_add_ethos_aliases(Table& table) {
    // The aliases here take the names the shared friendly aliases look for, so they must come
    // before `_add_friendly_aliases`: "Empf.Bat.(V)" becomes "RxBt(V)", which in turn becomes
    // "Receiver voltage (V)".
    _add_alias_column(table, "Empf.Bat.(V)", "RxBt(V)");
    _add_ethos_speed_aliases(table);
    alias_from_first(table, {"Flughoehe(m)", "GAlt(m)", "GPS alt(m)", "Alt(m)"}, "Altitude(m)");
    alias_from_first(table, {"Steigr. Vario(m/s)", "VSpeed(m/s)", "VSpd(m/s)"}, "Vario(m/s)");
    _add_alias_column(table, "R9M Leistung(mW)", "TPWR(mW)");
    _add_alias_column(table, "VFR 2.4G(%)", "LQI 2.4G (%)");
    _add_alias_column(table, "VFR 900M(%)", "LQI 900M (%)");
    // Copied as text, since a numeric alias needs cells that read as numbers.
    _add_text_alias_column(table, "GPS Zeit()", "GPS DateTime");
    _add_friendly_aliases(table);
}

std::pair<Table, ImportMeta> EthosCsvLoader::load_file(const std::string& file_path, std::size_t part_bytes) {
    ImportSource source(file_path);
    return load_file(source, part_bytes);
}

std::pair<Table, ImportMeta> EthosCsvLoader::load_file(ImportSource& source, std::size_t part_bytes) {
    // The first source whose start is Ethos text is chosen by its start; only it is read whole.
    std::optional<TextSource> chosen;
    _iter_csv_sources(
        source,
        [&chosen](TextSource& text) {
            if (!_looks_like_ethos_text(text.text)) return false;
            // Takes the text over from the walk, which ends here. The member id stays with it and
            // is empty for a plain file.
            chosen = std::move(text);
            return true;
        },
        true);
    if (!chosen) throw ZorvikError(tr_text("err_log_not_supported"));
    {
        const std::string bytes = chosen->member ? source.archive().read(*chosen->member) : source.read_all();
        // Decoded anew from the whole bytes: a byte beyond the start may rule out the encoding
        // that fitted the start, so the encoding is replaced along with the text.
        auto decoded = _decode_text_bytes(bytes);
        if (!decoded) throw ZorvikError(tr_text("err_log_not_supported"));
        chosen->text = std::move(decoded->first);
        chosen->encoding = decoded->second;
    }

    const std::string_view text = chosen->text;
    if (looks_binary(text)) throw ZorvikError(tr_text("err_file_no_usable_data"));
    RowTokenizer tokenizer(text, ",");
    RowCells first;
    std::size_t offset = 0;
    if (!tokenizer.next(first, offset)) throw ZorvikError(tr_text("err_file_no_usable_data"));
    std::vector<std::string> header;
    for (std::string_view cell : first.cells) header.emplace_back(trim_view(cell));
    // Taken before the trim, because rows are compared with the width as written in the file.
    const std::size_t written_width = header.size();
    const bool trimmed = _trim_trailing_blank_column(header);
    if (header.empty()) throw ZorvikError(tr_text("err_file_no_usable_data"));
    const std::size_t width = header.size();

    // The cells a row of `cells` gives the table: the blank last column dropped.
    const auto used_cells = [&](std::size_t cells) { return (trimmed && cells >= written_width) ? cells - 1 : cells; };
    // Rows with a non-blank cell.
    const std::vector<RowRef> kept = find_rows(
        text, ",", tokenizer.position(), false,
        [&](std::span<const std::string_view> cells) {
            const auto used = cells.first(used_cells(cells.size()));
            return std::any_of(used.begin(), used.end(), [](std::string_view c) { return !trim_view(c).empty(); });
        },
        part_bytes);
    if (kept.empty()) throw ZorvikError(tr_text("err_file_no_usable_data"));

    const std::vector<std::string> names = CSVLoader::_sanitize_columns(header);
    const std::size_t rows = kept.size();
    // The layout depends only on the number of cells in a row, so rows of equal length share one.
    std::map<std::uint32_t, RowLayout> layouts;
    for (const RowRef& ref : kept) {
        if (layouts.contains(ref.cells)) continue;
        RowLayout layout(width);
        // Cells beyond the header are ignored, and columns a short row does not reach stay without
        // an index. With three columns, a row of two cells fills the first two.
        for (std::size_t c = 0; c < std::min(used_cells(ref.cells), width); ++c) layout[c] = c;
        layouts.emplace(ref.cells, std::move(layout));
    }
    // Every length in `kept` has its entry by now, so `at` finds it. The map must not change from
    // here on, as the row readers below may look it up from several threads.
    const auto layout_of = [&layouts](std::uint32_t cells) -> const RowLayout& { return layouts.at(cells); };
    std::vector<Column> columns = normalize_row_columns(text, ",", kept, names, layout_of, {}, part_bytes);
    Table table = Table::with_rows(rows);
    for (std::size_t c = 0; c < names.size(); ++c) table.append(names[c], std::move(columns[c]));
    columns.clear();
    const auto date = std::find(names.begin(), names.end(), "Date");
    const auto time = std::find(names.begin(), names.end(), "Time");
    // A "DateTime" column the log brings itself is kept.
    if (date != names.end() && time != names.end() && !table.has_column("DateTime")) {
        const std::size_t at[2] = {static_cast<std::size_t>(date - names.begin()),
                                   static_cast<std::size_t>(time - names.begin())};
        auto column = datetime_from_rows(
            text, kept, std::max(at[0], at[1]) + 1,
            [&](const RowRef& ref, const RowCells& row, int which) {
                // A row too short for the column gives an empty text, so the row keeps its place
                // in the result.
                const auto& index = layouts.at(ref.cells)[at[which]];
                return std::optional<std::string_view>(index && *index < row.size() ? row.cells[*index]
                                                                                    : std::string_view{});
            },
            part_bytes);
        if (column) insert_datetime(table, std::move(*column));
    }
    // From here on `text` and the row references point at released memory and must not be used.
    std::string().swap(chosen->text);  // what follows works on the table; "= {}" would keep the memory
    table = augment_elapsed_time_columns(table);

    // Runs before the GPS split so that the table the GPS checks receive already has "Speed(kmh)"
    // in km/h. The call inside `_add_ethos_aliases` then finds it filled.
    _add_ethos_speed_aliases(table);
    const GpsChecks& checks = gps_checks();
    GpsSplitResult split = checks._split_gps_column(table);
    // Only the table is moved out; the rest of `split` is still needed for the metadata.
    table = std::move(split.table);
    // Comes after the split because the friendly aliases also read "GPS_Lat", "GPS_Lon" and the
    // other GPS result columns.
    _add_ethos_aliases(table);

    ImportMeta meta;
    meta.format = "ETHOS CSV";
    meta.encoding = encoding_name(chosen->encoding);
    meta.separator = ",";
    meta.sheet_name = "-";
    // The bare file name, while the next key keeps the folders inside the archive: "logs/a.csv"
    // gives "a.csv" here.
    meta.info["source_name"] = path_file_name(chosen->member_name);
    meta.info["ethos_source_member"] = chosen->member_name;
    // Last step, once all columns are in place, and before the table is moved into the result.
    finish_metadata(meta, table, checks, split);
    return {std::move(table), std::move(meta)};
}

// ---- EthosImporter ----------------------------------------------------------------------------

bool EthosImporter::has_supported_name(const std::string& file_path) {
    return has_csv_suffix(file_path) || has_log_file_name(file_path);
}

bool EthosImporter::can_handle(const std::string& file_path, const std::string& log_system) const {
    ImportSource source(file_path);
    return can_handle_source(source, log_system);
}

bool EthosImporter::can_handle_source(ImportSource& source, const std::string&) const {
    // The name is tested first, so the content of a file with an unsupported name is not looked
    // at. The log system the caller names plays no part.
    return has_supported_name(source.path()) && EthosCsvLoader::looks_like_ethos_file(source);
}

bool EthosImporter::supports_preview(const std::string& file_path) const {
    // Narrower than `can_handle`: a file accepted only through its log file name can be loaded but
    // not previewed.
    return has_csv_suffix(file_path) && can_handle(file_path);
}

PreviewResult EthosImporter::preview_file(const std::string& file_path, std::int64_t max_rows,
                                          const std::optional<ImportOptions>& import_options) const {
    // Goes through the shared CSV preview and not through `EthosCsvLoader`, so this loader's GPS
    // split and aliases are not run.
    auto [table, meta] = CSVLoader::preview_csv(file_path, max_rows, import_options);
    return build_preview_result(std::move(table), std::move(meta), file_path);
}

ImportResult EthosImporter::load_file(const std::string& file_path, std::int64_t header_row,
                                      const std::optional<ImportOptions>& import_options) const {
    ImportSource source(file_path);
    return load_source(source, header_row, import_options);
}

// Header row and options are ignored, as the first row is always the header.
ImportResult EthosImporter::load_source(ImportSource& source, std::int64_t, const std::optional<ImportOptions>&) const {
    // Checked again because a caller may load without asking `can_handle` first. The same source
    // then serves the load, so the file is not opened under a second one.
    if (!has_supported_name(source.path()) || !EthosCsvLoader::looks_like_ethos_file(source))
        throw ZorvikError(tr_text("err_log_not_supported"));
    auto [table, meta] = EthosCsvLoader::load_file(source);
    // The result names the file that was opened, even when the log came from a member inside it.
    return build_import_result(std::move(table), std::move(meta), {source.path()});
}

}  // namespace zorvik
