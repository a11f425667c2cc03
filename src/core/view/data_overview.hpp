#pragma once
// The data overview text below the chart: file, format and import facts, the timeline and the
// selection, each line a label, a colon, a TAB and a value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/data_model.hpp"
#include "core/table.hpp"
#include "core/view/dataset_view.hpp"

namespace zorvik {

struct DataOverviewInput {
    const Table* df = nullptr;
    const ImportMeta* meta = nullptr;
    std::optional<std::string> current_file;
    std::int64_t current_header_row = 1;
    bool offers_review = false;             // the current file offers the import review
    const TimelineCandidates* candidates = nullptr;
    std::optional<std::string> x_choice;    // the X list's text
    std::vector<std::string> selected_y;
    std::string active_range;               // the range as shown (already through range_text)
    std::size_t active_rows = 0;
    std::size_t visible_curves = 0;
    bool imported_from_history = false;
};

// The overview in that language; the empty text without a dataset.
std::string build_data_overview(const DataOverviewInput& input, std::string_view lang);

// A metadata value as the importers' original shows it: whole numbers plainly, other numbers
// in repr form, "True"/"False", lists and maps in repr form ("['a', 'b']"), "-" for none.
std::string meta_value_text(const nlohmann::ordered_json& value);

}  // namespace zorvik
