/*
 * Turns elapsed wall time into a row of the replay table, keeping no state between calls. The
 * caller fetches the time values first and passes them in; they have to ascend, because the row
 * lookup is a binary search. A tick clamps the play time, then looks up its row.
 */
#include "replay/replay_playback.hpp"

#include <algorithm>
#include <cmath>

#include "core/pynum.hpp"
#include "core/text.hpp"
#include "core/time_utils.hpp"
#include "core/view/time_axis.hpp"

namespace zorvik {

std::vector<double> _get_replay_time_values(const Table* replay_df, const nlohmann::ordered_json& meta) {
    if (!replay_df) return {};
    const std::size_t rows = replay_df->num_rows();
    if (meta.is_object()) {
        const auto it = meta.find("time_values");
        // With another length, an index found in the times would point at the wrong row, so the
        // table's own column is used.
        if (it != meta.end() && it->is_array() && it->size() == rows) {
            std::vector<double> values;
            values.reserve(rows);
            for (const auto& v : *it) values.push_back(v.is_number() ? v.get<double>() : std::nan(""));
            return values;
        }
    }
    if (!replay_df->has_column("time_s")) return {};
    try {
        return coerce_numeric_like(replay_df->column("time_s")).to_doubles();
    } catch (const std::exception&) {
        return {};
    }
}

double _parse_replay_speed(std::string_view text) {
    std::string cleaned;
    cleaned.reserve(text.size());
    const std::string_view times_sign = "×";
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, times_sign.size()) == times_sign) {
            i += times_sign.size();
        } else if (text[i] == 'x') {
            ++i;
        } else {
            cleaned.push_back(text[i++]);
        }
    }
    const std::optional<double> value = py_float(trim(cleaned));
    // The NaN test is needed because std::max returns a NaN given as its first argument. "0.5×"
    // gives 0.5, "0" gives 0.05.
    return std::max(value && !std::isnan(*value) ? *value : 1.0, 0.05);
}

std::ptrdiff_t replay_index_at_or_before(std::span<const double> times, double target) {
    // With times 0, 1, 1, 2 and target 1 the bound is index 3, giving 2: the last of equal times
    // wins.
    return std::upper_bound(times.begin(), times.end(), target) - times.begin() - 1;
}

ReplayTickPosition replay_tick_position(std::span<const double> times, std::size_t rows, double anchor,
                                        double wall_elapsed, double speed) {
    ReplayTickPosition out;
    if (times.empty() || rows == 0) return out;
    const double end_time = times.back();
    // The inner max keeps the upper bound from dropping below 0, which std::clamp forbids. Anchor
    // 10 with 0.12 s at speed 4 gives 10.48.
    out.play_time = std::clamp(anchor + std::max(0.0, wall_elapsed) * speed, 0.0, std::max(end_time, 0.0));
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(rows) - 1;
    // A lookup of -1 becomes row 0, and surplus times stop at the last row.
    out.index = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(replay_index_at_or_before(times, out.play_time), 0, last));
    if (out.play_time >= end_time - 1e-9) {
        out.at_end = true;
        out.index = static_cast<std::size_t>(last);
    }
    return out;
}

std::string replay_time_label_text(std::span<const double> times, std::ptrdiff_t index) {
    if (times.empty()) return "00:00 / 00:00";
    const std::ptrdiff_t last = static_cast<std::ptrdiff_t>(times.size()) - 1;
    const double current = times[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(index, 0, last))];
    const double total = times.back();
    return _format_auto_time_seconds(current, total) + " / " + _format_auto_time_seconds(total, total);
}

bool is_map_zoom_level(std::string_view choice) {
    // all_of is true for empty text, hence the separate test.
    return !choice.empty() && std::all_of(choice.begin(), choice.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace zorvik
