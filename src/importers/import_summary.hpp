#pragma once
// A load described as JSON for developers and scripted checks: importer, columns with their kinds
// and non-missing counts, and the metadata with tables given by their shape.

#include <nlohmann/json.hpp>

#include "core/data_model.hpp"
#include "core/table.hpp"

namespace zorvik {

// {"rows": r, "columns": c}
nlohmann::ordered_json table_shape_json(const Table& table);
// Every typed key that is set, in the record's order, then the informational keys.
nlohmann::ordered_json import_meta_json(const ImportMeta& meta);
// importer_key, importer_name, source_paths, source_name, rows, columns, meta.
nlohmann::ordered_json import_summary_json(const ImportResult& result);

}  // namespace zorvik
