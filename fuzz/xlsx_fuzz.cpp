// The XLSX reader on arbitrary bytes. An input that starts like a ZIP archive is opened as a
// workbook file; any other input is split at NUL bytes into loose parts (worksheet, shared
// strings, styles, and optionally the workbook part), so the XML readers are reached without the
// archive's checksums in the way. Every outcome is a grid or a WorkbookError.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/zip_reader.hpp"
#include "importers/xlsx_reader.hpp"

namespace {

constexpr std::string_view WORKBOOK =
    R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="A" sheetId="1" r:id="rId1"/><sheet name="B" sheetId="2" r:id="rId9"/></sheets></workbook>)";
constexpr std::string_view RELS =
    R"(<Relationships>)"
    R"(<Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.xml"/>)"
    R"(<Relationship Id="rId3" Type="x/styles" Target="styles.xml"/></Relationships>)";

void read_all(zorvik::WorkbookReader& book, std::size_t max_cells) {
    for (std::size_t i = 0; i < book.sheet_names().size(); ++i) {
        for (const bool limited : {false, true}) {
            try {
                const zorvik::SheetCells cells = book.read_sheet(i, limited ? std::optional<std::size_t>(3) : std::nullopt);
                const zorvik::CellGrid& grid = cells.grid();
                if (grid.num_rows() * grid.width() > max_cells) __builtin_trap();
                if (limited && grid.num_rows() > 3) __builtin_trap();
                for (std::size_t r = 0; r < grid.num_rows(); ++r) {
                    if (grid.row_size(r) > grid.width()) __builtin_trap();
                    // Rows end with a non-empty cell.
                    if (grid.row_size(r) > 0 && grid.cell(r, grid.row_size(r) - 1).empty()) __builtin_trap();
                }
            } catch (const zorvik::WorkbookError&) {
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    zorvik::XlsxLimits limits;
    limits.zip.max_member_bytes = 8u << 20;
    limits.zip.max_total_bytes = 32u << 20;
    limits.max_cells = 1u << 20;
    try {
        std::unique_ptr<zorvik::XlsxReader> book;
        if (zorvik::looks_like_zip(bytes)) {
            book = zorvik::XlsxReader::open_memory(bytes, limits);
        } else {
            std::vector<std::string> pieces(1);
            for (char c : bytes) {
                if (c == '\0' && pieces.size() < 4) pieces.emplace_back();
                else pieces.back().push_back(c);
            }
            pieces.resize(4);
            std::map<std::string, std::string> parts = {
                {"xl/workbook.xml", pieces[3].empty() ? std::string(WORKBOOK) : pieces[3]},
                {"xl/_rels/workbook.xml.rels", std::string(RELS)},
                {"xl/worksheets/sheet1.xml", pieces[0]},
                {"xl/sharedStrings.xml", pieces[1]},
                {"xl/styles.xml", pieces[2]},
            };
            book = zorvik::XlsxReader::open_parts(std::move(parts), limits);
        }
        read_all(*book, limits.max_cells);
    } catch (const zorvik::WorkbookError&) {
    }
    return 0;
}
