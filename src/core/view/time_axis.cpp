/*
 * Decides from its name whether a numeric X column counts time and in which unit, and writes
 * seconds as text. The factor lookup builds on the name check; multiplying by its result gives the
 * seconds that the formatter expects. The form of the text follows a reach, which is the span or
 * else the value itself, going from minutes down to milliseconds. Nothing is kept between calls.
 */
#include "core/view/time_axis.hpp"

#include <array>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "core/pynum.hpp"
#include "core/text.hpp"

namespace zorvik {

namespace {

constexpr std::array<std::string_view, 9> TIME_AXIS_NAMES = {
    "sec", "time_s", "zeit_s", "seconds", "time_ms", "zeit_ms", "elapsed_s", "elapsed_ms", "time_rel_s"};

constexpr std::array<std::string_view, 4> MILLISECOND_NAMES = {"time_ms", "zeit_ms", "elapsed_ms",
                                                               "time_from_start_ms"};

bool one_of(std::string_view name, auto const& names) {
    for (std::string_view candidate : names)
        if (name == candidate) return true;
    return false;
}

// Fixed-point digits without trailing zeros and without a bare point; the whole part stays.
std::string fixed_trimmed(double value, int decimals) {
    std::string text = format_fixed(value, decimals);
    // With 0 decimals there is no point, and stripping zeros would turn "30" into "3".
    if (text.find('.') == std::string::npos) return text;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

bool _is_numeric_time_axis_name(std::optional<std::string_view> name) {
    if (!name) return false;
    const std::string lower = to_lower(trim_view(*name));
    if (lower.empty()) return false;
    if (one_of(lower, TIME_AXIS_NAMES)) return true;
    return lower.starts_with("time_") || lower.starts_with("elapsed_") || lower.ends_with("_s") ||
           lower.ends_with("_ms");
}

std::optional<double> _get_numeric_time_axis_factor(std::optional<std::string_view> name,
                                                    std::optional<std::string_view> mode) {
    if (mode && *mode != "numeric") return std::nullopt;
    if (!_is_numeric_time_axis_name(name)) return std::nullopt;
    // The name is present here, since the check above is false for none.
    const std::string lower = to_lower(trim_view(*name));
    if (lower.ends_with("_ms") || one_of(lower, MILLISECOND_NAMES)) return 0.001;
    return 1.0;
}

std::string _format_auto_time_seconds(double seconds, std::optional<double> span) {
    if (!std::isfinite(seconds)) return {};
    // The sign is set apart so that cutting and dividing work on the magnitude: -65 gives
    // "-01:05".
    const char* sign = seconds < 0 ? "-" : "";
    const double magnitude = std::fabs(seconds);
    double reach = magnitude;
    // NaN must not become the reach: each comparison below would be false and the text would end
    // up in milliseconds.
    if (span && !std::isnan(*span)) reach = std::fabs(*span);

    if (reach >= 180.0) {
        // A longer reach needs fewer decimals: 200 s gives "3.33 min", 750 s "12.5 min", 1800 s
        // "30 min".
        const int decimals = reach >= 1800.0 ? 0 : reach >= 600.0 ? 1 : 2;
        return fmt::format("{}{} min", sign, fixed_trimmed(magnitude / 60.0, decimals));
    }
    if (reach >= 10.0) {
        // Cut, not rounded: 59.9 s is still 00:59.
        const std::int64_t whole =
            magnitude < 9.2e18 ? static_cast<std::int64_t>(magnitude) : std::int64_t{9'200'000'000'000'000'000};
        const std::int64_t hours = whole / 3600;
        const std::int64_t minutes = whole / 60 % 60;
        const std::int64_t secs = whole % 60;
        // The hour part depends on the value, not on the reach: with a span of 60, 3725 gives
        // "1:02:05" and 65 gives "01:05".
        if (hours >= 1) return fmt::format("{}{}:{:02}:{:02}", sign, hours, minutes, secs);
        return fmt::format("{}{:02}:{:02}", sign, minutes, secs);
    }
    if (reach >= 1.0) return fmt::format("{}{} s", sign, fixed_trimmed(magnitude, 1));
    const double millis = magnitude * 1000.0;
    if (reach >= 0.1) return fmt::format("{}{} ms", sign, format_fixed(millis, 0));
    return fmt::format("{}{} ms", sign, fixed_trimmed(millis, 1));
}

}  // namespace zorvik
