#include "core/view/time_axis.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

TEST(FormatAutoTimeSeconds, FormFollowsTheSpan) {
    struct Case {
        double seconds;
        std::optional<double> span;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {5, 5, "5 s"},
        {65, 65, "01:05"},
        {3725, 100, "1:02:05"},
        {600, 600, "10 min"},
        {1200, 3600, "20 min"},
        {0, 3600, "0 min"},
        {90, 200, "1.5 min"},
        {0.25, 0.5, "250 ms"},
        {0.0123, 0.05, "12.3 ms"},
        {-5, 5, "-5 s"},
        // Edges of the forms and details the table leaves implicit.
        {59.9, 30, "00:59"},           // cut, not rounded
        {3600, 179.9, "1:00:00"},
        {45, 900, "0.8 min"},          // 1 decimal from 600 s on: 0.75 rounds half to even
        {61, 180, "1.02 min"},
        {1.25, 9.99, "1.2 s"},         // 1 decimal, ties to even on the binary value
        {2, 1, "2 s"},
        {0.0005, 0.01, "0.5 ms"},
        {0.02, 0.1, "20 ms"},
        {-65, -65, "-01:05"},          // the span counts by its magnitude
        {125, std::nullopt, "02:05"},  // without a span the value's magnitude decides
        {125, nan, "02:05"},           // an unreadable span counts as the magnitude
        {nan, 5, ""},
        {std::numeric_limits<double>::infinity(), 5, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_format_auto_time_seconds(c.seconds, c.span), c.text) << c.seconds << " over " << c.span.value_or(-1);
}

TEST(NumericTimeAxisRule, NamesAndFactors) {
    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> mode;
        bool time_axis;
        std::optional<double> factor;
    };
    const std::vector<Case> cases = {
        {"Time_ms", "numeric", true, 0.001},
        {"speed_ms", "numeric", true, 0.001},        // a speed named so counts as milliseconds too
        {"Time_from_start_s", "numeric", true, 1.0},
        {"Time_from_start_ms", std::nullopt, true, 0.001},
        {"Time_ms", "datetime", true, std::nullopt}, // a date-time column has no factor
        {"sec", "index", true, std::nullopt},
        {"SEC", std::nullopt, true, 1.0},
        {"seconds", "numeric", true, 1.0},
        {"Zeit_ms", "numeric", true, 0.001},
        {"elapsed_total", "numeric", true, 1.0},
        {"time_rel_s", "numeric", true, 1.0},
        {"Time_ms ", "numeric", true, 0.001},        // trimmed before both tests
        {" time_s", "numeric", true, 1.0},
        {"Time", "numeric", false, std::nullopt},
        {"Zeit", "numeric", false, std::nullopt},
        {"timestamp", "numeric", false, std::nullopt},
        {"Altitude", "numeric", false, std::nullopt},
        {"", "numeric", false, std::nullopt},
        {"   ", std::nullopt, false, std::nullopt},
        {std::nullopt, std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto name = c.name ? std::optional<std::string_view>(*c.name) : std::nullopt;
        const auto mode = c.mode ? std::optional<std::string_view>(*c.mode) : std::nullopt;
        const std::string shown = c.name.value_or("<none>");
        EXPECT_EQ(_is_numeric_time_axis_name(name), c.time_axis) << shown;
        EXPECT_EQ(_get_numeric_time_axis_factor(name, mode), c.factor) << shown << " " << c.mode.value_or("<none>");
    }
}

}  // namespace
}  // namespace zorvik
