/*
 * Turns the text column "GPS" into numeric latitude, longitude, fix and validity columns, and
 * condenses a table into a JSON summary with a motion class and a replay class. Splitting runs
 * through stages that each narrow the last: parsing, plausibility with satellite count, a
 * stable-fix mask, then rejection of position jumps. The summaries read the validity column, so
 * splitting has to come first for a table that has only raw GPS text. Format differences such as
 * column names, time base and key prefix come from a parameter set held by a shared instance per
 * format. Time, distance and column lookup helpers serve both halves.
 */
#include "importers/gps_validation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>
#include <utility>

#include "core/pynum.hpp"
#include "core/text.hpp"
#include "importers/standard_columns.hpp"

namespace zorvik {

using nlohmann::ordered_json;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double HALF_DAY_S = 12.0 * 3600.0;
constexpr double DAY_S = 24.0 * 3600.0;

bool finite(double v) { return std::isfinite(v); }

// A missing column yields one NaN per row rather than an empty vector, so callers can index the
// result by row without asking whether the column exists.
std::vector<double> numbers_of(const Table& table, std::string_view name) {
    const auto index = table.find(name);
    if (!index) return std::vector<double>(table.num_rows(), NaN);
    return num::read_numbers(table.column(*index));
}

// Only NaN counts as absent here; an infinity is still counted as a number.
std::size_t count_numbers(const std::vector<double>& values) {
    return static_cast<std::size_t>(std::count_if(values.begin(), values.end(), [](double v) { return !std::isnan(v); }));
}

// A time of day that falls back by more than half a day has passed midnight.
void unwrap_midnight(std::vector<double>& seconds) {
    // The offset grows by one day at each midnight. With 86399 followed by 1, the drop exceeds
    // 43200 s, so 1 becomes 86401 and later values get the same shift. Small backward steps are
    // left as they are.
    double offset = 0.0;
    double previous = NaN;
    for (double& v : seconds) {
        if (!finite(v)) continue;
        if (finite(previous) && v < previous - HALF_DAY_S) offset += DAY_S;
        // Keeps the raw value, before the offset is added. Comparing against a shifted value would
        // make each row after midnight look like another fall and add a day every time.
        previous = v;
        v += offset;
    }
}

// The valid-count rule shared by the summary and the track: GPS_Valid at least 1.
num::Mask valid_gps_rows(const Table& table) {
    num::Mask out(table.num_rows(), false);
    const auto index = table.find(GPS_VALID);
    if (!index) return out;
    const std::vector<double> v = num::read_numbers(table.column(*index));
    // A missing number is NaN, for which the comparison is false, so blank cells count as not
    // valid.
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[i] >= 1.0;
    return out;
}

std::size_t count_true(const num::Mask& mask) {
    return static_cast<std::size_t>(std::count(mask.begin(), mask.end(), true));
}

// Takes a copy because nth_element reorders it. For an even count the lower middle is the largest
// value left of mid: {1, 2, 3, 10} gives upper 3 and lower 2, hence 2.5.
double median_of(std::vector<double> values) {
    if (values.empty()) return NaN;
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    const double upper = values[mid];
    if (values.size() % 2 == 1) return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid));
    return lower + (upper - lower) / 2.0;
}

// One number of a GPS cell: optional sign, digits, optional fraction after "." or ",".
bool read_cell_number(std::string_view text, double& out) {
    // Builds a copy with "." as the decimal mark, so "48,5" reads as 48.5. At least one digit is
    // required before the mark and after it: ".5" and "48." both fail. `out` is written only on
    // success.
    std::string normal;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal.push_back(text[i++]);
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') normal.push_back(text[i++]);
    if (i == digits) return false;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        normal.push_back('.');
        ++i;
        const std::size_t fraction = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') normal.push_back(text[i++]);
        if (i == fraction) return false;
    }
    // Anything left over, such as a unit or a hemisphere letter, makes the cell unreadable instead
    // of being ignored.
    if (i != text.size()) return false;
    const auto value = parse_number(normal, NumberSyntax{.trim = false, .nan_inf = false});
    if (!value) return false;
    out = *value;
    return true;
}

// "lat lon": two numbers separated by white space.
bool split_gps_cell(std::string_view cell, double& lat, double& lon) {
    const std::string_view text = trim_view(cell);
    std::size_t gap = 0;
    while (gap < text.size() && !is_space_codepoint(static_cast<unsigned char>(text[gap]))) ++gap;
    if (gap == text.size()) return false;
    std::size_t second = gap;
    while (second < text.size() && is_space_codepoint(static_cast<unsigned char>(text[second]))) ++second;
    // The latitude may already be written when the longitude fails, so the outputs mean something
    // only when the result is true. A third number also fails, because it stays in the second
    // part.
    return read_cell_number(text.substr(0, gap), lat) && read_cell_number(text.substr(second), lon);
}

// NaN and infinity become 0.0, so the summaries always hold a real number; JSON has no notation
// for either.
double round1(double v) { return finite(v) ? py_round(v, 1) : 0.0; }

bool has_any(const Table& table, std::initializer_list<std::string_view> names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return table.has_column(n); });
}

bool has_prefix_column(const Table& table, std::string_view prefix) {
    const auto& names = table.column_names();
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.starts_with(prefix); });
}

// CH, digits, "(us)".
bool is_channel_name(std::string_view name) {
    // The fixed parts take six characters, so seven is the shortest name with a digit: "CH1(us)".
    // Without the length test an empty digit part would pass all_of.
    if (name.size() < 7 || !name.starts_with("CH") || !name.ends_with("(us)")) return false;
    const std::string_view digits = name.substr(2, name.size() - 6);
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Infinities become NaN, so one kind of unusable value remains for the statistics in classify().
std::vector<double> finite_only(std::vector<double> v) {
    for (double& x : v)
        if (!finite(x)) x = NaN;
    return v;
}

// What both summaries share: the classes and the numbers they rest on.
struct Classification {
    std::int64_t valid_count = 0;
    double top_speed = 0.0;
    double altitude_range = 0.0;
    double track_m = 0.0;
    std::size_t heading_count = 0;
    std::string motion_class;
    std::string replay_class;
    bool player_ready = false;
};

}  // namespace

bool read_gps_cell(std::string_view cell, double& lat, double& lon) { return split_gps_cell(cell, lat, lon); }

// Built once on first use and shared afterwards. The column lists are in order of priority, since
// the lookup takes the first name that exists in the table.
const GpsCheckParams& edge_tx_gps_params() {
    static const GpsCheckParams params = [] {
        GpsCheckParams p;
        p.summary_prefix = "edge_tx_";
        p.datetime_time_base = true;
        p.speed_reference_columns = {"Speed(kmh)", "GSpd(kmh)"};
        p.track_without_valid_uses_coordinates = true;
        p.summary_speed_columns = {"Ground speed (km/h)", "Speed(kmh)", "GSpd(kmh)"};
        p.summary_altitude_columns = {"Altitude (m)", "Altitude(m)", "Alt(m)"};
        p.summary_heading_columns = {"Heading (deg)", "Heading(deg)", "Hdg(°)"};
        p.summary_current_columns = {"Current (A)", "Curr(A)"};
        p.course_speed_min_kmh = 0.5;
        return p;
    }();
    return params;
}

const GpsCheckParams& ethos_gps_params() {
    static const GpsCheckParams params = [] {
        // Starts from a copy of the EdgeTX set, so a change there also applies here, except to the
        // speed reference list, which is replaced as a whole.
        GpsCheckParams p = edge_tx_gps_params();
        p.speed_reference_columns = {"GPS Geschw.(km/h)", "Ground speed (km/h)", "Speed(kmh)", "GSpd(kmh)"};
        return p;
    }();
    return params;
}

const GpsCheckParams& hott_gps_params() {
    static const GpsCheckParams params = [] {
        GpsCheckParams p;
        p.summary_prefix = "hott_";
        p.datetime_time_base = false;
        p.speed_reference_columns = {"Speed(kmh)"};
        p.track_without_valid_uses_coordinates = false;
        p.summary_speed_columns = {"Speed(kmh)"};
        p.summary_altitude_columns = {"Altitude(m)"};
        p.summary_heading_columns = {"Heading(deg)"};
        // With no current column to look up, the top current stays 0, so the motion class without
        // GPS rests on speed and altitude alone.
        p.summary_current_columns = {};
        // Without a minimum, any finite speed, even 0, counts towards the "course_speed" replay
        // class.
        p.course_speed_min_kmh = std::nullopt;
        return p;
    }();
    return params;
}

const GpsChecks& edge_tx_gps_checks() {
    // The parameters come through their own function-local static, so they are constructed before
    // this instance whichever function is called first.
    static const GpsChecks checks(edge_tx_gps_params());
    return checks;
}

const GpsChecks& ethos_gps_checks() {
    static const GpsChecks checks(ethos_gps_params());
    return checks;
}

const GpsChecks& hott_gps_checks() {
    static const GpsChecks checks(hott_gps_params());
    return checks;
}

std::vector<double> GpsChecks::_gps_time_seconds(const Table& table) const {
    const std::size_t n = table.num_rows();
    if (table.has_column("Time_from_start_s")) {
        std::vector<double> t = numbers_of(table, "Time_from_start_s");
        // A column with fewer than two numbers cannot give a time difference, so the search falls
        // through to the next time source.
        if (count_numbers(t) >= 2) {
            unwrap_midnight(t);
            return t;
        }
    }
    if (table.has_column("Time_s")) {
        std::vector<double> t = numbers_of(table, "Time_s");
        if (count_numbers(t) >= 2) {
            // The count above guarantees a hit, so dereferencing the iterator is valid. Times then
            // start at 0 with the first number, while Time_from_start_s keeps its own start.
            const double first = *std::find_if(t.begin(), t.end(), [](double v) { return !std::isnan(v); });
            for (double& v : t) v -= first;
            unwrap_midnight(t);
            return t;
        }
    }
    // Full timestamps carry the date, so no midnight correction is needed. Rows without a
    // timestamp stay NaN, and the others count seconds from the first one present.
    if (params_.datetime_time_base) {
        if (const auto index = table.find("DateTime"); index && table.column(*index).is_datetime()) {
            const Column& column = table.column(*index);
            if (column.count_present() >= 2) {
                std::vector<double> t(n, NaN);
                std::optional<DateTimeMicros> first;
                for (std::size_t i = 0; i < n; ++i) {
                    const auto micros = column.int_at(i);
                    if (!micros) continue;
                    if (!first) first = *micros;
                    t[i] = static_cast<double>(*micros - *first) / 1e6;
                }
                return t;
            }
        }
    }
    // Last resort: the row number serves as seconds, as if one row were logged per second. Speeds
    // derived from it are then only as good as that assumption.
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<double>(i);
    return t;
}

// Haversine distance in metres between two points in degrees. A coordinate that is not finite
// gives NaN, which callers have to test for.
double GpsChecks::_gps_distance_m(double lat1, double lon1, double lat2, double lon2) {
    if (!finite(lat1) || !finite(lon1) || !finite(lat2) || !finite(lon2)) return NaN;
    const double phi1 = num::radians(lat1);
    const double phi2 = num::radians(lat2);
    const double dphi = num::radians(lat2 - lat1);
    const double dlam = num::radians(lon2 - lon1);
    const double s1 = std::sin(dphi / 2.0);
    const double s2 = std::sin(dlam / 2.0);
    const double a = s1 * s1 + std::cos(phi1) * std::cos(phi2) * s2 * s2;
    // Rounding can push a slightly above 1 for nearly opposite points; the clamp keeps the square
    // root from turning into NaN.
    const double c = 2.0 * std::atan2(std::sqrt(a), std::sqrt(std::max(1.0 - a, 0.0)));
    return GPS_EARTH_RADIUS_M * c;
}

num::Mask GpsChecks::_stable_gps_fix_mask(const num::Mask& valid, std::size_t activate_hits, std::size_t activate_window,
                                          std::size_t keep_hits, std::size_t keep_window) {
    const std::size_t n = valid.size();
    // prefix[i] holds the number of valid rows before row i, so the hits of any window are one
    // subtraction, whatever its length.
    std::vector<std::size_t> prefix(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + (valid[i] ? 1 : 0);
    // The window looks forward from row i and is cut off at the end of the table, while the
    // required hits stay the same. A fix that is on therefore ends once fewer than keep_hits rows
    // remain.
    const auto hits = [&](std::size_t i, std::size_t window) { return prefix[std::min(n, i + window)] - prefix[i]; };
    num::Mask out(n, false);
    bool on = false;
    // Switching on and staying on use separate thresholds, so brief dropouts need not end a fix. A
    // row can be on although it is itself invalid, which is why the caller combines this mask with
    // its input.
    for (std::size_t i = 0; i < n; ++i) {
        if (!on) {
            on = hits(i, activate_window) >= activate_hits;
        } else {
            on = hits(i, keep_window) >= keep_hits;
        }
        out[i] = on;
    }
    return out;
}

GpsJumpResult GpsChecks::_reject_gps_jump_outliers(const Table& table, std::span<const double> lat,
                                                   std::span<const double> lon, const num::Mask& valid_in) const {
    const std::size_t n = valid_in.size();
    GpsJumpResult result;
    result.valid = valid_in;
    num::Mask& valid = result.valid;
    std::int64_t rejected = 0;
    const std::size_t valid_count = count_true(valid);
    result.counters["jump_rejected_rows"] = 0;
    result.counters["accepted_rows"] = valid_count;
    if (valid_count < 2) return result;

    const std::vector<double> t = _gps_time_seconds(table);
    std::vector<double> speed = _first_numeric_series(table, params_.speed_reference_columns);
    // Rows beyond the end of a series read as NaN, so they are handled like missing values.
    const auto coord = [&](std::span<const double> s, std::size_t i) { return i < s.size() ? s[i] : NaN; };
    const auto time_at = [&](std::size_t i) { return i < t.size() ? t[i] : NaN; };
    const auto speed_at = [&](std::size_t i) { return i < speed.size() ? speed[i] : NaN; };

    // The last accepted fix, the anchor against which the next valid row is judged.
    std::optional<std::size_t> p;
    std::vector<std::size_t> segment;  // accepted fixes since the last anchoring
    std::vector<std::size_t> run;      // rejected fixes since the last acceptance
    std::size_t window_start = 0;      // start of the shortest trailing window long enough to judge
    std::size_t checked_at = 0;        // run size at the last agreement check

    // Judges the step between two fixes by distance in metres, implied speed in km/h and logged
    // speed. A step of 30 m in 1 s is 108 km/h: rejected at a logged speed of 0, accepted at 50.
    const auto rejects = [&](std::size_t from, std::size_t row) {
        const double d = _gps_distance_m(coord(lat, from), coord(lon, from), coord(lat, row), coord(lon, row));
        const double dt = time_at(row) - time_at(from);
        // A repeated or backward time gives no usable speed, so the row is rejected.
        if (!finite(dt) || dt <= 0.0) return true;
        if (!finite(d)) return true;
        const double v = d / dt * 3.6;
        double ref = 0.0;
        bool any = false;
        // The larger of the two logged speeds is the reference, so braking or accelerating between
        // them does not make the step look too fast. Without any speed it is 0, which applies the
        // strictest limits.
        for (double s : {speed_at(from), speed_at(row)}) {
            if (!finite(s)) continue;
            ref = any ? std::max(ref, s) : s;
            any = true;
        }
        if (!any) ref = 0.0;
        if (ref <= 5.0 && d > 20.0 && v > 60.0) return true;
        // The limit follows the logged speed: at 250 km/h the step may imply up to 330 km/h.
        if (d > 60.0 && v > std::max(280.0, ref + 80.0)) return true;
        // Ignores elapsed time, so 200 m in 60 s at a logged 10 km/h is rejected although it
        // implies only 12 km/h. Re-anchoring below can bring such a track back.
        if (d > 150.0 && ref < 20.0) return true;
        return false;
    };

    // Whether the latest rejected fixes agree with each other well enough to become the anchor.
    const auto window_agrees = [&]() {
        const std::size_t size = run.size() - window_start;
        if (size < params_.reanchor_min_fixes) return false;
        // Written as a negated comparison so that NaN also means no agreement; the check of the
        // distance below does the same.
        if (!(time_at(run.back()) - time_at(run[window_start]) >= params_.reanchor_min_seconds)) return false;
        std::vector<double> lats, lons;
        lats.reserve(size);
        lons.reserve(size);
        for (std::size_t k = window_start; k < run.size(); ++k) {
            // Direct indexing relies on the main loop, which puts only rows with finite
            // coordinates, and thus inside the spans, into the run.
            lats.push_back(lat[run[k]]);
            lons.push_back(lon[run[k]]);
        }
        // The median centre is barely moved by a few stray fixes, but each fix must still lie
        // within the radius, so one stray blocks the window until it has dropped out.
        const double mid_lat = median_of(lats);
        const double mid_lon = median_of(lons);
        for (std::size_t k = 0; k < size; ++k) {
            const double d = _gps_distance_m(mid_lat, mid_lon, lats[k], lons[k]);
            if (!(d <= params_.reanchor_radius_m)) return false;
        }
        return true;
    };

    for (std::size_t i = 0; i < n; ++i) {
        if (!valid[i]) continue;
        if (!p) {
            // The first valid fix is accepted untested. If it is wrong, later good fixes are
            // rejected against it until they form a window that replaces it.
            p = i;
            segment.assign(1, i);
            continue;
        }
        if (!rejects(*p, i)) {
            p = i;
            segment.push_back(i);
            // An accepted fix confirms the old anchor, so the rejected fixes collected so far stay
            // rejected.
            run.clear();
            window_start = checked_at = 0;
            continue;
        }
        // Provisional: re-anchoring can set the row valid again.
        valid[i] = false;
        ++rejected;
        if (!finite(time_at(i)) || !finite(coord(lat, i)) || !finite(coord(lon, i))) {
            // A fix without a usable time or position breaks the run.
            run.clear();
            window_start = checked_at = 0;
            continue;
        }
        run.push_back(i);
        // Drops the oldest fix as long as the rest still meets both minimums. With minimums of,
        // say, 5 fixes and 4 s at one fix per second, a run of 8 keeps only its last 5.
        while (run.size() - (window_start + 1) >= params_.reanchor_min_fixes &&
               time_at(run.back()) - time_at(run[window_start + 1]) >= params_.reanchor_min_seconds) {
            ++window_start;
        }
        // Judging a long window on every row would cost its length each time; every eighth of it is
        // soon enough.
        const std::size_t window = run.size() - window_start;
        // A window of 40 fixes is judged again after 5 new ones; below 16 fixes, every new one
        // triggers a check.
        if (run.size() - checked_at < std::max<std::size_t>(1, window / 8)) continue;
        checked_at = run.size();
        if (!window_agrees()) continue;

        for (std::size_t k = window_start; k < run.size(); ++k) valid[run[k]] = true;
        // The window's rows were each counted as rejected when they came in, so the whole window
        // is taken off again. Older rows of the run remain rejected.
        rejected -= static_cast<std::int64_t>(window);
        // The larger group wins. An old segment of 3 fixes against a window of 5 is dropped,
        // changing the count by -5 + 3; a segment of equal or greater size is kept beside the new
        // one.
        if (segment.size() < window) {
            // The old anchor was an island (a cold-start fix far from the track): drop it.
            for (std::size_t row : segment) valid[row] = false;
            rejected += static_cast<std::int64_t>(segment.size());
        }
        segment.assign(run.begin() + static_cast<std::ptrdiff_t>(window_start), run.end());
        p = run.back();
        run.clear();
        window_start = checked_at = 0;
    }

    result.counters["jump_rejected_rows"] = rejected;
    // Accepted and rejected rows together always equal the valid rows passed in.
    result.counters["accepted_rows"] = count_true(valid);
    return result;
}

GpsSplitResult GpsChecks::_split_gps_column(const Table& table) const {
    GpsSplitResult result;
    // Starts as a copy of the input, so an early return delivers the table unchanged, along with
    // the counters reached up to that stage.
    result.table = table;
    ordered_json& counters = result.counters;
    // Presetting the keys fixes their order and makes them present even when a stage is never
    // reached.
    for (const char* key : {"parsed_rows", "base_valid_rows", "fix_rows", "valid_rows", "jump_rejected_rows"}) {
        counters[key] = 0;
    }
    const auto gps_index = table.find("GPS");
    if (!gps_index) return result;

    const std::size_t n = table.num_rows();
    const Column& gps = table.column(*gps_index);
    std::vector<double> lat(n, NaN), lon(n, NaN);
    num::Mask parsed(n, false);
    if (gps.is_text()) {
        for (std::size_t i = 0; i < n; ++i) {
            const auto cell = gps.text_at(i);
            double a = 0.0, b = 0.0;
            if (cell && split_gps_cell(*cell, a, b)) {
                lat[i] = a;
                lon[i] = b;
                parsed[i] = true;
            }
        }
    }
    const std::size_t parsed_rows = count_true(parsed);
    counters["parsed_rows"] = parsed_rows;
    if (parsed_rows < 2) return result;

    std::optional<std::vector<double>> sats;
    if (table.has_column("Sats")) sats = numbers_of(table, "Sats");
    num::Mask base(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (!parsed[i]) continue;
        // Both coordinates must be near zero to be discarded; a position on the equator or the
        // prime meridian alone is kept.
        const bool zero = std::fabs(lat[i]) < 1e-9 && std::fabs(lon[i]) < 1e-9;
        const bool in_range = lat[i] >= -90.0 && lat[i] <= 90.0 && lon[i] >= -180.0 && lon[i] <= 180.0;
        // Without a "Sats" column the test is waived, but an unreadable count in an existing
        // column is NaN and fails it.
        const bool enough_sats = !sats || (*sats)[i] >= 4.0;
        base[i] = !zero && in_range && enough_sats;
    }
    const std::size_t base_rows = count_true(base);
    counters["base_valid_rows"] = base_rows;
    if (base_rows < 2) return result;

    const num::Mask fix = _stable_gps_fix_mask(base);
    const std::size_t fix_rows = count_true(fix);
    counters["fix_rows"] = fix_rows;
    if (fix_rows < 2) return result;

    num::Mask valid(n, false);
    // The fix mask can cover rows that failed the plausibility test, so both conditions are
    // needed.
    for (std::size_t i = 0; i < n; ++i) valid[i] = base[i] && fix[i];
    GpsJumpResult jump = _reject_gps_jump_outliers(table, lat, lon, valid);
    const std::size_t valid_rows = count_true(jump.valid);
    counters["jump_rejected_rows"] = jump.counters["jump_rejected_rows"];
    counters["valid_rows"] = valid_rows;
    if (valid_rows < 2) return result;

    std::vector<std::int64_t> fix_values(n), valid_values(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Rejected positions are blanked, so the coordinate columns agree with the validity
        // column.
        if (!jump.valid[i]) lat[i] = lon[i] = NaN;
        fix_values[i] = fix[i] ? 1 : 0;
        valid_values[i] = jump.valid[i] ? 1 : 0;
    }
    Table& out = result.table;
    std::size_t position = *gps_index + 1;
    // Existing columns are replaced where they stand; new ones go directly behind "GPS" in calling
    // order. With "GPS" at index 3 and none present, they land at 4 to 7.
    const auto place = [&](const std::string& name, Column column) {
        if (out.has_column(name)) {
            out.set(name, std::move(column));
        } else {
            out.insert(position, name, std::move(column));
            ++position;
        }
    };
    place("GPS_Lat", Column::floats(std::move(lat)));
    place("GPS_Lon", Column::floats(std::move(lon)));
    place("GPS_Fix", Column::ints(std::move(fix_values)));
    place(std::string(GPS_VALID), Column::ints(std::move(valid_values)));
    result.gps_flags = {{"GPS_Lat", std::string("decimal")}, {"GPS_Lon", std::string("decimal")}};
    return result;
}

double GpsChecks::_track_distance_from_valid_gps(const Table& table) const {
    if (!table.has_column("GPS_Lat") || !table.has_column("GPS_Lon")) return 0.0;
    const std::vector<double> lat = numbers_of(table, "GPS_Lat");
    const std::vector<double> lon = numbers_of(table, "GPS_Lon");
    const std::size_t n = table.num_rows();
    num::Mask counted(n, false);
    // The validity column takes precedence. Without it, the parameters decide whether rows with
    // both coordinates count; otherwise the mask stays empty and the distance is 0.
    if (table.has_column(GPS_VALID)) {
        counted = valid_gps_rows(table);
    } else if (params_.track_without_valid_uses_coordinates) {
        for (std::size_t i = 0; i < n; ++i) counted[i] = !std::isnan(lat[i]) && !std::isnan(lon[i]);
    }
    if (count_true(counted) < 2) return 0.0;
    const std::vector<double> t = _gps_time_seconds(table);
    double total = 0.0;
    std::optional<std::size_t> p;
    for (std::size_t i = 0; i < n; ++i) {
        if (!counted[i]) continue;
        if (p) {
            const double dt = t[i] - t[*p];
            // A gap of more than 10 s adds nothing, since the path flown in between is unknown.
            if (finite(dt) && dt > 0.0 && dt <= 10.0) {
                const double d = _gps_distance_m(lat[*p], lon[*p], lat[i], lon[i]);
                if (finite(d) && d <= std::max(1200.0, 120.0 * dt)) total += d;
            }
        }
        // Moves on even when the step was not added, so the next step is measured from the newest
        // counted fix and not across the gap again.
        p = i;
    }
    return total;
}

std::vector<double> GpsChecks::_first_numeric_series(const Table& table, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        // The first name present decides, even if its column holds no numbers; later names are not
        // tried.
        if (const auto index = table.find(name)) return num::read_numbers(table.column(*index));
    }
    return std::vector<double>(table.num_rows(), NaN);
}

namespace {

Classification classify(const GpsChecks& checks, const Table& table) {
    const GpsCheckParams& params = checks.params();
    Classification c;
    c.valid_count = static_cast<std::int64_t>(count_true(valid_gps_rows(table)));

    const std::vector<double> speed = finite_only(GpsChecks::_first_numeric_series(table, params.summary_speed_columns));
    const std::vector<double> altitude =
        finite_only(GpsChecks::_first_numeric_series(table, params.summary_altitude_columns));
    const std::vector<double> heading =
        finite_only(GpsChecks::_first_numeric_series(table, params.summary_heading_columns));
    const std::vector<double> current =
        finite_only(GpsChecks::_first_numeric_series(table, params.summary_current_columns));

    const std::size_t speed_count = num::count_finite(speed);
    c.top_speed = num::max_finite(speed).value_or(0.0);
    // With fewer than five speeds a percentile says little, so the maximum stands in.
    const double speed_p95 = speed_count >= 5 ? num::quantile(speed, 0.95) : c.top_speed;

    const std::size_t altitude_count = num::count_finite(altitude);
    if (altitude_count >= 10) {
        // From ten values on, the range runs between the 5th and 95th percentile, so single
        // altitude spikes do not turn a parked model into a flight.
        c.altitude_range = num::quantile(altitude, 0.95) - num::quantile(altitude, 0.05);
    } else if (altitude_count > 0) {
        c.altitude_range = *num::max_finite(altitude) - *num::min_finite(altitude);
    }
    const double top_current = num::max_finite(current).value_or(0.0);
    c.track_m = checks._track_distance_from_valid_gps(table);
    c.heading_count = num::count_finite(heading);

    // With at least 20 valid fixes, one sign of flying is enough: a top speed of 20 km/h with 300
    // m of track is already "flight". With fewer, altitude, speed and current have to decide.
    if (c.valid_count >= 20) {
        if (c.top_speed >= 35.0 || speed_p95 >= 18.0 || c.track_m >= 250.0 || c.altitude_range >= 15.0) {
            c.motion_class = "flight";
        } else if (c.top_speed >= 3.0 || c.track_m >= 20.0) {
            c.motion_class = "ground";
        } else {
            c.motion_class = "stationary";
        }
    } else if (c.altitude_range >= 15.0 && (c.top_speed >= 10.0 || top_current >= 1.0)) {
        c.motion_class = "airborne_no_gps";
    } else if (top_current >= 1.0 || c.top_speed >= 1.0) {
        c.motion_class = "ground_test";
    } else {
        c.motion_class = "static";
    }

    if (c.valid_count >= 20) {
        c.replay_class = (c.motion_class == "flight" || c.motion_class == "airborne_no_gps") ? "flight" : "map";
    } else {
        // Without enough fixes, a track can still be rebuilt from speed and heading, given 20
        // usable values of each. They are counted separately and need not share rows.
        std::size_t moving = 0;
        for (double s : speed) {
            if (!finite(s)) continue;
            if (!params.course_speed_min_kmh || std::fabs(s) > *params.course_speed_min_kmh) ++moving;
        }
        c.replay_class = (moving >= 20 && c.heading_count >= 20) ? "course_speed" : "none";
    }
    c.player_ready = c.replay_class != "none";
    return c;
}

// The number of non-blank cells of a column.
std::size_t non_blank_cells(const Column& column) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < column.size(); ++i) {
        if (column.is_missing(i)) continue;
        if (column.is_text()) {
            // Text of nothing but white space counts as blank; in other column kinds, a cell that
            // is not missing counts.
            if (!trim_view(*column.text_at(i)).empty()) ++count;
        } else {
            ++count;
        }
    }
    return count;
}

}  // namespace

ordered_json GpsChecks::_analyze_edge_tx_dataset(const Table& table) const {
    const Classification c = classify(*this, table);
    const std::string& k = params_.summary_prefix;

    double valid_seconds = 0.0;
    if (c.valid_count >= 2) {
        const num::Mask valid = valid_gps_rows(table);
        const std::vector<double> t = _gps_time_seconds(table);
        std::vector<double> at_valid;
        for (std::size_t i = 0; i < valid.size(); ++i) {
            if (valid[i] && finite(t[i])) at_valid.push_back(t[i]);
        }
        // Spans the first to the last valid fix, including any invalid stretch between them. A
        // time base that runs backwards gives 0 instead of a negative duration.
        if (at_valid.size() >= 2) valid_seconds = std::max(at_valid.back() - at_valid.front(), 0.0);
    }
    std::size_t flight_modes = 0;
    // "FM" is consulted only when "Flight mode" is missing or blank. The result is the number of
    // filled cells, not of different modes.
    for (std::string_view name : {"Flight mode", "FM"}) {
        if (const auto index = table.find(name)) {
            flight_modes = non_blank_cells(table.column(*index));
            if (flight_modes != 0) break;
        }
    }
    // The raw "GPS" column is enough here, even if none of its cells could be read.
    const bool has_gps = c.valid_count >= 2 || table.has_column("GPS") ||
                         (table.has_column("GPS_Lat") && table.has_column("GPS_Lon"));

    ordered_json out = ordered_json::object();
    out[k + "has_link"] = has_any(table, {"1RSS(dB)", "2RSS(dB)", "RQly(%)", "RSSI 1 (dB)", "RSSI 2 (dB)"});
    out[k + "has_power"] =
        has_any(table, {"RxBt(V)", "Curr(A)", "Capa(mAh)", "Bat%(%)", "Receiver voltage (V)", "Current (A)"});
    out[k + "has_attitude"] =
        has_any(table, {"Pitch(deg)", "Roll(deg)", "Yaw(deg)", "Ptch(rad)", "Roll(rad)", "Yaw(rad)"});
    out[k + "has_gps"] = has_gps;
    out[k + "motion_class"] = c.motion_class;
    out[k + "replay_class"] = c.replay_class;
    out[k + "gps_valid_count"] = c.valid_count;
    out[k + "gps_valid_seconds"] = round1(valid_seconds);
    out[k + "track_distance_m"] = round1(c.track_m);
    out[k + "speed_max_kmh"] = round1(c.top_speed);
    out[k + "altitude_range_m"] = round1(std::max(c.altitude_range, 0.0));
    out[k + "heading_valid_count"] = c.heading_count;
    out[k + "flight_mode_count"] = flight_modes;
    out[k + "player_ready"] = c.player_ready;
    return out;
}

ordered_json GpsChecks::_analyze_hott_dataset(const Table& table, const std::set<std::string>& groups) const {
    const Classification c = classify(*this, table);
    const std::string& k = params_.summary_prefix;
    const auto& names = table.column_names();

    ordered_json out = ordered_json::object();
    out[k + "has_receiver"] = has_any(table, {"RXSQ(%)", "VoltageRx(V)", "Rx(dBm)"});
    // Unlike the EdgeTX summary, a raw "GPS" column does not count; the group name "gps" or both
    // coordinate columns do.
    out[k + "has_gps"] = c.valid_count >= 2 || (table.has_column("GPS_Lat") && table.has_column("GPS_Lon")) ||
                         groups.contains("gps");
    out[k + "has_vario"] = has_any(table, {"Vario_Altitude(m)", "Vario(m/s)"});
    out[k + "has_gam"] = has_prefix_column(table, "GAM_") || groups.contains("gam");
    out[k + "has_eam"] = has_prefix_column(table, "EAM_") || groups.contains("eam");
    out[k + "has_esc"] = has_prefix_column(table, "ESC_") || groups.contains("esc");
    out[k + "has_channel"] = std::any_of(names.begin(), names.end(), [](const std::string& n) { return is_channel_name(n); });
    out[k + "motion_class"] = c.motion_class;
    out[k + "replay_class"] = c.replay_class;
    out[k + "gps_valid_count"] = c.valid_count;
    out[k + "track_distance_m"] = round1(c.track_m);
    out[k + "speed_max_kmh"] = round1(c.top_speed);
    out[k + "altitude_range_m"] = round1(std::max(c.altitude_range, 0.0));
    out[k + "player_ready"] = c.player_ready;
    return out;
}

}  // namespace zorvik
