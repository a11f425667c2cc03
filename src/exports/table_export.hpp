#pragma once
// Writing the shown table of the table tab: semicolon CSV or an XLSX workbook, always to a
// temporary file beside the target that is renamed on success, so a failure leaves an earlier
// file untouched.

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/view/table_view.hpp"

namespace zorvik {

// Worksheet limits of the XLSX format (the heading row counts).
inline constexpr std::size_t XLSX_MAX_ROWS = 1'048'576;
inline constexpr std::size_t XLSX_MAX_COLUMNS = 16'384;

// UTF-8 without BOM, "\n" line ends, ";" between fields, one heading line. Floats in their
// shortest round-trip form, date-times "YYYY-MM-DD HH:MM:SS" with ".ffffff" for the whole column
// when any of its values has a fraction, missing values empty; quotes only around fields that hold
// ";", '"' or a line break.
std::string table_csv_text(const ShownTable& table);

// Each throws std::runtime_error (or std::filesystem::filesystem_error) with the reason; the
// target is then as it was.
void write_table_csv(const ShownTable& table, const std::filesystem::path& target);
// One worksheet "Sheet1", headings in row 1, cells as numbers or strings only (never formulas):
// floats and whole numbers as numbers, NaN empty, infinities, date-times and truth values as texts.
void write_table_xlsx(const ShownTable& table, const std::filesystem::path& target);

// XLSX for a path ending in ".xlsx" in any case, else CSV.
void export_table(const ShownTable& table, const std::filesystem::path& target);

}  // namespace zorvik
