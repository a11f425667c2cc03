/*
 * Finds loop-like figures in a flight's height, speed and climb-rate track and turns them into
 * marker records and a JSON sidecar. The detector cleans and smooths the rows, finds height peaks,
 * judges each peak by the low points on both sides, then thins the candidates by overlap and by
 * cluster. Its results go as proposals through an add callback that checks, rounds and collects
 * them, after which fixed reference windows for two known log names go through the same callback.
 * The payload builder runs this chain once per call; writing the file is a separate step. Nothing
 * is remembered between calls, and the callback's list must outlive the detector run.
 */
#include "exports/maneuvers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <charconv>
#include <exception>
#include <numeric>

#include "core/atomic_file.hpp"
#include "core/constants.hpp"
#include "core/datetime.hpp"
#include "core/json_io.hpp"
#include "core/numeric.hpp"
#include "core/pynum.hpp"
#include "core/text.hpp"
#include "replay/replay_records.hpp"

namespace zorvik {

namespace {

using num::Series;

bool finite(double v) { return std::isfinite(v); }

// Detector thresholds; the figures come from flown loops of large models.
constexpr double MIN_PEAK_HEIGHT_M = 40.0;
// Peaks closer together than this compete, and the higher one survives.
constexpr double PEAK_SEPARATION_S = 10.0;
// The low points are searched between 2.5 s and 22 s away from the peak, so the flat top itself
// cannot serve as a bottom.
constexpr double SIDE_NEAR_S = 2.5;
constexpr double SIDE_FAR_S = 22.0;
constexpr double MIN_GAIN_M = 80.0;
constexpr double CANDIDATE_MIN_CONFIDENCE = 0.72;
// Stricter than the candidate limit: a figure at 0.73 still takes part in merging and cluster
// choice, but is dropped at the end.
constexpr double KEEP_MIN_CONFIDENCE = 0.74;
constexpr double CLUSTER_GAP_S = 8.0;
// Measured against the shorter of two windows; shared by the candidate merge and the check between
// finished records.
constexpr double OVERLAP_SHARE = 0.35;

// Rows [begin, end) of the ascending times t with lo <= t <= hi.
struct RowRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t size() const { return end - begin; }
};

// Both bounds are inclusive and t must ascend. The second search starts at the first hit, so hi <
// lo gives an empty range instead of an underflowing size.
RowRange rows_between(const Series& t, double lo, double hi) {
    const auto b = std::lower_bound(t.begin(), t.end(), lo);
    const auto e = std::upper_bound(b, t.end(), hi);
    return {static_cast<std::size_t>(b - t.begin()), static_cast<std::size_t>(e - t.begin())};
}

// A view without a copy: it is valid only while the series lives and keeps its size.
std::span<const double> part(const Series& values, RowRange r) {
    return std::span<const double>(values).subspan(r.begin, r.size());
}

// Skips NaN and infinite values; nullopt means there was nothing to average, which callers must
// tell apart from a mean of 0.
std::optional<double> mean_finite(std::span<const double> values) {
    double sum = 0.0;
    std::size_t count = 0;
    for (double v : values) {
        if (finite(v)) {
            sum += v;
            ++count;
        }
    }
    if (count == 0) return std::nullopt;
    return sum / static_cast<double>(count);
}

// Four parallel series: one index is one row in each. Time, height and speed are finite here,
// while vario may hold NaN or infinities.
struct DetectorInput {
    Series t, z, speed, vario;
};

// The usable rows in time order, without rows that do not move the time on; nullopt when too
// few remain.
std::optional<DetectorInput> read_detector_input(const Table& df) {
    if (df.empty() || !df.has_column(replay_cols::z_m) || !df.has_column(replay_cols::time_s) ||
        !df.has_column(replay_cols::speed_kmh))
        return std::nullopt;
    const Series t = num::read_numbers(df.column(replay_cols::time_s));
    const Series z = num::read_numbers(df.column(replay_cols::z_m));
    const Series v = num::read_numbers(df.column(replay_cols::speed_kmh));
    // Without a vario column all entries are NaN, which makes climb_rate fall back to the height
    // alone.
    const Series vario = df.has_column(replay_cols::vario_ms)
                             ? num::read_numbers(df.column(replay_cols::vario_ms))
                             : Series(df.num_rows(), num::NaN);

    std::vector<std::size_t> rows;
    // A missing vario does not disqualify a row, because it can be derived later.
    for (std::size_t i = 0; i < t.size(); ++i)
        if (finite(t[i]) && finite(z[i]) && finite(v[i])) rows.push_back(i);
    if (rows.size() < 80) return std::nullopt;
    // Stable, so among rows with equal times the one that came first in the table is kept below.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](std::size_t a, std::size_t b) { return t[a] < t[b]; });

    DetectorInput in;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // Leaves strictly ascending times, which the gradient and the binary searches over time
        // depend on. The negated comparison drops steps of 1e-6 s or less.
        if (k > 0 && !(t[rows[k]] - t[rows[k - 1]] > 1e-6)) continue;
        const std::size_t i = rows[k];
        in.t.push_back(t[i]);
        in.z.push_back(z[i]);
        in.speed.push_back(v[i]);
        in.vario.push_back(vario[i]);
    }
    // Checked again because dropping repeated times may have pushed the count below the minimum.
    if (in.t.size() < 80) return std::nullopt;
    return in;
}

// The typical row spacing in seconds. The median keeps a few long gaps from stretching it, and the
// clip bounds the row counts derived from it: one second is at most 50 rows.
double sample_step(const Series& t) {
    Series steps;
    for (std::size_t i = 1; i < t.size(); ++i) {
        const double d = t[i] - t[i - 1];
        if (finite(d) && d > 0.0) steps.push_back(d);
    }
    const double step = steps.empty() ? 0.125 : num::median(steps);
    return num::clip(step, 0.02, 1.0);
}

// The median goes first to remove single spikes; a mean taken first would smear them over their
// neighbours.
Series smooth_median_then_mean(const Series& values, std::size_t median_rows, std::size_t mean_rows) {
    return num::rolling_mean_centered(num::rolling_median_centered(values, median_rows), mean_rows);
}

// The climb rate: the log's vertical speed where it has one, else the rate of change of the
// smoothed height.
Series climb_rate(const Series& vario, const Series& z_smooth, const Series& t) {
    Series rate = num::gradient(z_smooth, t);
    // The gradient is returned as it is, so the caller has to cope with NaN and infinities.
    if (num::count_finite(vario) == 0) return rate;
    Series out(vario.size());
    for (std::size_t i = 0; i < vario.size(); ++i) {
        // Only NaN is replaced here. An infinite logged value passes through and is turned into a
        // gap by detect_loop_candidates.
        if (!std::isnan(vario[i])) {
            out[i] = vario[i];
        } else {
            out[i] = std::isnan(rate[i]) ? 0.0 : rate[i];
        }
    }
    return out;
}

// Returns row indices in time order. A peak must be the maximum of a full window of half rows on
// each side, so the first and last half rows cannot be peaks.
std::vector<std::size_t> find_peaks(const Series& t, const Series& z_smooth, std::size_t half) {
    std::vector<std::size_t> peaks;
    const std::size_t n = t.size();
    if (n < 2 * half + 1) return peaks;
    for (std::size_t i = half; i + half < n; ++i) {
        const double zi = z_smooth[i];
        if (!finite(zi) || zi < MIN_PEAK_HEIGHT_M) continue;
        const auto local = num::max_finite(std::span<const double>(z_smooth).subspan(i - half, 2 * half + 1));
        // The tolerance lets several rows of a plateau pass; the separation rule below reduces
        // them to one.
        if (local && zi < *local - 1e-6) continue;
        if (!peaks.empty() && t[i] - t[peaks.back()] < PEAK_SEPARATION_S) {
            // Replacing the peak also moves the point from which the distance is measured. With
            // 150 m at 100 s, 180 m at 106 s and 160 m at 112 s, the second replaces the first,
            // and the third is dropped as lower and only 6 s later. On equal height the earlier
            // peak stays.
            if (zi > z_smooth[peaks.back()]) peaks.back() = i;
            continue;
        }
        peaks.push_back(i);
    }
    return peaks;
}

// Judges one peak: the lowest point on each side becomes start and end, then a row of gates
// rejects whatever does not look like a pull-up and dive, and only survivors get a confidence and
// a score. The series must be the smoothed ones, with t strictly ascending.
std::optional<LoopCandidate> candidate_at(std::size_t peak, const Series& t, const Series& z,
                                          const Series& speed, const Series& vario,
                                          const TimeRangeFn& time_ok) {
    const double p = t[peak];
    const RowRange left = rows_between(t, p - SIDE_FAR_S, p - SIDE_NEAR_S);
    const RowRange right = rows_between(t, p + SIDE_NEAR_S, p + SIDE_FAR_S);
    if (left.size() < 8 || right.size() < 8) return std::nullopt;
    const auto left_low = num::argmin_finite(part(z, left));
    const auto right_low = num::argmin_finite(part(z, right));
    if (!left_low || !right_low) return std::nullopt;
    // The minimum is counted from the start of its side, so the offset has to be added to get a
    // row of the whole series.
    const std::size_t s_idx = left.begin + *left_low;
    const std::size_t e_idx = right.begin + *right_low;
    const double start = t[s_idx];
    const double end = t[e_idx];

    const double duration = end - start;
    const double climb_time = p - start;
    const double dive_time = end - p;
    // Tighter than the two side limits together, which alone would allow 9 s to 40 s.
    if (duration < 10.0 || duration > 32.0) return std::nullopt;
    if (climb_time < 4.5 || climb_time > 20.0 || dive_time < 4.5 || dive_time > 20.0)
        return std::nullopt;
    // An empty callback accepts every window.
    if (time_ok && !time_ok(start, end)) return std::nullopt;

    const double zp = z[peak];
    // Measured from the higher bottom, so both sides must reach the minimum. Peak 200 m with
    // bottoms at 60 m and 100 m gives a gain of 100 m.
    const double gain = std::min(zp - z[s_idx], zp - z[e_idx]);
    // Written as a negation so that a NaN gain is rejected too.
    if (!(gain >= MIN_GAIN_M)) return std::nullopt;
    const double bottom_diff = std::abs(z[s_idx] - z[e_idx]);
    // The fixed 45 m applies up to a gain of about 118 m, beyond which the share takes over.
    // Bottoms 40 m apart pass at a gain of 100 m.
    if (!(bottom_diff <= std::max(45.0, 0.38 * gain))) return std::nullopt;

    const RowRange climb = rows_between(t, start, p);
    const RowRange dive = rows_between(t, p, end);
    if (climb.size() < 5 || dive.size() < 5) return std::nullopt;
    // Entry and exit speed are the fastest values in the first and last 3.5 s of the figure; the
    // top speed is the slowest within 2 s of the peak.
    const RowRange entry = rows_between(t, start, start + std::min(3.5, climb_time));
    const RowRange exit = rows_between(t, end - std::min(3.5, dive_time), end);
    const RowRange top = rows_between(t, p - 2.0, p + 2.0);

    const auto max_up = num::max_finite(part(vario, climb));
    const auto min_down = num::min_finite(part(vario, dive));
    const auto mean_up = mean_finite(part(vario, climb));
    const auto mean_down = mean_finite(part(vario, dive));
    // Without any climb rate on a side the figure cannot be judged.
    if (!max_up || !min_down || !mean_up || !mean_down) return std::nullopt;

    // With no usable speed the value becomes 0 and fails the 45 km/h gate below.
    const double entry_speed = num::max_finite(part(speed, entry)).value_or(0.0);
    const double exit_speed = num::max_finite(part(speed, exit)).value_or(0.0);
    const double top_speed = num::min_finite(part(speed, top)).value_or(speed[peak]);
    const double average = (entry_speed + exit_speed) / 2.0;

    // From an average of 60 km/h on, the model must be at least 8 % slower at the top: at an
    // average of 100, a top speed of 93 is rejected and 92 passes.
    if (average >= 60.0 && top_speed > 0.92 * average) return std::nullopt;
    // The extremes demand one strong moment each way; the means in the next gate demand that the
    // whole side really climbs or sinks.
    if (*max_up < 15.0 || *min_down > -15.0) return std::nullopt;
    if (*mean_up < 5.5 || *mean_down > -5.5) return std::nullopt;
    if (entry_speed < 45.0 || exit_speed < 45.0) return std::nullopt;

    // Each bonus has its own cap, and all caps together reach 0.97, the upper clip. Gain 135 m,
    // climb +18, sink -18, entry and exit 95 and top 43 fill all of them; a bottom difference of
    // 27 m then costs 27 / 135 * 0.12 = 0.024, leaving 0.946.
    double confidence = 0.5 + std::min(0.16, std::max(0.0, gain - 55.0) / 500.0) +
                        std::min(0.1, std::max(0.0, *max_up - 12.0) / 60.0) +
                        std::min(0.1, std::max(0.0, std::abs(*min_down) - 12.0) / 60.0) +
                        std::min(0.06, std::max(0.0, average - 60.0) / 350.0) +
                        std::min(0.05, std::max(0.0, std::max(entry_speed, exit_speed) - top_speed) / 260.0) -
                        std::min(0.08, bottom_diff / std::max(1.0, gain) * 0.12);
    confidence = num::clip(confidence, 0.0, 0.97);
    if (confidence < CANDIDATE_MIN_CONFIDENCE) return std::nullopt;

    // The score only ranks candidates against each other, while the confidence decides whether
    // they are kept. It is not clipped and may exceed 1.
    const double score = confidence + std::min(0.18, std::max(0.0, gain) / 1200.0) +
                         std::min(0.1, std::max(0.0, average - top_speed) / 300.0) +
                         std::min(0.05, std::max(0.0, std::min(entry_speed, exit_speed) - 60.0) / 320.0) +
                         std::min(0.04, std::max(0.0, climb_time + dive_time - 13.0) / 90.0) -
                         std::min(0.06, bottom_diff / std::max(1.0, gain) * 0.2);

    LoopCandidate c;
    c.start_s = start;
    c.peak_s = p;
    c.end_s = end;
    c.confidence = confidence;
    c.score = score;
    c.gain = gain;
    c.entry_speed = entry_speed;
    c.top_speed = top_speed;
    c.exit_speed = exit_speed;
    c.max_up_vario = *max_up;
    c.min_down_vario = *min_down;
    c.bottom_diff = bottom_diff;
    return c;
}

// "001", "002", ... (more digits once past 999).
std::string three_digits(int number) {
    // Sixteen characters hold any 32-bit int with its sign, so the conversion cannot run out of
    // room.
    std::array<char, 16> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), number);
    std::string text(buf.data(), res.ptr);
    if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
    return text;
}

bool candidates_overlap(const LoopCandidate& a, const LoopCandidate& b) {
    const double overlap = std::min(a.end_s, b.end_s) - std::max(a.start_s, b.start_s);
    const double shorter = std::min(a.end_s - a.start_s, b.end_s - b.start_s);
    return overlap > 0.0 && shorter > 0.0 && overlap / shorter >= OVERLAP_SHARE;
}

// Keeps the best-scored candidate of each overlapping run. Sorting by start comes first because
// each candidate is compared only with the last one kept, and after a replacement the next is
// measured against the winner.
std::vector<LoopCandidate> merge_overlapping(std::vector<LoopCandidate> candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const LoopCandidate& a, const LoopCandidate& b) {
        if (a.start_s != b.start_s) return a.start_s < b.start_s;
        return a.score > b.score;
    });
    std::vector<LoopCandidate> merged;
    for (const LoopCandidate& c : candidates) {
        if (merged.empty() || !candidates_overlap(merged.back(), c)) {
            merged.push_back(c);
        } else if (c.score > merged.back().score) {
            merged.back() = c;
        }
    }
    return merged;
}

// Needs a non-empty cluster and returns a reference into it, so the caller must copy the result
// before clearing. The earliest complete figure wins even over a higher score; without one, the
// highest score wins and ties go to the first.
const LoopCandidate& choose_from_cluster(const std::vector<LoopCandidate>& cluster) {
    if (cluster.size() == 1) return cluster.front();
    double largest_gain = cluster.front().gain;
    for (const LoopCandidate& c : cluster) largest_gain = std::max(largest_gain, c.gain);
    const LoopCandidate* strong = nullptr;
    for (const LoopCandidate& c : cluster) {
        const double average = (c.entry_speed + c.exit_speed) / 2.0;
        // With a largest gain of 150 m a figure needs 135 m. Entering at 140 and leaving at 130
        // averages 135, so its top speed may be at most 108.
        const bool complete = c.gain >= std::max(120.0, 0.9 * largest_gain) && c.entry_speed >= 120.0 &&
                              c.exit_speed >= 120.0 && average >= 1.25 * c.top_speed;
        if (!complete) continue;
        if (!strong || c.start_s < strong->start_s ||
            (c.start_s == strong->start_s && c.score > strong->score))
            strong = &c;
    }
    if (strong) return *strong;
    const LoopCandidate* best = &cluster.front();
    for (const LoopCandidate& c : cluster)
        if (c.score > best->score) best = &c;
    return *best;
}

}  // namespace

// The ordered JSON type keeps the keys in the order they are set here.
nlohmann::ordered_json maneuver_to_json(const ManeuverRecord& record) {
    nlohmann::ordered_json j;
    j["id"] = record.id;
    j["type"] = record.type;
    j["startTimeS"] = record.start_time_s;
    j["endTimeS"] = record.end_time_s;
    j["rotations"] = record.rotations;
    j["rotationDeg"] = record.rotation_deg;
    j["confidence"] = record.confidence;
    j["source"] = record.source;
    j["label"] = record.label;
    // The key is left out when no peak time is known, rather than written as null.
    if (record.peak_time_s) j["peakTimeS"] = *record.peak_time_s;
    return j;
}

// Windows that merely touch do not overlap. The floor of 0.001 s keeps the divisor positive for
// very short windows. For 10 to 20 s and 17 to 23 s the share is 3 / 6 = 0.5, an overlap.
bool maneuver_windows_overlap(double a0, double a1, double s, double e) {
    const double overlap = std::min(a1, e) - std::max(a0, s);
    if (!(overlap > 0.0)) return false;
    const double shorter = std::min(std::max(0.001, a1 - a0), std::max(0.001, e - s));
    return overlap / shorter >= OVERLAP_SHARE;
}

std::size_t maneuver_window_rows(double seconds, double sample_step_s) {
    const double rows = std::clamp(py_round_whole(seconds / sample_step_s), 3.0, 81.0);
    auto w = static_cast<std::size_t>(rows);
    if (w % 2 == 0) ++w;
    return w;
}

// Returns at most one loop per cluster, in order of start time; the list is empty when the table
// lacks a needed column or has too few usable rows.
std::vector<LoopCandidate> detect_loop_candidates(const Table& export_df, const TimeRangeFn& time_ok) {
    const auto input = read_detector_input(export_df);
    if (!input) return {};
    const Series& t = input->t;
    const double step = sample_step(t);
    const std::size_t w_median = maneuver_window_rows(1.0, step);
    const std::size_t w_mean = maneuver_window_rows(1.5, step);
    const std::size_t w_vario = maneuver_window_rows(0.75, step);

    const Series z = smooth_median_then_mean(input->z, w_median, w_mean);
    const Series speed = smooth_median_then_mean(input->speed, w_median, w_mean);
    Series rate = climb_rate(input->vario, z, t);
    // Infinities become gaps before the filling below, otherwise they would spread through the
    // rolling mean.
    for (double& v : rate)
        if (std::isinf(v)) v = num::NaN;
    const Series vario = num::rolling_mean_centered(num::fill_gaps_linear(rate), w_vario);

    // About 2 s on each side of a peak, but at least two rows: a step of 0.125 s gives 16 rows,
    // hence a window of 33.
    const auto half = static_cast<std::size_t>(std::max<std::int64_t>(2, py_round_int(2.0 / step)));
    std::vector<LoopCandidate> candidates;
    for (std::size_t peak : find_peaks(t, z, half)) {
        if (auto c = candidate_at(peak, t, z, speed, vario, time_ok)) candidates.push_back(*c);
    }
    if (candidates.empty()) return {};

    const std::vector<LoopCandidate> merged = merge_overlapping(std::move(candidates));

    std::vector<LoopCandidate> chosen;
    std::vector<LoopCandidate> cluster;
    for (const LoopCandidate& c : merged) {
        // The gap counts from the end of the latest member, so a cluster can grow as a chain.
        // After an end at 130 s, a start at 137 s joins it and one at 139 s opens a new one.
        if (!cluster.empty() && c.start_s > cluster.back().end_s + CLUSTER_GAP_S) {
            // The copy is made before the clear, which would invalidate the returned reference.
            chosen.push_back(choose_from_cluster(cluster));
            cluster.clear();
        }
        cluster.push_back(c);
    }
    // The last cluster has no successor to close it.
    if (!cluster.empty()) chosen.push_back(choose_from_cluster(cluster));

    std::vector<LoopCandidate> kept;
    // Applied after the choice: if the chosen figure is too weak, no other member of its cluster
    // takes its place.
    for (const LoopCandidate& c : chosen)
        if (c.confidence >= KEEP_MIN_CONFIDENCE) kept.push_back(c);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const LoopCandidate& a, const LoopCandidate& b) { return a.start_s < b.start_s; });
    return kept;
}

// Hands each detected loop to add. Exceptions, including those thrown by the callbacks, end the
// run quietly, and markers added before that stay.
void _detect_unity_loop_maneuvers(const Table& export_df, const AddManeuverFn& add,
                                  const TimeRangeFn& time_ok) {
    try {
        const std::vector<LoopCandidate> loops = detect_loop_candidates(export_df, time_ok);
        int number = 0;
        for (const LoopCandidate& c : loops) {
            // Counts detected loops, not accepted ones, so the ids have a gap when add refuses a
            // proposal.
            ++number;
            const double average = (c.entry_speed + c.exit_speed) / 2.0;
            const double speed_drop = std::max(0.0, average - c.top_speed);
            // All three conditions are needed for a loop. An average of 130 with a top speed of 90
            // drops by only 40, so that figure is marked as a vertical arc of 210 degrees.
            const bool full_loop = c.confidence >= 0.86 && c.gain >= 120.0 && speed_drop >= 45.0;
            ManeuverProposal m;
            m.id = "AUTO-LOOP-" + three_digits(number);
            m.type = full_loop ? "loop" : "vertical_arc";
            m.start_s = c.start_s;
            m.end_s = c.end_s;
            m.peak_s = c.peak_s;
            m.rotations = 1;
            m.rotation_deg = full_loop ? 360.0 : 210.0;
            m.confidence = c.confidence;
            m.source = std::string(AUTO_LOOP_DETECTOR);
            m.label = full_loop ? "Looping-Kandidat automatisch" : "Vertikalbogen-Kandidat automatisch";
            if (add) add(m);
        }
    } catch (const std::exception&) {
        // The markers are a bonus for the player: a failing detector must not stop the export.
    }
}

namespace {

struct RollReference {
    const char* id;
    const char* type;
    double start;
    double end;
    double confidence;
    const char* label;
};

// Start and end are seconds on the log's own time axis, so they fit only the recording whose name
// is matched below.
constexpr std::array<RollReference, 6> ASK21_ROLLS = {{
    {"ETHOS-ASK21-M001", "roll_left", 78.5, 83.0, 0.68, "Rollen-Kandidat 1"},
    {"ETHOS-ASK21-M002", "roll_right", 94.1, 96.6, 0.74, "Rollen-Kandidat 2"},
    {"ETHOS-ASK21-M003", "roll_left", 103.8, 105.1, 0.72, "Rollen-Kandidat 3"},
    {"ETHOS-ASK21-M004", "roll_right", 118.6, 120.0, 0.76, "Rollen-Kandidat 4"},
    {"ETHOS-ASK21-M005", "roll_left", 123.7, 125.1, 0.74, "Rollen-Kandidat 5"},
    {"ETHOS-ASK21-M006", "roll_left", 131.0, 132.3, 0.72, "Rollen-Kandidat 6"},
}};

// Folders are cut off and the name is lowered, so the search texts compared with it must be lower
// case.
std::string source_name_of(std::string_view current_file) {
    return to_lower(std::filesystem::path(std::string(current_file)).filename().string());
}

}  // namespace

// Builds the full marker list: automatic loops first, then the reference windows, and finally one
// common sort.
std::vector<ManeuverRecord> _build_unity_export_maneuvers(const Table& export_df,
                                                          std::string_view current_file) {
    const std::string source_name = source_name_of(current_file);

    double t_min = 0.0;
    double t_max = 0.0;
    try {
        if (export_df.has_column(replay_cols::time_s)) {
            const Series t = num::read_numbers(export_df.column(replay_cols::time_s));
            const auto lo = num::min_finite(t);
            const auto hi = num::max_finite(t);
            if (lo && hi) {
                t_min = *lo;
                t_max = *hi;
            }
        }
    } catch (const std::exception&) {
        // Both are reset together, since equal bounds stand for an unknown time range.
        t_min = t_max = 0.0;
    }

    const TimeRangeFn time_ok = [t_min, t_max](double start, double end) {
        // With an unknown range every window is accepted; otherwise it may stick out by up to one
        // second at either end.
        if (!(t_max > t_min)) return true;
        return start >= t_min - 1.0 && end <= t_max + 1.0;
    };

    std::vector<ManeuverRecord> list;
    // The single gate into the list. Only records of the same type block each other, so a roll may
    // lie inside a loop; among overlapping ones the first added wins.
    const AddManeuverFn add = [&](const ManeuverProposal& m) {
        if (!time_ok(m.start_s, m.end_s)) return;
        if (!m.allow_overlap) {
            for (const ManeuverRecord& earlier : list) {
                if (earlier.type == m.type &&
                    maneuver_windows_overlap(earlier.start_time_s, earlier.end_time_s, m.start_s, m.end_s))
                    return;
            }
        }
        ManeuverRecord r;
        r.id = m.id;
        r.type = m.type;
        r.start_time_s = py_round(m.start_s, 3);
        r.end_time_s = py_round(m.end_s, 3);
        r.rotations = m.rotations;
        r.rotation_deg = py_round(m.rotation_deg, 3);
        r.confidence = py_round(m.confidence, 3);
        r.source = m.source;
        // An empty label falls back to the type, so the marker still has a text.
        r.label = m.label.empty() ? m.type : m.label;
        if (m.peak_s) r.peak_time_s = py_round(*m.peak_s, 3);
        list.push_back(std::move(r));
    };

    // Must run before the reference block below, which checks whether a loop was already found
    // there.
    _detect_unity_loop_maneuvers(export_df, add, time_ok);

    if (source_name.find("f-16_17_31_12_03_tele") != std::string::npos) {
        // Any contact with the reference window counts, a looser test than the 35 % share. A
        // vertical arc does not count, so the reference loop is then added beside it.
        const bool covered = std::any_of(list.begin(), list.end(), [](const ManeuverRecord& r) {
            return r.type == "loop" && r.start_time_s <= 464.8 && r.end_time_s >= 446.0;
        });
        if (!covered) {
            ManeuverProposal m;
            m.id = "PB-F16-M001-FALLBACK";
            m.type = "loop";
            m.start_s = 446.0;
            m.end_s = 464.8;
            m.peak_s = 455.4;
            m.rotation_deg = 360.0;
            m.confidence = 0.9;
            m.source = "manual_reference_powerbox_f16_sidecar_fallback";
            m.label = "Looping-Kandidat Referenz";
            m.allow_overlap = true;
            // The time check still applies: if the range is known, the log must reach at least
            // 463.8 s for this window to be taken.
            add(m);
        }
    }
    if (source_name.find("ask-21-2025-08-24-17-35-31") != std::string::npos) {
        // These have no peak time, so their JSON carries no peakTimeS.
        for (const RollReference& roll : ASK21_ROLLS) {
            ManeuverProposal m;
            m.id = roll.id;
            m.type = roll.type;
            m.start_s = roll.start;
            m.end_s = roll.end;
            m.rotation_deg = 360.0;
            m.confidence = roll.confidence;
            m.source = "manual_reference_ethos_ask21_sidecar";
            m.label = roll.label;
            add(m);
        }
    }

    // The id breaks ties, so the order does not depend on which source added a record first.
    std::stable_sort(list.begin(), list.end(), [](const ManeuverRecord& a, const ManeuverRecord& b) {
        if (a.start_time_s != b.start_time_s) return a.start_time_s < b.start_time_s;
        return a.id < b.id;
    });
    return list;
}

// Runs the whole detection itself, and the context supplies only the header values and the file
// name that selects the reference windows.
nlohmann::ordered_json _build_unity_maneuver_sidecar_payload(const Table& export_df,
                                                             const ManeuverFileContext& context) {
    const std::vector<ManeuverRecord> list = _build_unity_export_maneuvers(export_df, context.current_file);

    nlohmann::ordered_json meta;
    meta["app"] = std::string(APP_TITLE);
    meta["sourceFile"] = context.current_file;
    // Without a given export time the current local time is used, so two otherwise equal payloads
    // can differ here.
    meta["exportedAt"] = format_datetime_iso_seconds(context.exported_at.value_or(local_now()));
    meta["languageCode"] = context.language_code.empty() ? std::string("de") : context.language_code;
    meta["sidecarType"] = std::string(MANEUVER_SIDECAR_TYPE);
    meta["version"] = MANEUVER_FILE_VERSION;
    meta["detector"] = std::string(AUTO_LOOP_DETECTOR);
    // Taken from the same list as the array below, so count and entries agree.
    meta["maneuverCount"] = list.size();

    nlohmann::ordered_json maneuvers = nlohmann::ordered_json::array();
    for (const ManeuverRecord& r : list) maneuvers.push_back(maneuver_to_json(r));

    nlohmann::ordered_json payload;
    payload["meta"] = std::move(meta);
    payload["maneuvers"] = std::move(maneuvers);
    return payload;
}

// The file name is fixed, so a second export into the same folder targets the same path.
std::filesystem::path write_maneuver_file(const std::filesystem::path& folder,
                                          const nlohmann::ordered_json& payload) {
    const std::filesystem::path target = folder / std::string(MANEUVER_FILE_NAME);
    write_file_atomic(target, dump_json(payload));
    return target;
}

}  // namespace zorvik
