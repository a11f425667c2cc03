#pragma once
// Whether a numeric X column is a time axis and in which unit it counts, and the time text whose
// form follows a span (all ticks of one axis, or both ends of one range, share one form).

#include <optional>
#include <string>
#include <string_view>

namespace zorvik {

// True for "sec", "time_s", "zeit_s", "seconds", "time_ms", "zeit_ms", "elapsed_s", "elapsed_ms",
// "time_rel_s", and for names beginning with "time_" or "elapsed_" or ending with "_s" or "_ms"
// (trimmed, any case).
bool _is_numeric_time_axis_name(std::optional<std::string_view> name);

// Seconds per unit of a numeric time axis: 0.001 for milliseconds, 1.0 for seconds; none when a
// mode is given that is not "numeric" or when the name is no time-axis name.
std::optional<double> _get_numeric_time_axis_factor(std::optional<std::string_view> name,
                                                    std::optional<std::string_view> mode = std::nullopt);

// "20 min", "1:02:05", "01:05", "5 s", "250 ms", "12.3 ms" by the span (its magnitude; none or NaN:
// the value's magnitude). A value that is not finite gives the empty text.
std::string _format_auto_time_seconds(double seconds, std::optional<double> span = std::nullopt);

}  // namespace zorvik
