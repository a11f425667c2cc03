#pragma once
// Numeric kernels of the replay analysis and its exports, giving what numpy 1.24 and pandas 1.5
// give for the same operations (down to the last bit where the operation is pinned).
//
// Conventions: a series is a vector of doubles; NaN is a missing value, and every kernel that
// skips missing values treats infinities as missing too (valid = finite). Kernels that only do
// arithmetic (steps, sums, gradients, unwrapping) let NaN propagate as numpy does.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "core/table.hpp"

namespace zorvik::num {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

using Series = std::vector<double>;
using Mask = std::vector<bool>;

// --- reading -------------------------------------------------------------------------------

// The plain number reading of a column (pd.to_numeric(errors="coerce")): floats as they are,
// whole numbers and true/false as doubles, texts that spell a number with a decimal point as that
// number (no decimal comma), everything else, date-times included, NaN.
Series read_numbers(const Column& column);

// --- summaries over the finite values --------------------------------------------------------

std::size_t count_finite(std::span<const double> values);
Series finite_values(std::span<const double> values);
std::optional<double> first_finite(std::span<const double> values);
std::optional<double> last_finite(std::span<const double> values);
std::optional<std::size_t> first_finite_index(std::span<const double> values);
std::optional<double> min_finite(std::span<const double> values);
std::optional<double> max_finite(std::span<const double> values);
// Index of the first smallest / largest finite value.
std::optional<std::size_t> argmin_finite(std::span<const double> values);
std::optional<std::size_t> argmax_finite(std::span<const double> values);
std::size_t count_distinct_finite(std::span<const double> values);
// min(count_distinct_finite(values), cap), without sorting: for tests like "more than one value".
std::size_t count_distinct_finite_up_to(std::span<const double> values, std::size_t cap);

// Linear quantile between the sorted finite values as pandas' Series.quantile gives it (numpy's
// default method, interpolating from the upper neighbour for fractions of one half or more); NaN
// without finite values. q is clipped to 0..1.
double quantile(std::span<const double> values, double q);
// quantile() at each of qs, from one copy of the values: each selection only searches the part
// above the previous one.
std::vector<double> quantiles(std::span<const double> values, std::initializer_list<double> qs);
// The 0.5 quantile.
double median(std::span<const double> values);

// --- filling and interpolation ---------------------------------------------------------------

// Missing values between two finite values interpolated linearly over the row position; leading
// and trailing gaps take the first and the last finite value; without any finite value the
// series comes back all NaN.
Series fill_gaps_linear(std::span<const double> values);
// Each missing value takes the last finite value before it; leading gaps stay NaN.
Series forward_fill(std::span<const double> values);

// np.interp: xp ascending, the ends held at fp's first and last value; NaN x gives NaN.
Series interp(std::span<const double> x, std::span<const double> xp, std::span<const double> fp);
// np.interp with explicit values left of xp[0] and right of xp.back().
Series interp(std::span<const double> x, std::span<const double> xp, std::span<const double> fp,
              double left, double right);

// One column put onto a time grid: the rows where both the time (ascending) and the value are
// finite are the samples; none gives NaN throughout, one gives its value throughout, more are
// interpolated linearly in time with the ends held.
Series resample_onto(std::span<const double> grid, std::span<const double> times,
                     std::span<const double> values);

// --- centred rolling windows (pandas rolling(window, center=True, min_periods=1)) -------------

// The window of row i runs from i - window/2 to i + (window-1)/2, cut at the ends; odd windows are
// symmetric, even ones reach one row further back (pandas' rule). The mean is taken over the
// finite values inside with pandas' running compensated sum, so results match bit for bit; a
// window without finite values gives NaN. A window of 0 counts as 1.
Series rolling_mean_centered(std::span<const double> values, std::size_t window);
// The median of the finite values inside; of an even count the mean of the two middle values.
Series rolling_median_centered(std::span<const double> values, std::size_t window);

// --- element-wise sequences ------------------------------------------------------------------

// np.clip: NaN stays NaN.
double clip(double value, double lo, double hi);
Series clip(std::span<const double> values, double lo, double hi);

// Steps between neighbours: 0 for the first row, then t[i] - t[i-1] clipped to lo..hi.
Series clipped_steps(std::span<const double> times, double lo, double hi);
// np.cumsum: a running sum from the first row; a NaN poisons every later sum.
Series cumulative_sum(std::span<const double> values);
// Row-wise minimum of equally long columns over their finite values; NaN where a row has none.
Series rowwise_min(std::span<const std::span<const double>> columns);

// The rows with a finite time, sorted by time with a stable sort; of equal times only the first
// row (in the given order) is kept.
std::vector<std::size_t> sort_by_time_first_of_equal(std::span<const double> times);

// np.arange(start, stop, step): ceil((stop - start) / step) values (none when that is not
// positive or the step is 0), each computed from start, never accumulated.
Series arange(double start, double stop, double step);
// np.linspace(start, stop, num) with the end point; the last value is stop exactly.
Series linspace(double start, double stop, std::size_t num);
// k positions spread evenly over 0..n-1 (np.linspace rounded half to even); k = 1 gives {0}.
std::vector<std::size_t> spread_positions(std::size_t n, std::size_t k);

// The bin of a value among ascending edges: [e0, e1), [e1, e2) ... and the last bin closed
// [e(m-2), e(m-1)]. None outside the edges, for NaN or with fewer than two edges.
std::optional<std::size_t> bin_index(std::span<const double> edges, double value);

// First index i >= start (start clipped to 0..n-1) such that at least `hits` of the entries
// i .. min(n, i + max(1, window)) - 1 are true; the entry at i itself need not be true.
std::optional<std::size_t> find_sustained_start(const Mask& mask, std::int64_t start = 0,
                                                std::size_t hits = 4, std::size_t window = 6);

struct IndexRange {
    std::size_t begin = 0;  // first index
    std::size_t end = 0;    // one past the last index
    bool operator==(const IndexRange&) const = default;
};

// Splits a sequence of times (in the given order) into clusters: a new cluster begins where the
// time rises by more than `gap` over the previous entry.
std::vector<IndexRange> split_at_gaps(std::span<const double> times, double gap);
// The runs of consecutive true entries.
std::vector<IndexRange> true_runs(const Mask& mask);

// Hermite ramp from 0 at a to 1 at b: x^2 (3 - 2x) with x = (t - a) / (b - a) clipped to 0..1.
// When a or b is not finite or b <= a: a step, 1 for t >= b and 0 otherwise.
double smoothstep(double a, double b, double t);
Series smoothstep(double a, double b, std::span<const double> t);

// np.gradient(f, t): second-order central differences inside (for uneven spacing), one-sided
// first differences at the ends; evenly spaced t uses numpy's uniform formula. Fewer than two
// values give NaN throughout.
Series gradient(std::span<const double> f, std::span<const double> t);
// np.gradient(f, dx) for a uniform spacing.
Series gradient(std::span<const double> f, double dx = 1.0);

// np.unwrap with the default jump of half a period.
Series unwrap(std::span<const double> values, double period = 2.0 * std::numbers::pi);
// np.degrees(np.unwrap(np.radians(values))).
Series unwrap_degrees(std::span<const double> values);
// np.radians / np.degrees.
double radians(double degrees);
double degrees(double radians);

}  // namespace zorvik::num
