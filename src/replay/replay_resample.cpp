/*
 * Resamples a replay in three stages: the source rows are put in time order, a uniform grid is
 * laid over their time span, and each column is then carried onto that grid on its own. Tables
 * without a usable time span leave early, still in "original" mode. For the other columns the
 * order is fixed: reorder, unwrap if yaw, interpolate, smooth, fold if yaw. The helpers treat NaN
 * as a gap, so a hole in one column does not affect another.
 */
#include "replay/replay_resample.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "core/numeric.hpp"
#include "core/pynum.hpp"
#include "replay/replay_records.hpp"

namespace zorvik {

namespace {

using num::Series;

// Columns outside this list, such as latitude and longitude, are interpolated but never averaged.
constexpr std::array<std::string_view, 10> SMOOTHED = {
    replay_cols::x_m,       replay_cols::y_m,      replay_cols::z_m,      replay_cols::altitude_m,
    replay_cols::speed_kmh, replay_cols::vario_ms, replay_cols::roll_deg, replay_cols::pitch_deg,
    replay_cols::yaw_deg,   replay_cols::motor_raw,
};

bool is_smoothed(std::string_view name) { return std::find(SMOOTHED.begin(), SMOOTHED.end(), name) != SMOOTHED.end(); }

// Centred rolling mean over the finite values of an odd window that shrinks on both sides near the
// ends, so the first and the last sample keep their own value: a window cut on one side only
// drags the take-off towards the climb after it (a hand launch started 12 m up).
Series rolling_mean_symmetric_ends(std::span<const double> values, std::size_t window) {
    // Prefix sums make the cost of a row independent of the window. With window 11 and 100 values,
    // row 3 gets half = 3 and averages rows 0 to 6, while row 50 averages rows 45 to 55.
    const std::size_t n = values.size();
    std::vector<double> sum(n + 1, 0.0);
    std::vector<std::size_t> count(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const bool finite = std::isfinite(values[i]);
        sum[i + 1] = sum[i] + (finite ? values[i] : 0.0);
        count[i + 1] = count[i] + (finite ? 1 : 0);
    }
    Series out(n, num::NaN);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t half = std::min({window / 2, i, n - 1 - i});
        const std::size_t from = i - half;
        const std::size_t to = i + half + 1;
        // A gap is filled from its finite neighbours; NaN stays only where the whole window has no
        // finite value.
        if (const std::size_t k = count[to] - count[from]; k > 0)
            out[i] = (sum[to] - sum[from]) / static_cast<double>(k);
    }
    return out;
}

// np.unwrap over the finite values only, so one gap does not poison the rest of the heading.
Series unwrap_finite_degrees(std::span<const double> values) {
    // Remembers the source row of each finite value, so the unwrapped values go back to their
    // places and the gaps stay NaN.
    std::vector<std::size_t> rows;
    Series finite;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::isfinite(values[i])) {
            rows.push_back(i);
            finite.push_back(values[i]);
        }
    }
    const Series unwrapped = num::unwrap_degrees(finite);
    Series out(values.size(), num::NaN);
    for (std::size_t k = 0; k < rows.size(); ++k) out[rows[k]] = unwrapped[k];
    return out;
}

}  // namespace

ReplayResample _interpolate_replay_dataframe(const Table& table, std::string_view source_key) {
    ReplayResample out;
    out.mode = std::string(replay_interp_mode::original);
    const auto time_index = table.find(replay_cols::time_s);
    if (table.empty() || !time_index) {
        out.table = table;
        return out;
    }
    const std::size_t rows = table.num_rows();
    const Series times = num::read_numbers(table.column(*time_index));
    if (num::count_finite(times) < 2) {
        out.table = table;
        out.source_points = out.interp_points = static_cast<std::int64_t>(rows);
        return out;
    }

    // Holds source row numbers, not times: t[k] belongs to row order[k], and every column must be
    // read through the same order to stay matched with t.
    const std::vector<std::size_t> order = num::sort_by_time_first_of_equal(times);
    Series t(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) t[k] = times[order[k]];
    out.source_points = static_cast<std::int64_t>(rows);
    if (t.size() < 2 || !(t.back() > t.front())) {
        out.table = table.take(order);
        out.interp_points = static_cast<std::int64_t>(order.size());
        return out;
    }

    const bool gps = source_key == "gps";
    const double span = t.back() - t.front();
    // A 600 s GPS track keeps the 1 s floor and gets 601 rows; one of 5000 s is stretched to a 5 s
    // step.
    const double step = gps ? std::max(1.0, span / 1000.0) : std::max(0.8, span / 2200.0);
    // The extra half step lets the last time in despite rounding. The final grid point may
    // therefore lie up to half a step past the last sample.
    Series grid = num::arange(t.front(), t.back() + step / 2.0, step);
    // A span of 0.4 s with a 1 s step yields one grid point, so both ends are used instead; step_s
    // still reports 1.
    if (grid.size() < 2) grid = {t.front(), t.back()};
    const std::size_t window = gps ? 11 : 3;

    // True only if no row was dropped or moved, which allows the columns to be read without a
    // reordered copy.
    bool in_order = order.size() == rows;
    for (std::size_t k = 0; in_order && k < order.size(); ++k) in_order = order[k] == k;

    Table result = Table::with_rows(grid.size());
    for (std::size_t c = 0; c < table.num_columns(); ++c) {
        const std::string& name = table.name(c);
        if (c == *time_index) {
            result.append(name, Column::floats(grid));
            continue;
        }
        // The replay tables are Float64 and already in time order: read them in place.
        const Column& column = table.column(c);
        // Owns the converted numbers that `all` and `samples` merely view, so it has to outlive
        // the interpolation below.
        Series read;
        std::span<const double> all;
        if (column.is_float()) {
            all = column.f64();
        } else {
            read = num::read_numbers(column);
            all = read;
        }
        Series values;
        std::span<const double> samples = all;
        if (!in_order) {
            values.resize(order.size());
            for (std::size_t k = 0; k < order.size(); ++k) values[k] = all[order[k]];
            samples = values;
        }
        const bool yaw = name == replay_cols::yaw_deg;
        if (yaw) {
            // `samples` may still view the old contents of `values`, so it must be pointed at the
            // new ones before its next use.
            values = unwrap_finite_degrees(samples);
            samples = values;
        }
        // Without gaps every row is a sample, so the interpolation needs no filtering first.
        const bool gapless = std::all_of(samples.begin(), samples.end(), [](double v) { return std::isfinite(v); });
        Series on_grid = gapless ? num::interp(grid, t, samples) : num::resample_onto(grid, t, samples);
        if (is_smoothed(name)) on_grid = rolling_mean_symmetric_ends(on_grid, window);
        // Folding has to come last: 350 and 10 unwrap to 350 and 370, average to 360 and fold to
        // 0, whereas averaging folded values would give 180.
        if (yaw) {
            for (double& v : on_grid)
                if (std::isfinite(v)) v = floor_mod(v, 360.0);
        }
        result.append(name, Column::floats(std::move(on_grid)));
    }

    out.table = std::move(result);
    out.mode = std::string(gps ? replay_interp_mode::gps : replay_interp_mode::integrated);
    out.step_s = step;
    out.interp_points = static_cast<std::int64_t>(grid.size());
    return out;
}

}  // namespace zorvik
