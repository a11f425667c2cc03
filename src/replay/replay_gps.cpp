/*
 * Picks the latitude and longitude columns of a loaded log and turns their raw numbers into
 * decimal degrees, then into local metres. The pair choice tries the PowerBox recovery first,
 * which decodes a sample of the column pairings it considers, and falls back to scoring column
 * names. Decoding needs a mode, which is detected from both raw columns together before either one
 * is converted; the recovery runs through this same detection and conversion. A pair that is not
 * found comes back empty and a value that cannot be decoded comes back as NaN. The projection
 * works on columns that are already in degrees.
 */
#include "replay/replay_gps.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <utility>

#include <utf8proc.h>

#include "core/pynum.hpp"
#include "core/text.hpp"

namespace zorvik {

namespace {

using num::NaN;

// --- names and families ------------------------------------------------------------------------

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }


// Compares whole words, so "gps" is not found in a key word like "gpsx", whereas contains() would
// find it there.
bool has_word(std::string_view key, std::string_view word) {
    for (const auto w : replay_key_words(key))
        if (w == word) return true;
    return false;
}

bool is_digits(std::string_view s) {
    // The empty text needs its own test because all_of is true for an empty range.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Two all-digit words next to each other ("pb 040 08 5").
bool has_two_number_words(std::string_view key) {
    const auto words = replay_key_words(key);
    // Starting at 1 lets an empty or one-word key skip the loop. "pb 040 08 5" matches at i = 2,
    // where "040" and "08" are neighbours.
    for (std::size_t i = 1; i < words.size(); ++i)
        if (is_digits(words[i - 1]) && is_digits(words[i])) return true;
    return false;
}

// Two or more all-digit words and nothing else: the tail of an undefined channel ("08 5").
bool is_number_words(std::string_view key) {
    const auto words = replay_key_words(key);
    // The size test keeps out an empty key, for which all_of would be true, and a single number
    // such as "5".
    return words.size() >= 2 && std::all_of(words.begin(), words.end(), is_digits);
}

// The text before the first "|", trimmed (the whole name when it has none).
std::string raw_family(std::string_view name) { return trim(name.substr(0, name.find('|'))); }

// The text after the first "|", trimmed, or the whole name without "|".
std::string channel_tail(std::string_view name) {
    const std::size_t bar = name.find('|');
    // Splits at the first bar, so further bars stay in the tail.
    return bar == std::string_view::npos ? std::string(name) : trim(name.substr(bar + 1));
}

// The sensor name the import gave the family, trimmed; none when the map has no (non-blank) entry.
std::optional<std::string> family_alias(const ImportMeta& meta, const std::string& family) {
    if (!meta.powerbox_sensor_aliases) return std::nullopt;
    for (const auto& [prefix, alias] : *meta.powerbox_sensor_aliases) {
        // The comparison is exact, letter case included, and the first entry with this prefix
        // decides: if its alias is blank, later entries are not tried.
        if (prefix != family) continue;
        std::string trimmed = trim(alias);
        if (trimmed.empty()) return std::nullopt;
        return trimmed;
    }
    return std::nullopt;
}

// Family as the name pairs compare it: aliased, trimmed, lower-cased.
std::string pair_family(std::string_view name, const ImportMeta& meta) {
    const std::string raw = raw_family(name);
    // A family known through its alias and one written out under that same name compare equal
    // here, so their columns can still count as one sensor.
    return to_lower(family_alias(meta, raw).value_or(raw));
}

// Family as the recovery ranks it: the alias when it names the family differently, else the
// sensor names the two GPS-carrying PowerBox ids stand for, else the raw family.
std::string recovery_family(std::string_view name, const ImportMeta& meta) {
    const std::string raw = raw_family(name);
    // An alias that just repeats the raw family says nothing new and falls through to the fixed
    // names: "PB 040" aliased as "PB 040" still becomes "GPS III".
    if (auto alias = family_alias(meta, raw); alias && *alias != raw) return *alias;
    const std::string key = _normalize_replay_key(raw);
    if (key == "pb 040") return "GPS III";
    if (key == "pb 004") return "Core";
    return raw;
}

// Decides whether a character continues a word: letters and numbers of any script and the
// underscore do, while spaces and punctuation end it.
bool is_word_codepoint(char32_t cp) {
    if (cp < 0x80)
        return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_';
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
        case UTF8PROC_CATEGORY_LU: case UTF8PROC_CATEGORY_LL: case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM: case UTF8PROC_CATEGORY_LO: case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL: case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
    }
}

// The three digits of a family "PB <ddd>" (any letter case, white space between, a word end
// after the digits), or "".
std::string powerbox_sensor_id(std::string_view family) {
    const std::u32string s = to_u32(family);
    // "PB 040" with its six code points is the shortest match; testing the length first also
    // covers the reads of s[0] and s[1] below.
    if (s.size() < 6) return {};
    if ((s[0] != U'P' && s[0] != U'p') || (s[1] != U'B' && s[1] != U'b')) return {};
    std::size_t i = 2;
    while (i < s.size() && is_space_codepoint(s[i])) ++i;
    // i == 2 means there was no white space, so "PB040" gives "". The second test makes sure that
    // three more characters exist before they are read.
    if (i == 2 || i + 3 > s.size()) return {};
    std::string id;
    for (std::size_t k = i; k < i + 3; ++k) {
        if (s[k] < U'0' || s[k] > U'9') return {};
        id.push_back(static_cast<char>(s[k]));
    }
    // A fourth digit or a letter makes it another word: "PB 0401" gives "", "PB 040-2" gives
    // "040".
    if (i + 3 < s.size() && is_word_codepoint(s[i + 3])) return {};
    return id;
}

// Family words of the sensors whose "08/5" channel is known to carry a coordinate.
std::vector<std::string_view> expected_family_tokens(std::string_view sensor_id) {
    // The tokens are searched as substrings of the normalised family. An empty list means that
    // nothing is known about the sensor, which the pairing below takes as no restriction. The
    // views point at string literals, so they stay valid after the return.
    if (sensor_id == "040") return {"gps iii", "gps"};
    if (sensor_id == "004") return {"core"};
    return {};
}

bool contains_any(std::string_view s, const std::vector<std::string_view>& parts) {
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return contains(s, p); });
}

// The order of the tests matters: "gps iii" also contains the word "gps" and would drop from 520
// to 360 if that test came first. Callers add these points to the plausibility score, so they rank
// pairs that already decode well and do not admit a pair by themselves.
int family_priority(std::string_view family_key) {
    if (contains(family_key, "gps iii")) return 520;
    if (family_key == "gps" || has_word(family_key, "gps")) return 360;
    if (family_key == "core") return 180;
    return 0;
}

int channel_priority(std::string_view name_key) {
    // The two bonuses add up: "pb 040 08 5" gets 220 + 60 = 280, while "pb 040 12 3" gets 60.
    int p = 0;
    if (contains(name_key, "08 5")) p += 220;
    if (has_two_number_words(name_key)) p += 60;
    return p;
}

// --- numbers -------------------------------------------------------------------------------------

// Python's float floor division for a positive divisor.
double py_floordiv(double x, double divisor) {
    // Taking the remainder off first leaves a multiple of the divisor: for 5231.5 and 100 the
    // remainder is 31.5 and the quotient 52.
    const double mod = std::fmod(x, divisor);
    double div = (x - mod) / divisor;
    // fmod keeps the sign of x, so a negative x has so far been rounded towards zero and needs one
    // step down: -1 by 100 gives remainder -1, quotient 0, result -1.
    if (mod != 0.0 && mod < 0.0) div -= 1.0;
    if (div == 0.0) return std::copysign(0.0, x / divisor);
    double floordiv = std::floor(div);
    // The division can land a hair below the whole number it stands for, and floor would then be
    // one too low; a gap of more than 0.5 reveals this case.
    if (div - floordiv > 0.5) floordiv += 1.0;
    return floordiv;
}

// Gives the typical size of a column, by which scales are chosen. Signs are dropped so that
// positions on both sides of a zero line do not cancel out, and non-finite values are skipped.
// With `non_zero_only`, the zero rows of a receiver without a fix cannot pull the median down.
double median_of_abs(std::span<const double> values, bool non_zero_only = false) {
    num::Series a;
    a.reserve(values.size());
    for (const double v : values) {
        if (!std::isfinite(v)) continue;
        const double m = std::fabs(v);
        if (non_zero_only && m == 0.0) continue;
        a.push_back(m);
    }
    return num::median(a);
}

// A NaN fails both comparisons and therefore counts as outside.
bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

double range_limit(bool is_latitude) { return is_latitude ? 90.0 : 180.0; }

// The window in which a decoded median has to lie for the values to count as positions.
bool plausible_median(double median, bool is_latitude) {
    // Works on medians of absolute values, so the hemisphere plays no part. The same window admits
    // pairs in the recovery and selects the divisor of scaled degrees.
    return is_latitude ? within(median, 20.0, 70.0) : within(median, 0.5, 40.0);
}

bool both_zero(double a, double b) {
    // A missing value counts as zero: (0, NaN) is a zero fix, (0, 11.5) is not.
    const auto zero = [](double v) { return std::isnan(v) || std::fabs(v) < 1e-12; };
    return zero(a) && zero(b);
}

// a / divisor with the value's sign (turned once more by the flag); NaN beyond the limit.
void divide_into(std::span<const double> values, double divisor, double limit, double flag_sign,
                 num::Series& out) {
    // `out` must be as long as `values` and already filled with NaN, since NaN inputs are skipped
    // without a write. With divisor 60,000 and flag sign -1, the value -660,000 becomes 11,
    // because the two minus signs cancel.
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        if (std::isnan(v)) continue;
        const double d = std::fabs(v) / divisor;
        out[i] = d > limit ? NaN : std::copysign(d, v) * flag_sign;
    }
}

}  // namespace

// --- flags ---------------------------------------------------------------------------------------

std::optional<std::int64_t> gps_flag_bits(const GpsFlag& flag) {
    if (const auto* n = std::get_if<std::int64_t>(&flag)) return *n;
    std::string_view text = trim_view(std::get<std::string>(flag));
    // from_chars does not accept a leading plus sign, so it is taken off first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be one integer that fits 64 bits. "2.0" and an empty text give no bits
    // instead of a partial number.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// No entry and an entry of 0 are different answers: the name scoring asks whether a flag exists,
// whatever its value.
std::optional<GpsFlag> replay_gps_flag(const ImportMeta& meta, std::string_view column) {
    if (!meta.gps_flags) return std::nullopt;
    for (const auto& [name, flag] : *meta.gps_flags)
        if (name == column) return flag;
    return std::nullopt;
}

// Tests a single bit, so 2 and 3 turn the sign while 0 and 1 do not. A missing or unreadable flag
// leaves the sign as it is.
bool gps_flag_turns_sign(const std::optional<GpsFlag>& flag) {
    if (!flag) return false;
    const auto bits = gps_flag_bits(*flag);
    return bits && (*bits & 2) != 0;
}

// --- pair choice ---------------------------------------------------------------------------------

std::vector<GpsNamePairScore> score_replay_gps_name_pairs(const ColumnIndex& df, const ImportMeta& meta) {
    std::vector<std::size_t> lats, lons;
    for (std::size_t i = 0; i < df.size(); ++i) {
        // The name test first: the numeric test reads a whole text column.
        const bool lat = _is_replay_latitude_key(df.name(i));
        // A name that passes both tests counts as latitude, so no column can be paired with
        // itself.
        const bool lon = !lat && _is_replay_longitude_key(df.name(i));
        if ((!lat && !lon) || !df.numeric_full(i)) continue;
        (lat ? lats : lons).push_back(i);
    }
    // Asks for the presence of a flag entry, not for its value.
    const auto flagged = [&](std::size_t i) { return replay_gps_flag(meta, df.name(i)).has_value(); };
    std::vector<GpsNamePairScore> pairs;
    for (const std::size_t la : lats) {
        const std::string lat_family = pair_family(df.name(la), meta);
        const std::string& lat_key = df.key(la);
        for (const std::size_t lo : lons) {
            const std::string lon_family = pair_family(df.name(lo), meta);
            const std::string& lon_key = df.key(lo);
            const bool same_family = !lat_family.empty() && lat_family == lon_family;
            // The points add up. Two flagged columns of one family whose keys both contain "gps
            // iii" get 100 for the family, 440 for the flags, 520 for "gps iii", 80 for the word
            // "gps" and 300 for being flagged together: 1440.
            GpsNamePairScore p{df.name(la), df.name(lo)};
            p.both_flagged = flagged(la) && flagged(lo);
            p.liva = contains(lat_key, "liva") || contains(lon_key, "liva");
            if (same_family) p.score += 100;
            if (flagged(la)) p.score += 220;
            if (flagged(lo)) p.score += 220;
            if (contains(lat_key, "gps iii")) p.score += 260;
            if (contains(lon_key, "gps iii")) p.score += 260;
            if (has_word(lat_key, "gps")) p.score += 40;
            if (has_word(lon_key, "gps")) p.score += 40;
            if (contains(lat_key, "liva")) p.score -= 120;
            if (contains(lon_key, "liva")) p.score -= 120;
            if (p.both_flagged && lat_family == lon_family) p.score += 300;
            pairs.push_back(std::move(p));
        }
    }
    return pairs;
}

GpsColumnPair _find_preferred_replay_gps_columns(const ColumnIndex& df, const ImportMeta& meta) {
    // A recovered pair wins over every name score, even that of a flagged pair, because it rests
    // on decoded values and not on names.
    if (auto recovered = _find_powerbox_shifted_gps_pair(df, meta); recovered.found()) return recovered;
    const auto pairs = score_replay_gps_name_pairs(df, meta);
    // The strict comparison keeps the first of equal scores, and the pairs are in table order,
    // latitude before longitude. The pointer refers into `pairs`, which must not change while it
    // is in use.
    const auto best_of = [&](auto&& admitted) -> const GpsNamePairScore* {
        const GpsNamePairScore* best = nullptr;
        for (const auto& p : pairs)
            if (admitted(p) && (!best || p.score > best->score)) best = &p;
        return best;
    };
    // Three rounds, each tried only when the one before found nothing: pairs with both flags, then
    // pairs without "liva", then any pair. A flagged pair therefore wins even if an unflagged one
    // has the higher score.
    const GpsNamePairScore* best = best_of([](const GpsNamePairScore& p) { return p.both_flagged; });
    if (!best) best = best_of([](const GpsNamePairScore& p) { return !p.liva; });
    if (!best) best = best_of([](const GpsNamePairScore&) { return true; });
    if (!best) return {};
    return {best->lat, best->lon};
}

// --- PowerBox recovery ---------------------------------------------------------------------------

int powerbox_gps_plausibility(const ColumnIndex& df, std::size_t lat, std::size_t lon) {
    // Decodes a sample of the two columns in the given roles and rates the result. A rejected pair
    // gives -1, but the penalties at the end can also push a score below zero, so callers compare
    // with a threshold and not with -1.
    const auto& a = df.numbers(lat);
    const auto& b = df.numbers(lon);
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < a.size() && r < b.size(); ++r)
        if (!std::isnan(a[r]) && !std::isnan(b[r])) rows.push_back(r);
    if (rows.size() < 20) return -1;
    constexpr std::size_t kSample = 1200;
    num::Series raw_a, raw_b;
    // A whole-number stride spreads the sample over long logs: 6,000 usable rows give a step of 5
    // and 1,200 samples. Up to 1,200 rows, each one is taken.
    const std::size_t step = rows.size() > kSample ? rows.size() / kSample : 1;
    for (std::size_t k = 0; k < rows.size() && raw_a.size() < kSample; k += step) {
        raw_a.push_back(a[rows[k]]);
        raw_b.push_back(b[rows[k]]);
    }

    // The mode is detected for these roles, so swapping the columns can lead to another mode and
    // to other decoded values.
    const std::string mode = _detect_gps_mode(raw_a, raw_b);
    // No flag is passed: turning the sign of a whole column changes neither its absolute median
    // nor its spread, which the score is built on.
    num::Series dec_a = _convert_gps_series_to_decimal_fast(raw_a, true, std::nullopt, mode);
    num::Series dec_b = _convert_gps_series_to_decimal_fast(raw_b, false, std::nullopt, mode);

    // Rows with both decoded values, raw zero fixes left out.
    num::Series ok_raw_a, ok_raw_b, ok_a, ok_b;
    for (std::size_t i = 0; i < raw_a.size(); ++i) {
        // Zero rows would decode to a valid 0° and pull the medians out of the plausible window.
        if (both_zero(raw_a[i], raw_b[i])) continue;
        if (!std::isfinite(dec_a[i]) || !std::isfinite(dec_b[i])) continue;
        ok_raw_a.push_back(raw_a[i]);
        ok_raw_b.push_back(raw_b[i]);
        ok_a.push_back(dec_a[i]);
        ok_b.push_back(dec_b[i]);
    }
    const std::size_t n = ok_a.size();
    // The row minimum is tested again because zero fixes and undecodable rows are gone by now. A
    // column that holds one constant value is refused as well.
    if (n < 20 || num::count_distinct_finite_up_to(ok_a, 2) <= 1 || num::count_distinct_finite_up_to(ok_b, 2) <= 1)
        return -1;
    const double lat_median = median_of_abs(ok_a);
    const double lon_median = median_of_abs(ok_b);
    if (!plausible_median(lat_median, true) || !plausible_median(lon_median, false)) return -1;

    // A full sample of 1,200 rows near 48° and 11° that moves on both axes reaches the maximum:
    // 1200 + 260 + 160 + 120 + 120 = 1860. The smallest score before penalties is 20 + 260 = 280.
    int score = static_cast<int>(std::min<std::size_t>(n, kSample)) + 260;
    if (lat_median > lon_median) score += 160;
    if (*num::max_finite(ok_a) - *num::min_finite(ok_a) > 0.00005) score += 120;
    if (*num::max_finite(ok_b) - *num::min_finite(ok_b) > 0.00005) score += 120;

    // A duplicated channel (the same values under both names) is no position pair.
    const auto penalty = [n](std::size_t equal) {
        // With 1,000 rows, 981 equal ones cost 1200, 751 cost 500 and 750 cost nothing.
        const double share = static_cast<double>(equal) / static_cast<double>(n);
        return share > 0.98 ? 1200 : share > 0.75 ? 500 : 0;
    };
    // Raw and decoded values are counted separately because the two roles can decode the same raw
    // number differently. A full duplicate in both counts loses 2400, more than the 1860 a pair
    // can reach, and so always ends below zero.
    std::size_t raw_equal = 0, decoded_equal = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (ok_raw_a[i] == ok_raw_b[i]) ++raw_equal;
        if (std::fabs(ok_a[i] - ok_b[i]) <= 1e-9) ++decoded_equal;
    }
    score -= penalty(raw_equal);
    score -= penalty(decoded_equal);
    return score;
}

namespace {

// What the recovery knows about one numeric column, worked out once before the pairing loops.
// `key` points into the ColumnIndex, so a record must not outlive it.
struct RecoveryColumn {
    std::size_t index = 0;
    const std::string* key = nullptr;  // normalised column name
    std::string family_key;            // normalised recovery family
    std::string raw_family_key;        // normalised raw family
    std::string sensor_id;             // "040", "004", ... or ""
    bool lat_like = false;
    bool lon_like = false;
};

// `lat` and `lon` are the column indexes in the roles the pair is read in; a column named as a
// longitude may well stand in `lat`.
struct Candidate {
    int score = 0;
    std::size_t lat = 0;
    std::size_t lon = 0;
};

// The first of the highest candidates.
const Candidate* best_candidate(const std::vector<Candidate>& candidates) {
    const Candidate* best = nullptr;
    for (const auto& c : candidates)
        if (!best || c.score > best->score) best = &c;
    return best;
}

// Remembers the plausibility of each pair for one recovery run, since the stages ask for the same
// pairs again and each answer means decoding up to 1,200 rows. It keeps a reference to the index
// and must not outlive it.
class PlausibilityMemo {
public:
    explicit PlausibilityMemo(const ColumnIndex& df) : df_(df) {}
    int operator()(std::size_t lat, std::size_t lon) {
        // The key is ordered: (a, b) and (b, a) are separate entries because the roles change the
        // decoding and the limits. The placeholder 0 is overwritten at once for a new entry.
        const auto [it, inserted] = memo_.try_emplace({lat, lon}, 0);
        if (inserted) it->second = powerbox_gps_plausibility(df_, lat, lon);
        return it->second;
    }

private:
    const ColumnIndex& df_;
    std::map<std::pair<std::size_t, std::size_t>, int> memo_;
};

}  // namespace

GpsColumnPair _find_powerbox_shifted_gps_pair(const ColumnIndex& df, const ImportMeta& meta) {
    // Restricted to imports whose format name contains "power" in any letter case; other logs go
    // straight to the name scoring.
    if (df.table().empty() || !contains(to_upper(meta.format), "POWER")) return {};

    std::vector<RecoveryColumn> lat_like, lon_like, generic;
    for (std::size_t i = 0; i < df.size(); ++i) {
        if (!df.numeric_full(i)) continue;
        const std::string& name = df.name(i);
        RecoveryColumn c;
        c.index = i;
        c.key = &df.key(i);
        c.family_key = _normalize_replay_key(recovery_family(name, meta));
        const std::string raw = raw_family(name);
        c.raw_family_key = _normalize_replay_key(raw);
        c.sensor_id = powerbox_sensor_id(raw);
        c.lat_like = _is_replay_latitude_key(name);
        c.lon_like = _is_replay_longitude_key(name);
        if (c.lat_like) lat_like.push_back(c);
        if (c.lon_like) lon_like.push_back(c);
        // Columns without a coordinate name qualify when their channel part is nothing but
        // numbers, as in "08/5". They can be moved because the two lists above hold copies and
        // never get a column that reaches this branch.
        if (!c.lat_like && !c.lon_like && is_number_words(_normalize_replay_key(channel_tail(name))))
            generic.push_back(std::move(c));
    }
    PlausibilityMemo plausibility(df);
    const auto to_pair = [&](std::size_t lat, std::size_t lon) -> GpsColumnPair {
        return {df.name(lat), df.name(lon)};
    };

    // Named channels, read straight and swapped (a swapped plausible reading ranks higher).
    std::vector<Candidate> named;
    for (const auto& l : lat_like) {
        for (const auto& g : lon_like) {
            if (l.family_key != g.family_key) continue;
            // Both families are equal at this point, so the bonus is twice the family priority,
            // 1040 for "gps iii". It is the same for both readings and ranks sensors against each
            // other.
            const int bonus = family_priority(l.family_key) + family_priority(g.family_key);
            if (const int p = plausibility(l.index, g.index); p > 0) named.push_back({p + bonus + 120, l.index, g.index});
            // The extra 120 over the straight reading does not always decide. When both orders are
            // plausible and otherwise equal, the larger latitude brings 160: columns named 38° and
            // 23° stay straight (280 against 240), columns named 23° and 38° are swapped (120
            // against 400).
            if (const int p = plausibility(g.index, l.index); p > 0) named.push_back({p + bonus + 240, g.index, l.index});
        }
    }
    // A pair without penalties has at least 280 + 120 = 400, so this limit only stops pairs that
    // lost points for equal values.
    if (const Candidate* best = best_candidate(named); best && best->score > 350) return to_pair(best->lat, best->lon);

    // The "08/5" channels of the GPS III and Core sensors hold the latitude, paired with a named
    // channel of the same sensor that holds the longitude.
    for (const std::string_view id : {std::string_view("040"), std::string_view("004")}) {
        const auto tokens = expected_family_tokens(id);
        std::vector<const RecoveryColumn*> channels;
        for (const auto& k : generic)
            if (k.sensor_id == id && contains(*k.key, "08 5")) channels.push_back(&k);
        // Highest priority first; the stable sort keeps table order among equals.
        std::stable_sort(channels.begin(), channels.end(), [](const RecoveryColumn* x, const RecoveryColumn* y) {
            return std::pair(channel_priority(*x->key), family_priority(x->family_key)) >
                   std::pair(channel_priority(*y->key), family_priority(y->family_key));
        });
        std::vector<const RecoveryColumn*> partners;
        for (const auto* list : {&lat_like, &lon_like})
            for (const auto& c : *list)
                if (contains_any(c.family_key, tokens)) partners.push_back(&c);
        const auto rank = [](const RecoveryColumn* c) {
            // Arrays compare from the left, so "gps iii" in the key outweighs "core", and a
            // longitude name comes before a latitude name.
            return std::array<bool, 4>{contains(*c->key, "gps iii"), contains(*c->key, "core"), c->lon_like,
                                       c->lat_like};
        };
        std::stable_sort(partners.begin(), partners.end(),
                         [&](const RecoveryColumn* x, const RecoveryColumn* y) { return rank(x) > rank(y); });
        // The first pair that reaches 350 is returned without looking for a better one, so the two
        // sort orders above decide the result. `k` is always read as the latitude.
        for (const auto* k : channels)
            for (const auto* partner : partners)
                if (plausibility(k->index, partner->index) >= 350) return to_pair(k->index, partner->index);
    }

    // Every undefined channel with every named channel, in both roles.
    std::vector<Candidate> scored;
    // `total` is tested as well because the deduction of 40 can take a small score below zero.
    const auto add = [&](int p, int total, std::size_t lat, std::size_t lon) {
        if (p < 0 || total < 0) return;
        scored.push_back({total, lat, lon});
    };
    for (const auto& k : generic) {
        const auto tokens = expected_family_tokens(k.sensor_id);
        // For a sensor with known families, partners from other families are skipped; other
        // sensors may pair with any named channel.
        const bool expected = !tokens.empty();
        const int own = family_priority(k.family_key) + channel_priority(*k.key);
        const bool shifted_channel = contains(*k.key, "08 5");
        // The column named as a latitude is tried as the longitude here. This is the shifted
        // layout: the latitude sits in the numbered channel and the longitude under the latitude's
        // name.
        for (const auto& l : lat_like) {
            if (expected && !contains_any(l.family_key, tokens)) continue;
            const int p = plausibility(k.index, l.index);
            if (p < 0) continue;
            int total = p + own;
            if (expected) total += 650;
            if (contains(l.family_key, "gps iii")) total += 280;
            if (contains(l.family_key, "core")) total += 140;
            // Large enough to settle the ranking for the known layout. Besides its plausibility,
            // such a pair gets 800 for family and channel, 650, 280 and 1200, together 2930; the
            // opposite role with a longitude-named partner gets 800 - 40 + 520 + 180 = 1460.
            if (k.raw_family_key == "pb 040" && contains(l.family_key, "gps iii") && shifted_channel) total += 1200;
            if (k.raw_family_key == "pb 004" && contains(l.family_key, "core") && shifted_channel) total += 900;
            add(p, total, k.index, l.index);
        }
        // The opposite shift: the column named as a longitude is read as the latitude and the
        // numbered channel as the longitude. The deduction of 40 and the smaller bonuses place it
        // behind the case above.
        for (const auto& g : lon_like) {
            if (expected && !contains_any(g.family_key, tokens)) continue;
            const int p = plausibility(g.index, k.index);
            if (p < 0) continue;
            int total = p + own - 40;
            if (expected) total += 520;
            if (contains(g.family_key, "gps iii")) total += 180;
            if (contains(g.family_key, "core")) total += 120;
            add(p, total, g.index, k.index);
        }
        // Reaches pairs of one family that the token test skipped, for example when an alias names
        // sensor 004 after a GPS. Pairs already scored above appear again with no more points than
        // before, which does not change the best one.
        if (contains(k.family_key, "gps") || contains(k.family_key, "core")) {
            for (const auto& l : lat_like) {
                if (l.family_key != k.family_key) continue;
                const int p = plausibility(k.index, l.index);
                add(p, p + own, k.index, l.index);
            }
            for (const auto& g : lon_like) {
                if (g.family_key != k.family_key) continue;
                const int p = plausibility(g.index, k.index);
                add(p, p + own - 40, g.index, k.index);
            }
        }
    }
    // No minimum applies in this last stage: any pair that was admitted can win.
    if (const Candidate* best = best_candidate(scored)) return to_pair(best->lat, best->lon);
    return {};
}

// --- decoding ------------------------------------------------------------------------------------

std::string _detect_gps_mode(std::span<const double> raw_lat, std::span<const double> raw_lon) {
    // The latitude is asked first and the longitude only decides when the latitude stays below
    // 1,000,000. Latitudes around 525,000,000 mean scaled degrees, around 3,150,000 total minutes
    // (52.5 x 60,000). NaN medians fail every test and end in the automatic mode.
    const double lat = median_of_abs(raw_lat);
    const double lon = median_of_abs(raw_lon);
    if (lat >= 10'000'000.0) return std::string(gps_mode::scaled_degrees);
    if (lat >= 1'000'000.0) return std::string(gps_mode::gps_total_minutes);
    if (lon >= 2'000'000.0) return std::string(gps_mode::scaled_degrees);
    return std::string(gps_mode::automatic);
}

num::Series _convert_gps_series_to_decimal_fast(std::span<const double> values, bool is_latitude,
                                                const std::optional<GpsFlag>& flag, std::string_view mode) {
    // Starts as NaN, so rows that are never written count as missing and the row numbers match the
    // input.
    num::Series out(values.size(), NaN);
    if (values.empty()) return out;
    const double limit = range_limit(is_latitude);
    const double flag_sign = gps_flag_turns_sign(flag) ? -1.0 : 1.0;

    if (mode == gps_mode::scaled_degrees) {
        double chosen = 10'000'000.0;
        // One divisor is chosen for the whole column, so neighbouring rows cannot end up on
        // different scales. Latitudes around 52,500,000 give 5.25 with the first divisor, outside
        // 20 to 70, and 52.5 with the second, which is taken. If none fits, the first divisor
        // stays: longitudes around 1,000,000,000 become 100°.
        for (const double divisor : {10'000'000.0, 1'000'000.0, 100'000.0}) {
            num::Series inside;
            for (const double v : values) {
                const double q = std::fabs(v) / divisor;
                if (within(q, 0.0, limit)) inside.push_back(q);
            }
            if (inside.empty()) continue;
            if (plausible_median(num::median(inside), is_latitude)) {
                chosen = divisor;
                break;
            }
        }
        divide_into(values, chosen, limit, flag_sign, out);
        return out;
    }
    if (mode == gps_mode::gps_total_minutes) {
        // Longitudes below 100,000 are minutes x 100 (a longitude up to 180° never needs more).
        const double divisor = is_latitude || !(median_of_abs(values, true) < 100'000.0) ? 60'000.0 : 6'000.0;
        divide_into(values, divisor, limit, flag_sign, out);
        return out;
    }
    // In the automatic mode the typical non-zero value picks the path. Large numbers share one
    // divisor, such as 660,000 / 60,000 = 11°; below 100,000 each value is decoded by itself,
    // since decimal degrees and degree-minute numbers need different treatment.
    const double magnitude = median_of_abs(values, true);
    if (magnitude >= 1'000'000.0) {
        divide_into(values, 10'000'000.0, limit, flag_sign, out);
    } else if (magnitude >= 100'000.0) {
        divide_into(values, 60'000.0, limit, flag_sign, out);
    } else {
        // The flag only matters for its southern/western bit; read it once, not per value.
        const std::optional<GpsFlag> turning = gps_flag_turns_sign(flag) ? flag : std::nullopt;
        for (std::size_t i = 0; i < values.size(); ++i)
            out[i] = _convert_gps_to_decimal(values[i], is_latitude, turning, gps_mode::automatic);
    }
    return out;
}

double _convert_gps_to_decimal(double value, bool is_latitude, const std::optional<GpsFlag>& flag,
                               std::string_view mode) {
    if (!std::isfinite(value)) return NaN;
    // A negative value and a turning flag cancel each other: -11.5 with the flag gives 11.5.
    const double sign = (value < 0.0 ? -1.0 : 1.0) * (gps_flag_turns_sign(flag) ? -1.0 : 1.0);
    const double n = std::fabs(value);
    const double limit = range_limit(is_latitude);
    // Decimal degrees of 1° or more within the limit come out as they are in the auto mode, which
    // is what the candidate search below ends with for them.
    if (mode != gps_mode::scaled_degrees && mode != gps_mode::gps_total_minutes && n >= 1.0 && n <= limit)
        return sign * n;
    const auto ok = [limit](double d) { return std::isfinite(d) && within(d, 0.0, limit); };

    // Candidate magnitudes in their fixed order; `dd_mm` and `ddd_mm_mmm` mark the two packings
    // read at multiplier 1.
    std::array<double, 16> cand{};
    // At most 16 candidates can arise, which is exactly the size of the array: the value, two
    // minute scales, three degree scales and two packings for each of five multipliers. A new
    // reading needs a larger array.
    std::size_t count = 0;
    std::optional<std::size_t> itself, dd_mm, ddd_mm_mmm;
    // Reports whether the candidate was kept; only then does count - 1 point at it, which the two
    // packing marks rely on.
    const auto push = [&](double d) -> bool {
        if (!ok(d)) return false;
        cand[count++] = d;
        return true;
    };
    // The value itself comes first, so when it is kept its index is 0.
    if (push(n)) itself = 0;
    push(n / 60'000.0);
    push(n / 6'000.0);
    const auto divisors = is_latitude ? std::array{1'000'000.0, 100'000.0, 10'000'000.0}
                                      : std::array{100'000.0, 1'000'000.0, 10'000'000.0};
    for (const double d : divisors) push(n / d);
    for (const double multiplier : {1.0, 10.0, 100.0, 0.1, 0.01}) {
        const double r = n * multiplier;
        const auto packing = [&](double unit, double minute_unit) -> bool {
            // Splits a packed number into degrees and minutes. 5231.5 with units 100 and 1 gives
            // 52 and 31.5, so 52.525°; 1230500 with units 100,000 and 1,000 gives 12 and 30.5, so
            // about 12.508°. Minutes of 60 or more show that the number is not packed this way.
            const double degrees = py_floordiv(r, unit);
            const double minutes = (r - degrees * unit) / minute_unit;
            if (!(within(degrees, 0.0, limit) && minutes >= 0.0 && minutes < 60.0)) return false;
            const double decoded = degrees + minutes / 60.0;
            return decoded <= limit && push(decoded);
        };
        if (packing(100'000.0, 1'000.0) && multiplier == 1.0) ddd_mm_mmm = count - 1;
        if (packing(100.0, 1.0) && multiplier == 1.0) dd_mm = count - 1;
    }
    if (count == 0) return NaN;
    const auto signed_value = [sign](double d) { return sign * d; };

    if (mode == gps_mode::scaled_degrees) {
        // Latitude: the largest of 10° or more, else the largest; longitude: the smallest below
        // 100°, else the smallest (all among the candidates of 1° or more).
        std::optional<double> preferred, any;
        for (std::size_t i = 0; i < count; ++i) {
            const double d = cand[i];
            if (d < 1.0) continue;
            const bool better_any = !any || (is_latitude ? d > *any : d < *any);
            if (better_any) any = d;
            const bool in_preferred = is_latitude ? d >= 10.0 : d < 100.0;
            if (in_preferred && (!preferred || (is_latitude ? d > *preferred : d < *preferred))) preferred = d;
        }
        if (preferred) return signed_value(*preferred);
        if (any) return signed_value(*any);
    } else if (mode == gps_mode::gps_total_minutes) {
        // For longitudes the size of the number picks the scale, 660,000 and 66,000 both being
        // 11°; the other scale is tried only when the first leaves 1° to 180°.
        const double m60 = n / 60'000.0;
        const double m6 = n / 6'000.0;
        const auto in_1_180 = [](double d) { return within(d, 1.0, 180.0); };
        if (is_latitude) {
            if (ok(m60)) return signed_value(m60);
            if (ok(m6)) return signed_value(m6);
        } else {
            if (n >= 100'000.0 && in_1_180(m60)) return signed_value(m60);
            if (n < 100'000.0 && in_1_180(m6)) return signed_value(m6);
            if (in_1_180(m60)) return signed_value(m60);
            if (in_1_180(m6)) return signed_value(m6);
        }
        if (ok(m60)) return signed_value(m60);
    }
    if (!is_latitude) {
        // Longitudes get these extra tests before the common rule. In the example below, 12030.5
        // splits into 120° and 30.5 minutes, about 120.508°.
        const double m60 = n / 60'000.0;
        const double m6 = n / 6'000.0;
        // A DDDMM.mmmm longitude of 60° or more also reads as total minutes x 100 (12030.5 would
        // become 2.005°); the degree-minute reading is the one receivers write. A value within 180 stays
        // decimal degrees.
        if (n < 100'000.0 && !itself && dd_mm && cand[*dd_mm] >= 1.0) return signed_value(cand[*dd_mm]);
        if (n >= 100'000.0 && within(m60, 1.0, 180.0)) return signed_value(m60);
        if (n < 100'000.0 && within(m6, 1.0, 180.0)) return signed_value(m6);
    }

    // Several candidates of 1° or more. The rule: the value itself when it lies within the limit
    // (decimal degrees stay as they are), else the DDMM.mmmm reading, else the DDDMMmmm reading,
    // else the first candidate of 1° or more. Smaller degree-minute readings of a decimal value
    // (52.5 read as 5° 25') must never win over the value itself.
    const auto at_least_one = [&](std::optional<std::size_t> i) { return i && cand[*i] >= 1.0; };
    // The order of the list is the ranking. An index is empty when its reading was out of range,
    // and a reading below 1° is passed over.
    for (const auto preferred : {itself, dd_mm, ddd_mm_mmm})
        if (at_least_one(preferred)) return signed_value(cand[*preferred]);
    for (std::size_t i = 0; i < count; ++i)
        if (cand[i] >= 1.0) return signed_value(cand[i]);
    // Reached when all candidates are below 1°. For a small decimal value the first one is the
    // value itself, so 0.5 stays 0.5 and 0 stays 0.
    return signed_value(cand[0]);
}

// --- projection ----------------------------------------------------------------------------------

LocalXY _latlon_to_local_xy(std::span<const double> lat_deg, std::span<const double> lon_deg) {
    // Extra rows of the longer column are ignored.
    const std::size_t rows = std::min(lat_deg.size(), lon_deg.size());
    LocalXY out{num::Series(rows, NaN), num::Series(rows, NaN)};
    const auto both = [&](std::size_t i) { return std::isfinite(lat_deg[i]) && std::isfinite(lon_deg[i]); };
    std::optional<std::size_t> origin;
    std::size_t fixes = 0;
    for (std::size_t i = 0; i < rows; ++i) {
        if (!both(i)) continue;
        // The first row with both coordinates becomes the origin, so it projects to x = 0, y = 0.
        if (!origin) origin = i;
        ++fixes;
    }
    // A single fix gives no track, so every row stays NaN, the origin included.
    if (fixes < 2) return out;
    const double lat0 = lat_deg[*origin];
    const double lon0 = lon_deg[*origin];
    // A degree of longitude shrinks with the cosine of the latitude, to half its equator length at
    // 60°. The origin's cosine serves all rows, which suits tracks that stay near their start.
    const double cos_lat0 = std::cos(num::radians(lat0));
    for (std::size_t i = 0; i < rows; ++i) {
        if (!both(i)) continue;
        double dlon = lon_deg[i] - lon0;
        // Takes the short way across the 180° meridian: from 179.9° to -179.9° the difference is
        // -359.8°, which becomes 0.2°. Without this the track would jump almost once around the
        // earth.
        if (dlon >= 180.0 || dlon < -180.0) dlon = floor_mod(dlon + 180.0, 360.0) - 180.0;
        out.x[i] = REPLAY_EARTH_RADIUS_M * num::radians(dlon) * cos_lat0;
        out.y[i] = REPLAY_EARTH_RADIUS_M * num::radians(lat_deg[i] - lat0);
    }
    return out;
}

}  // namespace zorvik
