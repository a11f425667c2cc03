/*
 * Resamples replay rows onto an even time grid and derives the motion values from the resulting
 * track. Rows are masked through their time, sorted, shifted to start at zero, gap-filled,
 * interpolated and smoothed. Only then do the slopes of x, y and z become course, pitch, speed and
 * climb rate, which replace or join the interpolated columns. The slope span is measured on the
 * source samples, the slopes on the smoothed grid. No state is kept between calls.
 */
#include "exports/player_export.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/numeric.hpp"
#include "core/pynum.hpp"
#include "replay/replay_attitude.hpp"

namespace zorvik {
namespace {

using num::NaN;
using num::Series;

// Every column the export table may need; absent ones are added as NaN before anything else.
constexpr std::array<std::string_view, 17> REQUIRED_COLUMNS = {
    replay_cols::time_s,    replay_cols::x_m,       replay_cols::y_m,       replay_cols::z_m,
    replay_cols::altitude_m, replay_cols::lat_deg,  replay_cols::lon_deg,   replay_cols::roll_deg,
    replay_cols::pitch_deg, replay_cols::yaw_deg,   replay_cols::speed_kmh, replay_cols::vario_ms,
    replay_cols::motor_raw, replay_cols::rssi,      replay_cols::rssi2,     replay_cols::tql,
    replay_cols::tql2,
};

// The columns put onto the grid, in the order of the export table (time first, course last).
constexpr std::array<std::string_view, 15> GRID_COLUMNS = {
    replay_cols::x_m,       replay_cols::y_m,      replay_cols::z_m,       replay_cols::altitude_m,
    replay_cols::lat_deg,   replay_cols::lon_deg,  replay_cols::speed_kmh, replay_cols::vario_ms,
    replay_cols::roll_deg,  replay_cols::pitch_deg, replay_cols::motor_raw, replay_cols::rssi,
    replay_cols::rssi2,     replay_cols::tql,      replay_cols::tql2,
};

// Below this horizontal speed the pitch counts the model as moving this fast, so standing still
// or climbing straight up does not give +-90 degrees.
constexpr double MIN_PITCH_HORIZONTAL_SPEED_MS = 0.25;
constexpr double MAX_PITCH_DEG = 20.0;

// Folds gaps in x, y and z into the time series, so a single NaN time marks a row as unusable for
// the sort. Gaps in other columns do not drop a row; they are filled later.
Series finite_mask_times(const Table& table) {
    Series times = num::read_numbers(table.column(replay_cols::time_s));
    for (std::string_view name : {replay_cols::x_m, replay_cols::y_m, replay_cols::z_m}) {
        const Series values = num::read_numbers(table.column(name));
        for (std::size_t i = 0; i < times.size(); ++i)
            if (!std::isfinite(values[i])) times[i] = NaN;
    }
    return times;
}

Series rolling_mean(const Series& values, std::size_t window) { return num::rolling_mean_centered(values, window); }

// The span over which the motion values are taken: a few updates of the slowest of the source's
// x, y and z, so a GPS fix held for a second between updates (a staircase on the grid) gives no
// spike of speed, climb or course. The bounds are those of the replay's bank.
double motion_span_s(const Series& t, const Series& x, const Series& y, const Series& z) {
    const double slowest =
        std::max({replay_update_interval_s(t, x), replay_update_interval_s(t, y), replay_update_interval_s(t, z)});
    return num::clip(REPLAY_TURN_SPAN_UPDATES * slowest, REPLAY_TURN_SPAN_MIN_S, REPLAY_TURN_SPAN_MAX_S);
}

}  // namespace

std::size_t export_grid_rows(double duration_s) {
    // 600 s gives 4801 rows, while 60 s gives 481 and is raised to 4000. Clamping while still a
    // double keeps a very long duration within range for the cast.
    const double n = std::clamp(duration_s * EXPORT_GRID_RATE_HZ + 1.0, static_cast<double>(EXPORT_MIN_ROWS),
                                static_cast<double>(EXPORT_MAX_ROWS));
    return static_cast<std::size_t>(n);
}

std::size_t export_window_rows(double seconds, std::size_t lo, std::size_t hi) {
    const double rows = py_round_whole(seconds * EXPORT_GRID_RATE_HZ);
    std::size_t size = std::clamp(static_cast<std::size_t>(std::max(0.0, rows)), lo, hi);
    // An odd window has as many rows before its centre as after it. An even hi would be exceeded
    // by one, so callers pass odd bounds: 1.2 s gives 9.6, rounds to 10 and becomes 11.
    if (size % 2 == 0) ++size;
    return size;
}

Table _prepare_unity_export_dataframe(const Table& source) {
    if (source.num_rows() == 0) return Table();

    Table work = source;
    for (std::string_view name : REQUIRED_COLUMNS)
        if (!work.has_column(name))
            work.append(std::string(name), Column::all_missing(ColumnKind::Float64, work.num_rows()));

    const Series masked_times = finite_mask_times(work);
    // Dropping equal times leaves strictly rising times, which the interpolation below needs, and
    // makes the duration positive once two rows remain.
    const std::vector<std::size_t> order = num::sort_by_time_first_of_equal(masked_times);
    if (order.size() < 2) return work.take(order);

    Series t(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) t[k] = masked_times[order[k]] - masked_times[order.front()];
    const double duration = t.back();
    const Series grid = num::linspace(0.0, duration, export_grid_rows(duration));

    // These windows are fixed row counts, here 5, 11, 7, 7 and 11. On a 60 s track the 4000 rows
    // lie about 0.015 s apart, so 11 rows smooth only about 0.15 s.
    const std::size_t position_median = export_window_rows(0.45, 5, 15);
    const std::size_t position_mean = export_window_rows(1.2, 9, 31);
    const std::size_t height_mean = export_window_rows(0.9, 7, 25);
    const std::size_t other_mean = export_window_rows(0.7, 5, 17);
    const std::size_t course_mean = export_window_rows(1.4, 9, 35);

    const auto in_order = [&](std::string_view name) {
        const Series all = num::read_numbers(work.column(name));
        Series values(order.size());
        for (std::size_t k = 0; k < order.size(); ++k) values[k] = all[order[k]];
        return values;
    };
    // Taken from the source rows because interpolation and smoothing blur the moments at which a
    // position really changed.
    const double span = motion_span_s(t, in_order(replay_cols::x_m), in_order(replay_cols::y_m),
                                      in_order(replay_cols::z_m));

    Table out = Table::with_rows(grid.size());
    out.append(std::string(replay_cols::time_s), Column::floats(grid));
    for (std::string_view name : GRID_COLUMNS) {
        const Series values = in_order(name);
        // Gaps are filled first, since a NaN sample would otherwise spread into the grid rows
        // around it.
        Series on_grid = num::interp(grid, t, num::fill_gaps_linear(values));
        // The median goes first so that a lone outlier is discarded instead of being spread by the
        // mean. Latitude and longitude match no branch and stay merely interpolated.
        if (name == replay_cols::x_m || name == replay_cols::y_m) {
            on_grid = rolling_mean(num::rolling_median_centered(on_grid, position_median), position_mean);
        } else if (name == replay_cols::z_m || name == replay_cols::altitude_m) {
            on_grid = rolling_mean(on_grid, height_mean);
        } else if (name != replay_cols::lat_deg && name != replay_cols::lon_deg) {
            on_grid = rolling_mean(on_grid, other_mean);
        }
        out.append(std::string(name), Column::floats(std::move(on_grid)));
    }

    const std::span<const double> x = out.column(replay_cols::x_m).f64();
    const std::span<const double> y = out.column(replay_cols::y_m).f64();
    const std::span<const double> z = out.column(replay_cols::z_m).f64();
    // The spans view columns of the output table, so the slopes are taken before any column is
    // replaced or appended.
    const Series vx = replay_slope_over_span(grid, x, span);
    const Series vy = replay_slope_over_span(grid, y, span);
    const Series vz = replay_slope_over_span(grid, z, span);

    const std::size_t n = grid.size();
    Series course(n), pitch(n), speed(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double horizontal = std::sqrt(vx[i] * vx[i] + vy[i] * vy[i]);
        const double total = std::sqrt(vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i]);
        // With vx as the first argument, 0 points along +y and 90 along +x; vx = -1, vy = 0 gives
        // -90, folded to 270.
        course[i] = floor_mod(num::degrees(std::atan2(vx[i], vy[i])), 360.0);
        pitch[i] = num::degrees(std::atan2(vz[i], std::max(horizontal, MIN_PITCH_HORIZONTAL_SPEED_MS)));
        speed[i] = total * 3.6;
    }

    // Averaging 359 and 1 directly would give 180. Unwrapped they are 359 and 361, whose mean of
    // 360 folds back to 0.
    course = rolling_mean(num::unwrap_degrees(course), course_mean);
    for (double& v : course)
        if (std::isfinite(v)) v = floor_mod(v, 360.0);
    // Clipping follows the smoothing, so steep values enter the mean at full size and only the
    // result is limited.
    pitch = num::clip(rolling_mean(pitch, other_mean), -MAX_PITCH_DEG, MAX_PITCH_DEG);
    speed = rolling_mean(speed, other_mean);
    for (double& v : speed)
        if (v < 0.0) v = 0.0;

    out.set(std::string(replay_cols::pitch_deg), Column::floats(std::move(pitch)));
    out.set(std::string(replay_cols::speed_kmh), Column::floats(std::move(speed)));
    out.set(std::string(replay_cols::vario_ms), Column::floats(rolling_mean(vz, other_mean)));
    out.append(std::string(replay_cols::yaw_deg), Column::floats(std::move(course)));
    return out;
}

// A full-rate table that is set but has no rows still wins and gives an empty result; there is no
// fallback to the other table.
Table _prepare_unity_export_dataframe(const Table* replay_df, const Table* replay_unity_source_df) {
    const Table* source = replay_unity_source_df ? replay_unity_source_df : replay_df;
    return source ? _prepare_unity_export_dataframe(*source) : Table();
}

}  // namespace zorvik
