/*
 * Ranks the altitude columns of a log by name, unit and value range, tells a height above sea
 * level from one above a start level, and converts climb rate to height and height to climb rate.
 * Both public choosers take the same path: they settle on a target sensor family, then hand their
 * own weight table to one scoring routine that filters by unit, scores, sorts and applies a
 * cut-off. The name tests work on normalised keys, so a raw column name has to be normalised
 * before it reaches them. No state is kept here between calls.
 */
#include "replay/replay_altitude.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/numeric.hpp"
#include "core/text.hpp"
#include "replay/replay_attitude.hpp"

namespace zorvik {

namespace {

// Compares whole words, so a short token such as "nn" does not hit inside "channel", as a
// substring test would.
bool has_word(const std::vector<std::string_view>& words, std::initializer_list<std::string_view> wanted) {
    for (const auto word : words)
        for (const auto w : wanted)
            if (word == w) return true;
    return false;
}

// Finds a part inside a longer word too: "steig" matches "steigen".
bool contains(std::string_view key, std::initializer_list<std::string_view> parts) {
    for (const auto part : parts)
        if (key.find(part) != std::string_view::npos) return true;
    return false;
}

bool has_height_word(const std::vector<std::string_view>& words) {
    return has_word(words, {"hoehe", "hohe", "height", "altitude"});
}

bool is_absolute_key(std::string_view key) {
    if (key.empty()) return false;
    const auto words = replay_key_words(key);
    if (has_word(words, {"amsl", "msl", "asl"})) return true;
    if (contains(key, {"meeresspiegel", "sea level"})) return true;
    // "nn" is too weak a hint to stand alone, so it counts only next to a height word.
    if (has_height_word(words) && has_word(words, {"nn"})) return true;
    // No height word is needed here: "gps" together with "abs" is enough.
    if (has_word(words, {"gps"}) && has_word(words, {"abs", "absolute"})) return true;
    if (has_word(words, {"height", "altitude"}) && has_word(words, {"absolute", "abs"})) return true;
    return false;
}

bool is_relative_key(std::string_view key) {
    // Testing for absolute first keeps the two kinds exclusive: a key "rel altitude amsl" is
    // absolute only, so the scoring never adds both name weights to one column.
    if (key.empty() || is_absolute_key(key)) return false;
    const auto words = replay_key_words(key);
    // Has to run before the relative words, or a climb rate such as "vario rel" would pass as a
    // height.
    if (has_word(words, {"vario", "climb", "sink", "steigen", "sinken"})) return false;
    if (has_word(words, {"rel", "relative", "relativ", "startpunkt", "start"})) return true;
    // A height word that names no reference level falls to relative.
    return has_height_word(words);
}

// The value figures both column choices score.
struct ValueFigures {
    std::size_t finite = 0;
    std::size_t distinct = 0;
    double first = 0.0;
    double q05 = 0.0, q50 = 0.0, q95 = 0.0;
    // The 5 % to 95 % range, so that a few outliers do not make a flat column look varied.
    double span() const { return std::max(q95 - q05, 0.0); }
};

// Returns all zeros when nothing is finite; that early return also keeps the dereference of the
// first finite value from meeting an empty optional.
ValueFigures figures_of(std::span<const double> values) {
    ValueFigures f;
    f.finite = num::count_finite(values);
    if (f.finite == 0) return f;
    f.distinct = num::count_distinct_finite_up_to(values, 6);  // scored up to "more than 5"
    f.first = *num::first_finite(values);
    const auto q = num::quantiles(values, {0.05, 0.5, 0.95});
    f.q05 = q[0];
    f.q50 = q[1];
    f.q95 = q[2];
    return f;
}

// Scores shared by both choosers, with the weights that differ between them.
struct ScoreWeights {
    double relative_name;
    double absolute_name;
    double gps;
    double rel_or_start;  // 0: not scored
    double climb_words;
    // Negative in the origin table, so the column that already shows the profile gives the origin
    // only if it still wins after the deduction.
    double preferred_column;  // 0: not scored
    // Points per metre of span, counted up to 1500 m: a factor of 0.8 gives at most 1200 points.
    double span_factor;
    // The medians are compared by magnitude. A median beyond the high limit adds its weight, one
    // within the low limit adds the (negative) low weight, and one in between changes nothing.
    double high_median_limit, high_median;
    double low_median_limit, low_median;
    bool near_zero_rule;    // |first| <= 3 and |q95| <= 3 loses 180
    bool barometric_first;  // a usable barometric height goes before every GPS height
};

constexpr ScoreWeights ALTITUDE_WEIGHTS = {520, -780, 220, 140, -260, 0, 0.8, 100, 60, 5, -40, true, true};
// Turns the name preferences round. A key "gps altitude" with a 120 m span, a 60 m median, more
// than five distinct values and no target family scores 520 + 220 + 0.8 * 120 = 836 with the
// altitude weights, but -320 + 180 + 0.5 * 120 = -80 with these (if it is not the preferred
// column), which still clears the -150 cut-off.
constexpr ScoreWeights ORIGIN_WEIGHTS = {-320, 900, 180, 0, -320, -260, 0.5, 150, 120, 10, -80, false, false};

// A height the GPS receiver measures: its channel (the name after the sensor) says GPS. The
// sensor family does not count: a GPS sensor may carry a barometer too.
bool names_gps_height(std::string_view name) {
    // Cuts at the last bar and tests a name without a bar whole. "GPS III | Altitude" is therefore
    // no GPS height, because only "Altitude" is looked at.
    const auto bar = name.rfind('|');
    const std::string key = _normalize_replay_key(bar == std::string_view::npos ? name : name.substr(bar + 1));
    if (key.find("gps") != std::string::npos) return true;
    return has_word(replay_key_words(key), {"galt"});
}

// Exact equality row by row. Two non-finite readings count as equal, which has to be tested
// separately because NaN never equals itself.
bool same_values(std::span<const double> a, std::span<const double> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool na = !std::isfinite(a[i]), nb = !std::isfinite(b[i]);
        if (na != nb || (!na && a[i] != b[i])) return false;
    }
    return true;
}

// The first column that yields a family decides, in the order preferred, latitude, longitude. The
// result is normalised, and empty when none has a family, which switches the family scores off.
std::string target_family(const std::optional<std::string>& preferred, const std::optional<std::string>& lat_col,
                          const std::optional<std::string>& lon_col, const SensorAliases& aliases) {
    for (const auto* col : {&preferred, &lat_col, &lon_col}) {
        if (!*col) continue;
        std::string family = _normalize_replay_key(_replay_column_family_name(**col, aliases));
        if (!family.empty()) return family;
    }
    return {};
}

// The GPS height lags the barometer and drifts by tens of metres, so the profile comes from a
// barometric height whenever the log has a usable one (it scores at least -150 and varies); the
// GPS heights keep their order behind it. An alias column that copies a GPS height counts as one.
void prefer_barometric(const ColumnIndex& table, std::vector<std::pair<std::string, double>>& scored) {
    // Addresses of the table's columns, not copies, used only during this call.
    std::vector<const std::vector<double>*> gps_values;
    for (const auto& [name, score] : scored)
        if (names_gps_height(name)) gps_values.push_back(&table.numbers(*table.find(name)));
    if (gps_values.empty()) return;
    const auto is_gps = [&](const std::string& name) {
        if (names_gps_height(name)) return true;
        const auto& values = table.numbers(*table.find(name));
        for (const auto* g : gps_values)
            if (same_values(values, *g)) return true;
        return false;
    };
    // There is a front entry here, because a GPS height was found among the scored ones. If the
    // winner is not a GPS height, the order stays as sorted.
    if (!is_gps(scored.front().first)) return;
    for (std::size_t i = 1; i < scored.size(); ++i) {
        const auto& [name, score] = scored[i];
        // The same limit as the final cut-off in choose_column, so a promoted column is never
        // rejected there afterwards.
        if (score < -150 || is_gps(name)) continue;
        if (!_series_has_meaningful_altitude_variation(table.numbers(*table.find(name)))) continue;
        // Moves entry i to the front and shifts the ones before it back by one, order kept: A, B,
        // C with i = 2 becomes C, A, B. The name and score references now show other entries, so
        // the loop must end here.
        std::rotate(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(i),
                    scored.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return;
    }
}

// Works in stages: match names, drop unusable units, score what has enough readings, sort, then
// accept the winner only above the cut-off. An empty table or no candidate gives an empty choice.
ReplayAltitudeChoice choose_column(const ColumnIndex& table, const TokenSets& token_sets, const ScoreWeights& w,
                                   const std::string& target, const std::optional<std::string>& preferred,
                                   const SensorAliases& aliases) {
    ReplayAltitudeChoice choice;
    if (table.size() == 0 || table.table().num_rows() == 0) return choice;
    const auto matches = _find_replay_candidates(table, token_sets, true, std::max<std::size_t>(table.size(), 20));
    // Heights in another quantity's unit are no candidates; heights in feet only count when no
    // candidate is in metres (or states no unit), and are scored in metres.
    std::vector<std::string> candidates;
    std::vector<double> factors;
    bool any_own = false;
    for (const auto& name : matches) {
        const ReplayUnit unit = read_replay_unit(name, ReplayQuantity::altitude);
        if (!unit.usable) continue;
        any_own = any_own || unit.own;
        candidates.push_back(name);
        factors.push_back(unit.factor);
    }
    // Compacts both lists in place. The write position never passes the read position, so no
    // unread entry is overwritten, and names and factors stay paired by index.
    if (any_own) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (factors[i] != 1.0) continue;
            // Skips moving a string onto itself, which could leave it without its text.
            if (kept != i) candidates[kept] = std::move(candidates[i]);
            factors[kept++] = 1.0;
        }
        candidates.resize(kept);
        factors.resize(kept);
    }
    if (candidates.empty()) return choice;

    std::vector<std::pair<std::string, double>> scored;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const std::string& name = candidates[c];
        const auto& raw = table.numbers(*table.find(name));
        std::vector<double> in_metres;
        // Copies the column only when it needs converting. The table keeps its own unit; just the
        // score is based on metres.
        if (factors[c] != 1.0) {
            in_metres = raw;
            for (double& v : in_metres) v *= factors[c];
        }
        const auto f =
            figures_of(factors[c] != 1.0 ? std::span<const double>(in_metres) : std::span<const double>(raw));
        // A column dropped here is missing from the ranking too, unless no candidate at all gets
        // scored.
        if (f.finite < 3) continue;
        const std::string key = _normalize_replay_key(name);
        const std::string family = _normalize_replay_key(_replay_column_family_name(name, aliases));
        double score = 0.0;
        if (!target.empty() && family == target) score += 650;
        if (is_relative_key(key)) score += w.relative_name;
        if (is_absolute_key(key)) score += w.absolute_name;
        if (contains(key, {"gps"})) score += w.gps;
        if (w.rel_or_start != 0 && contains(key, {"rel", "start"})) score += w.rel_or_start;
        if (contains(key, {"vario", "climb", "sink", "steig"})) score += w.climb_words;
        // A column without a family neither gains nor loses. Between the target family and a
        // foreign one lie 650 + 70 = 720 points.
        if (!target.empty() && !family.empty() && family != target) score -= 70;
        if (w.preferred_column != 0 && preferred && name == *preferred) score += w.preferred_column;
        // Few distinct values suggest a constant or a status rather than a flown height.
        if (f.distinct <= 2) score -= 320;
        else if (f.distinct <= 5) score -= 120;
        const double span = f.span();
        // With a factor of 0.8, a span of 0.2 m costs 420, 0.5 m costs 120, 40 m adds 32, and 2000
        // m is counted as 1500 m and adds 1200.
        if (span < 0.25) score -= 420;
        else if (span < 1.0) score -= 120;
        else score += w.span_factor * std::min(span, 1500.0);
        if (std::abs(f.q50) > w.high_median_limit) score += w.high_median;
        else if (std::abs(f.q50) <= w.low_median_limit) score += w.low_median;
        if (w.near_zero_rule && std::abs(f.first) <= 3 && std::abs(f.q95) <= 3) score -= 180;
        scored.emplace_back(name, score);
    }
    if (scored.empty()) {
        choice.ranked = candidates;
        return choice;
    }
    // Breaking ties by name makes the order independent of the table's column order; std::sort
    // alone does not keep equal entries in place.
    std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first > b.first;  // code-point order of UTF-8 equals byte order
    });
    // Needs the sorted list, and must run before the copy below so that the ranking and the chosen
    // column agree. After a promotion the scores need no longer fall from first to last.
    if (w.barometric_first) prefer_barometric(table, scored);
    for (const auto& [name, score] : scored) {
        choice.ranked.push_back(name);
        choice.scores.push_back(score);
    }
    if (scored.front().second >= -150) choice.column = scored.front().first;
    return choice;
}

}  // namespace

// The key tests expect normalised text, so this wrapper and the next one normalise the raw name
// once.
bool _is_absolute_altitude_key(std::string_view name) { return is_absolute_key(_normalize_replay_key(name)); }

bool _is_relative_altitude_key(std::string_view name) { return is_relative_key(_normalize_replay_key(name)); }

ReplayAltitudeMode _detect_replay_altitude_mode(std::span<const double> values, std::string_view column_name,
                                                bool powerbox) {
    if (values.empty()) return {std::string(ALTITUDE_MODE_UNKNOWN), 0.0};
    const num::Series finite = num::finite_values(values);
    if (finite.size() < 2) return {std::string(ALTITUDE_MODE_UNKNOWN), finite.empty() ? 0.0 : finite.front()};

    const double first = finite.front();
    const double min = *num::min_finite(finite);
    const auto q = num::quantiles(finite, {0.05, 0.5, 0.95});
    const double q05 = q[0];
    const double q50 = q[1];
    const double q95 = q[2];
    const double span = q95 - q05;
    double max_abs = 0.0;
    for (const double v : finite) max_abs = std::max(max_abs, std::abs(v));

    const std::string key = _normalize_replay_key(column_name);
    // A name that says absolute settles it, whatever the values look like.
    if (is_absolute_key(key)) return {std::string(ALTITUDE_MODE_ABSOLUTE), first};
    // Matters only for a PowerBox log; elsewhere the values alone decide from here on.
    const bool relative_name = is_relative_key(key) || key.find("gpsiii") != std::string::npos;

    const bool starts_near_zero = std::abs(first) <= 25;
    const bool median_near_zero = std::abs(q50) <= 60;
    const bool looks_relative = max_abs <= 2500 && span <= 1500;
    const bool min_near_zero = std::abs(min) <= 80;

    // The range test is required on both paths. Heights from 430 to 520 m with a median of 480 m
    // pass it but are nowhere near zero, so they are absolute with the first value as anchor; a
    // PowerBox log with a relative name makes the same values relative.
    const bool relative = (looks_relative && (starts_near_zero || median_near_zero || min_near_zero)) ||
                          (powerbox && relative_name && looks_relative);
    // A minimum close to zero is taken as the start level, say -3 m; one further away, such as 60
    // m, gives an anchor of 0.
    if (relative) return {std::string(ALTITUDE_MODE_RELATIVE), std::abs(min) <= 25 ? min : 0.0};
    return {std::string(ALTITUDE_MODE_ABSOLUTE), first};
}

double _safe_replay_altitude_anchor(std::string_view mode, std::optional<double> anchor,
                                    std::span<const double> values) {
    // Replaces NaN before the clamp, since std::clamp would pass it through.
    const double a = anchor && std::isfinite(*anchor) ? *anchor : 0.0;
    if (mode == ALTITUDE_MODE_RELATIVE) return std::clamp(a, -50.0, 50.0);
    // Reached by the unknown mode as well as the absolute one.
    if (const auto first = num::first_finite(values)) return *first;
    return a;
}

std::string _replay_column_family_name(std::string_view name, const SensorAliases& aliases) {
    // EdgeTX and most other logs carry plain channel names; only "sensor | channel" has a family.
    if (name.empty() || name.find(" | ") == std::string_view::npos) return {};
    const std::string raw = trim(name.substr(0, name.find('|')));
    if (raw.empty()) return {};
    // The first alias with this identifier decides, later duplicates are ignored. An empty alias,
    // or one that repeats the identifier, falls through to the built-in names.
    for (const auto& [id, alias] : aliases) {
        if (trim(id) != raw) continue;
        std::string mapped = trim(alias);
        if (!mapped.empty() && mapped != raw) return mapped;
        break;
    }
    const std::string key = _normalize_replay_key(raw);
    if (key == "pb 040") return "GPS III";
    if (key == "pb 004") return "Core";
    return raw;
}

// The quantiles matter beside the distinct count: four different spikes in 1000 otherwise constant
// rows pass the count but leave a span of 0.
bool _series_has_meaningful_altitude_variation(std::span<const double> values) {
    if (num::count_finite(values) < 4 || num::count_distinct_finite_up_to(values, 4) <= 3) return false;
    const auto q = num::quantiles(values, {0.05, 0.95});
    return q[1] - q[0] >= 0.8;
}

ReplayAltitudeChoice _choose_best_replay_altitude_column(const ColumnIndex& table,
                                                         const std::optional<std::string>& lat_col,
                                                         const std::optional<std::string>& lon_col,
                                                         const SensorAliases& aliases) {
    const std::string target = target_family(std::nullopt, lat_col, lon_col, aliases);
    return choose_column(table, replay_tokens::altitude_choice, ALTITUDE_WEIGHTS, target, std::nullopt, aliases);
}

ReplayAltitudeChoice _choose_best_replay_origin_altitude_column(
    const ColumnIndex& table, const std::optional<std::string>& lat_col, const std::optional<std::string>& lon_col,
    const std::optional<std::string>& preferred_relative_col, const SensorAliases& aliases) {
    // Looks at the profile column first, so that the origin preferably comes from the same sensor;
    // the GPS pair is the fallback.
    const std::string target = target_family(preferred_relative_col, lat_col, lon_col, aliases);
    return choose_column(table, replay_tokens::origin_altitude_choice, ORIGIN_WEIGHTS, target, preferred_relative_col,
                         aliases);
}

std::vector<double> _integrate_vario_to_relative_altitude(std::span<const double> time_s,
                                                          std::span<const double> climb_ms, double start_altitude) {
    const std::size_t n = time_s.size();
    num::Series t = num::forward_fill(time_s);
    for (double& v : t)
        if (std::isnan(v)) v = 0.0;
    // Sized to the time rows: a shorter climb series leaves missing values at the end, a longer
    // one is cut.
    num::Series climb(n, num::NaN);
    std::copy_n(climb_ms.begin(), std::min(n, climb_ms.size()), climb.begin());
    climb = num::fill_gaps_linear(climb);
    for (double& v : climb)
        if (std::isnan(v)) v = 0.0;
    // Clipping stops a pause from inventing height: 2 m/s over a 60 s gap adds 10 m, not 120 m.
    // Time running backwards adds nothing.
    const num::Series dt = num::clipped_steps(t, 0.0, 5.0);
    std::vector<double> out(n);
    double sum = 0.0;
    // Each step uses the climb rate of the row it ends on. From 0 m, rates 1, 2, 2 m/s at 0, 1, 3
    // s give 0, 2, 6 m.
    for (std::size_t i = 0; i < n; ++i) {
        sum += climb[i] * dt[i];
        out[i] = start_altitude + sum;
    }
    return out;
}

double height_update_span_s(std::span<const double> time_s, std::span<const double> height_m) {
    constexpr double MIN_SPAN_S = 1.0;
    constexpr double MAX_SPAN_S = 10.0;
    const std::size_t n = std::min(time_s.size(), height_m.size());
    std::vector<double> intervals;
    double last_change = NAN;
    double last_value = NAN;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(time_s[i]) || !std::isfinite(height_m[i])) continue;
        if (std::isnan(last_value)) {
            last_value = height_m[i];
            last_change = time_s[i];
            continue;
        }
        // Leaves last_change alone, so an interval covers the whole time a value was held. Heights
        // 10, 10, 10, 12, 12, 12, 15 at one row per second give intervals of 3 s and 3 s.
        if (height_m[i] == last_value) continue;
        intervals.push_back(time_s[i] - last_change);
        last_value = height_m[i];
        last_change = time_s[i];
    }
    const double interval = intervals.empty() ? MIN_SPAN_S : num::median(intervals);
    // A height that never changes has no interval and gets the minimum of 1 s.
    return std::clamp(std::isfinite(interval) ? interval : MIN_SPAN_S, MIN_SPAN_S, MAX_SPAN_S);
}

std::vector<double> _climb_rate_from_height(std::span<const double> time_s, std::span<const double> height_m,
                                            std::span<const double> speed_kmh) {
    constexpr double MAX_CLIMB_MS = 200.0;
    constexpr double MIN_BOUND_MS = 10.0;
    const std::size_t n = std::min(time_s.size(), height_m.size());
    std::vector<double> out(n, NAN);
    // The rows with a time and a height, in time order.
    std::vector<double> t, z;
    // Maps each compacted entry back to its input row, so skipped rows keep their NaN in the
    // output.
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(time_s[i]) || !std::isfinite(height_m[i])) continue;
        t.push_back(time_s[i]);
        z.push_back(height_m[i]);
        rows.push_back(i);
    }
    // One point, or times that do not advance from first to last, allow no slope; the result stays
    // all NaN.
    if (t.size() < 2 || !(t.back() > t.front())) return out;
    constexpr double SPAN_UPDATES = 3.0;
    constexpr double MIN_SPAN_S = 2.0;
    constexpr double MAX_SPAN_S = 10.0;
    // Heights that change every 2 s are fitted over 6 s; at every 5 s the 15 s are cut to 10 s.
    const double span = std::clamp(SPAN_UPDATES * height_update_span_s(t, z), MIN_SPAN_S, MAX_SPAN_S);
    double bound = MAX_CLIMB_MS;
    // A top speed of 108 km/h allows 30 m/s; 18 km/h would allow 5 m/s and is raised to 10.
    // Without a finite speed the 200 m/s limit stays.
    if (const auto top = num::max_finite(speed_kmh)) bound = std::clamp(*top / 3.6, MIN_BOUND_MS, MAX_CLIMB_MS);
    // Takes only the rows with both readings, because one NaN would carry on through the running
    // sums of the fit.
    const std::vector<double> slope = replay_slope_over_span(t, z, span);
    for (std::size_t k = 0; k < t.size(); ++k)
        if (std::isfinite(slope[k])) out[rows[k]] = std::clamp(slope[k], -bound, bound);
    return out;
}

}  // namespace zorvik
