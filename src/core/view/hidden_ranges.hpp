#pragma once
// The active range of the main chart and its hidden X ranges. QCustomPlot has no broken axis, so
// hidden stretches are compressed here: data X maps to display X (narrow marked bands), and back
// exactly, for tick texts and for the row mask.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/table.hpp"
#include "core/view/dataset_view.hpp"

namespace zorvik {

// One hidden range, all numbers in data X units. An entry added by the user carries only left and
// right; a layout fills in the rest.
struct HiddenGap {
    double left = 0.0;
    double right = 0.0;
    double display_left = 0.0;
    double display_right = 0.0;
    double display_width = 0.0;
    double compressed_by = 0.0;  // how far the data after the range move left, never below 0
    bool operator==(const HiddenGap&) const = default;
};

using XInterval = std::pair<double, double>;

// Non-finite pairs dropped, each pair ordered, sorted, empty pairs dropped; overlapping and
// touching pairs merged.
std::vector<XInterval> _merge_hidden_gap_intervals(std::vector<XInterval> intervals);

// Lays the ranges out for these X numbers and stores the complete entries in `gaps` (ordered,
// disjoint). None: no X series is drawn, so the list is emptied. Fewer than 2 finite numbers
// empty the list too.
std::vector<HiddenGap> _recompute_chart_hidden_gap_layout(std::vector<HiddenGap>& gaps,
                                                          std::optional<std::span<const double>> x_numbers);

// Display X of data X (the layout is recomputed for these numbers first). Increasing; non-finite
// values stay; without hidden ranges the numbers come back unchanged.
std::vector<double> _compress_plot_x_values(std::vector<HiddenGap>& gaps, std::span<const double> x_numbers);
// Display X of one data X for an already laid-out list.
double compress_x_value(const std::vector<HiddenGap>& gaps, double x);
// The exact inverse for a laid-out list; a non-finite d comes back as it is.
double _display_to_original_x(const std::vector<HiddenGap>& gaps, double d);

// (X, values) with one NaN point after sample i when a hidden range lies strictly between the
// data X of samples i and i + 1, so the line does not cross an empty band.
std::pair<std::vector<double>, std::vector<double>> _build_plot_xy_arrays(const std::vector<HiddenGap>& gaps,
                                                                          std::span<const double> data_x,
                                                                          std::span<const double> display_x,
                                                                          std::span<const double> values);

// --- visible range -----------------------------------------------------------------------------

// The visible X range (ordered) or none when it shows the whole data: both ends within
// max(|full span|, 1) * 1e-06 of the full limits.
std::optional<XInterval> visible_range_of(XInterval view, XInterval full);

// One flag per X number: finite and left <= x <= right.
std::vector<std::uint8_t> zoom_row_mask(std::span<const double> x_numbers, double left, double right);

// Failure of turning a day number into a date-time (not finite or outside the representable
// years).
class DayNumberRangeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The date-time of a day number (days since 1970-01-01), rounded to whole microseconds.
DateTimeMicros datetime_from_day_number(double days);  // throws DayNumberRangeError
// "%Y-%m-%d %H:%M:%S" / "%Y-%m-%d %H:%M" of a day number; throws DayNumberRangeError.
std::string day_number_text_seconds(double days);
std::string day_number_text_minutes(double days);

// The two end texts of a range in data X: date-times for mode "datetime", the adaptive time text
// with the span for a time factor, else the 6-digit general form. Throws DayNumberRangeError.
std::pair<std::string, std::string> range_end_texts(double left, double right, std::string_view mode,
                                                    std::optional<double> time_factor);
// Hiding uses the full span of the data as the shared span of both ends.
std::pair<std::string, std::string> hidden_range_end_texts(double left, double right, bool datetime,
                                                           std::optional<double> time_factor, double full_span);

// Band label duration: "-" for a length that is not a positive finite number; date-time X in days,
// a time factor in its unit, else the 6-digit general form.
std::string _format_hidden_gap_duration(double length, bool datetime, std::optional<double> time_factor);

// The value, one blank, "ms" below a factor of 1 else "s".
std::string _format_raw_time_value(double value, std::optional<double> time_factor);

// Tick text while hidden ranges exist; `visible` is the axes' X range in display X (none: the
// span is taken from the value).
std::string _format_chart_x_tick(const std::vector<HiddenGap>& gaps, double value, bool datetime,
                                 std::optional<double> time_factor, std::optional<XInterval> visible);
// Tick text of a numeric time axis without hidden ranges.
std::string _format_auto_time_tick(double value, std::optional<double> time_factor, std::optional<XInterval> visible);

// The row mask and range text of a series' X numbers for the visible range in display X (none:
// the whole data, every row and FULL_RANGE_TOKEN). The ends are mapped back to data X; the text is
// `range_between` in `lang` (the current language when empty). Throws DayNumberRangeError.
ZoomMask zoom_mask_for_numbers(std::span<const double> x_numbers, std::optional<XInterval> visible_display,
                               const std::vector<HiddenGap>& gaps, std::string_view mode,
                               std::optional<double> time_factor, std::string_view lang = {});

// --- range shift -------------------------------------------------------------------------------

enum class RangeShiftOutcome { ZoomRequired, AtEdge, Shifted };
struct RangeShift {
    RangeShiftOutcome outcome = RangeShiftOutcome::ZoomRequired;
    XInterval view{};  // the new view when shifted
};
// Moves the view by a quarter of its width in `direction` (-1 or +1) inside the full limits.
RangeShift shift_range(XInterval view, XInterval full, int direction);

}  // namespace zorvik
