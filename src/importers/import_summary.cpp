/*
 * Writes an import's result as JSON: its shape, columns and metadata, but not the table's cells.
 * import_summary_json builds the outer object and nests import_meta_json in it, which in turn uses
 * the small helpers for options and table shape. Keys come out in the order they are set, so
 * moving a line changes the output.
 */
#include "importers/import_summary.hpp"

#include <variant>

namespace zorvik {

using nlohmann::ordered_json;

ordered_json table_shape_json(const Table& table) {
    ordered_json out = ordered_json::object();
    out["rows"] = table.num_rows();
    out["columns"] = table.num_columns();
    return out;
}

namespace {

ordered_json options_json(const ImportOptions& o) {
    ordered_json out = ordered_json::object();
    out["separator"] = o.separator;
    out["decimal"] = o.decimal;
    out["data_start_row"] = o.data_start_row;
    out["ignore_first_col"] = o.ignore_first_col;
    out["ignore_last_col"] = o.ignore_last_col;
    out["keep_prefix"] = o.keep_prefix;
    out["skip_prefix"] = o.skip_prefix;
    return out;
}

// An empty optional leaves its key out altogether instead of writing null, so a reader has to test
// for the key.
template <class T>
void put(ordered_json& out, const char* key, const std::optional<T>& value) {
    if (value) out[key] = *value;
}

}  // namespace

// Plain fields are written even when empty, while optional ones and an empty list of source paths
// are left out.
ordered_json import_meta_json(const ImportMeta& meta) {
    ordered_json out = ordered_json::object();
    out["importer_key"] = meta.importer_key;
    out["importer_name"] = meta.importer_name;
    if (!meta.source_paths.empty()) out["source_paths"] = meta.source_paths;
    put(out, "source_path", meta.source_path);
    put(out, "display_name", meta.display_name);
    out["format"] = meta.format;
    out["encoding"] = meta.encoding;
    out["separator"] = meta.separator;
    out["sheet_name"] = meta.sheet_name;
    // Only the raw table's row and column counts go out, not its contents.
    if (meta.raw_df) out["raw_df"] = table_shape_json(*meta.raw_df);
    put(out, "header_row", meta.header_row);
    if (meta.import_options) out["import_options"] = options_json(*meta.import_options);
    put(out, "workbook_sheets", meta.workbook_sheets);
    put(out, "log_title", meta.log_title);
    put(out, "log_devices", meta.log_devices);
    put(out, "log_definition_count", meta.log_definition_count);
    put(out, "log_event_count", meta.log_event_count);
    if (meta.gps_flags) {
        ordered_json flags = ordered_json::object();
        for (const auto& entry : *meta.gps_flags) {
            // Each flag is a variant; visiting it writes the value with the JSON type of whatever
            // it holds.
            std::visit([&](const auto& v) { flags[entry.first] = v; }, entry.second);
        }
        out["gps_flags"] = std::move(flags);
    }
    if (meta.powerbox_sensor_aliases) {
        ordered_json aliases = ordered_json::object();
        for (const auto& [prefix, name] : *meta.powerbox_sensor_aliases) aliases[prefix] = name;
        out["powerbox_sensor_aliases"] = std::move(aliases);
    }
    put(out, "powerbox_grouped_import", meta.powerbox_grouped_import);
    put(out, "powerbox_source_count", meta.powerbox_source_count);
    put(out, "powerbox_sensor_table_found", meta.powerbox_sensor_table_found);
    put(out, "powerbox_sensor_table_source", meta.powerbox_sensor_table_source);
    put(out, "powerbox_missing_sensor_table", meta.powerbox_missing_sensor_table);
    // Must stay last, because contains() can only protect keys already written. A typed field that
    // was left out does not block its name: with no header_row set, a "header_row" in info is
    // taken over.
    if (meta.info.is_object()) {
        // A typed key wins over an informational one of the same name.
        for (const auto& [key, value] : meta.info.items()) {
            if (!out.contains(key)) out[key] = value;
        }
    }
    return out;
}

// Importer key and name appear twice, here from the result and under "meta" from its metadata.
// Unlike there, source_paths is written here even when empty.
ordered_json import_summary_json(const ImportResult& result) {
    ordered_json out = ordered_json::object();
    out["importer_key"] = result.importer_key;
    out["importer_name"] = result.importer_name;
    out["source_paths"] = result.source_paths;
    out["source_name"] = result.source_name();
    out["rows"] = result.dataframe.num_rows();
    // Columns form an array rather than an object keyed by name, which keeps the table's order and
    // lets two columns of the same name both appear.
    ordered_json columns = ordered_json::array();
    for (std::size_t i = 0; i < result.dataframe.num_columns(); ++i) {
        const Column& column = result.dataframe.column(i);
        ordered_json entry = ordered_json::object();
        entry["name"] = result.dataframe.name(i);
        entry["kind"] = kind_name(column.kind());
        // Counts the cells that hold a value; the difference to "rows" tells how many are missing.
        entry["non_missing"] = column.count_present();
        columns.push_back(std::move(entry));
    }
    out["columns"] = std::move(columns);
    out["meta"] = import_meta_json(result.meta);
    return out;
}

}  // namespace zorvik
