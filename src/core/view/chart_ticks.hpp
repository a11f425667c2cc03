#pragma once
// Tick positions and tick texts of the chart's axes, without widgets and without the locale:
// round numeric steps, the tick text of a numeric time axis, and concise date ticks (calendar
// steps, labels that show only the part of the date that changes, and an offset text that names
// the rest).

#include <span>
#include <string>
#include <vector>

namespace zorvik {

// A round step: mantissa 1, 2, 2.5 or 5 times a power of ten.
struct TickStep {
    double step = 1.0;
    int decimals = 0;  // digits after the point that show every multiple of the step exactly
};

// The smallest round step that divides [lo, hi] into at most `max_intervals` intervals, made
// smaller when fewer than two ticks would fall inside.
TickStep nice_tick_step(double lo, double hi, int max_intervals);

// The multiples of that step inside [lo, hi] (ends included, ordered).
std::vector<double> nice_ticks(double lo, double hi, int max_intervals);
std::vector<double> ticks_for_step(double lo, double hi, double step);

// A tick value with the step's decimals ("0.25", "-10", "1200"); magnitudes from 1e6 and below
// 1e-5 in the 6-digit general form. ASCII only, whatever the locale.
std::string format_tick_number(double value, const TickStep& step);

// The tick step (in axis units) of a numeric time axis over [lo, hi] with `factor` seconds per
// unit: time units (1, 2, 5, 10, 15, 30 s; 1, 2, 5, 10, 15, 30 min; 1, 2, 3, 6, 12 h; days), and
// tenths down to 0.1 ms below ten seconds, only those whose every multiple reads exactly in the
// text form of the span (a step of 10 s is no exact count of minutes with two decimals). At most
// `max_intervals` intervals where a step allows, at least two ticks.
double time_tick_step(double lo, double hi, double factor, int max_intervals);

// The tick text of a numeric time axis: value times factor as a time whose form follows the
// visible span (in axis units) times the factor.
std::string format_time_tick(double value, double factor, double view_span);

// Concise date ticks over [lo, hi] in day numbers since 1970-01-01.
struct DateTicks {
    std::vector<double> ticks;        // day numbers
    std::vector<std::string> labels;  // one per tick
    std::string offset;               // the date part the labels leave out ("2024-May-01"), or empty
};

// Calendar-aligned ticks (years, months, days, hours, minutes, seconds, fractions) with at least
// `min_ticks` and at most `max_ticks` of them where the calendar allows.
DateTicks concise_date_ticks(double lo, double hi, int min_ticks = 4, int max_ticks = 10);

// The labels and the offset text of given tick positions.
DateTicks concise_date_labels(std::span<const double> ticks);

}  // namespace zorvik
