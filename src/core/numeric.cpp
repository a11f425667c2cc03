/*
 * Numeric routines on series of doubles, written to match the results of numpy and pandas down to
 * their rounding. read_numbers turns a table column into such a series with NaN for what cannot be
 * read; the finite-value reductions, quantiles and rolling windows then skip NaN and infinities,
 * while simple arithmetic such as cumulative_sum lets NaN through. Larger routines rest on smaller
 * ones: interp serves gap filling and resampling, linspace serves spread_positions, and np_mod
 * serves unwrap. Inputs are read-only views, results are new containers, and no state is kept
 * between calls.
 */
#include "core/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/pynum.hpp"

namespace zorvik::num {

namespace {

bool finite(double v) { return std::isfinite(v); }

// numpy's float remainder: floored like Python's, but without pynum's folding of a result equal
// to the divisor to 0; np.unwrap depends on that result.
double np_mod(double x, double m) {
    double r = std::fmod(x, m);
    if (r != 0.0) {
        // fmod's result has the sign of x; adding the divisor moves it to the divisor's sign. For
        // x = -1 and m = 3, fmod gives -1 and the result is 2.
        if ((m < 0) != (r < 0)) r += m;
    } else {
        r = std::copysign(0.0, m);
    }
    return r;
}

// Linear interpolation as numpy's quantile does it: from below for fractions under one half,
// from above otherwise.
double lerp(double a, double b, double t) {
    // Each half computes from its nearer end, so t = 0 gives exactly a and t = 1 exactly b, with
    // no rounding from the difference.
    const double diff = b - a;
    return t >= 0.5 ? b - diff * (1.0 - t) : a + diff * t;
}

}  // namespace

// The result has one entry per row, so it stays aligned with the column. Text that does not parse,
// a missing cell, or a column of another kind gives NaN rather than an error.
Series read_numbers(const Column& column) {
    const std::size_t n = column.size();
    if (column.is_float() || column.is_int() || column.is_bool()) return column.to_doubles();
    Series out(n, NaN);
    if (!column.is_text()) return out;
    for (std::size_t r = 0; r < n; ++r) {
        const auto text = column.text_at(r);
        if (!text) continue;
        if (const auto v = pandas_number(*text)) out[r] = *v;
    }
    return out;
}

std::size_t count_finite(std::span<const double> values) {
    return static_cast<std::size_t>(std::count_if(values.begin(), values.end(), finite));
}

Series finite_values(std::span<const double> values) {
    Series out;
    out.reserve(values.size());
    for (double v : values)
        if (finite(v)) out.push_back(v);
    return out;
}

std::optional<std::size_t> first_finite_index(std::span<const double> values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        if (finite(values[i])) return i;
    return std::nullopt;
}

std::optional<double> first_finite(std::span<const double> values) {
    if (const auto i = first_finite_index(values)) return values[*i];
    return std::nullopt;
}

std::optional<double> last_finite(std::span<const double> values) {
    for (std::size_t i = values.size(); i-- > 0;)
        if (finite(values[i])) return values[i];
    return std::nullopt;
}

std::optional<std::size_t> argmin_finite(std::span<const double> values) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (finite(values[i]) && (!best || values[i] < values[*best])) best = i;
    return best;
}

std::optional<std::size_t> argmax_finite(std::span<const double> values) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (finite(values[i]) && (!best || values[i] > values[*best])) best = i;
    return best;
}

std::optional<double> min_finite(std::span<const double> values) {
    if (const auto i = argmin_finite(values)) return values[*i];
    return std::nullopt;
}

std::optional<double> max_finite(std::span<const double> values) {
    if (const auto i = argmax_finite(values)) return values[*i];
    return std::nullopt;
}

std::size_t count_distinct_finite(std::span<const double> values) {
    // Dropping non-finite values first also matters for the sort: NaN has no place in the order of
    // <, and std::sort requires a consistent one.
    Series v = finite_values(values);
    std::sort(v.begin(), v.end());
    return static_cast<std::size_t>(std::unique(v.begin(), v.end()) - v.begin());
}

// Answers questions such as "at least two different values?" without sorting: it stops as soon as
// cap distinct values are found. Each value is compared with those seen so far, so the cost grows
// with cap.
std::size_t count_distinct_finite_up_to(std::span<const double> values, std::size_t cap) {
    Series seen;
    seen.reserve(cap);
    for (double v : values) {
        if (seen.size() >= cap) break;
        if (finite(v) && std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
    }
    return seen.size();
}

double quantile(std::span<const double> values, double q) {
    Series v = finite_values(values);
    if (v.empty() || std::isnan(q)) return NaN;
    // pandas hands numpy the quantile in percent, which numpy divides by 100 again; the round trip
    // changes a few fractions in their last bit (never one of two decimals).
    q = std::clamp(q * 100.0 / 100.0, 0.0, 1.0);
    // The rank as a fraction between sorted positions. For 10, 20, 30, 40 and q = 0.5 it is 1.5,
    // so the result lies halfway between positions 1 and 2, which is 25.
    const double index = static_cast<double>(v.size() - 1) * q;
    const double below = std::floor(index);
    const auto lo = static_cast<std::size_t>(below);
    // Only the two ranked values around the index matter: a selection finds them without sorting
    // the rest, and they are the very values a full sort would put there.
    const auto at_lo = v.begin() + static_cast<std::ptrdiff_t>(std::min(lo, v.size() - 1));
    // Afterwards nothing right of at_lo is smaller than it, so the minimum of that tail is the
    // next value in sorted order.
    std::nth_element(v.begin(), at_lo, v.end());
    if (lo + 1 >= v.size()) return *at_lo;
    const double next = *std::min_element(at_lo + 1, v.end());
    return lerp(*at_lo, next, index - below);
}

// Gives the same results as calling quantile for each fraction, but filters the values once and
// narrows the selection as it goes. A NaN fraction leaves NaN in its slot.
std::vector<double> quantiles(std::span<const double> values, std::initializer_list<double> qs) {
    std::vector<double> out(qs.size(), NaN);
    Series v = finite_values(values);
    if (v.empty()) return out;
    struct Ask {
        std::size_t slot;
        double index;
    };
    // Sorted by rank below, so each ask remembers the slot its answer belongs in and the output
    // keeps the caller's order.
    std::vector<Ask> asks;
    std::size_t slot = 0;
    for (double q : qs) {
        // The same percent round trip as quantile().
        if (!std::isnan(q))
            asks.push_back({slot, static_cast<double>(v.size() - 1) * std::clamp(q * 100.0 / 100.0, 0.0, 1.0)});
        ++slot;
    }
    std::sort(asks.begin(), asks.end(), [](const Ask& a, const Ask& b) { return a.index < b.index; });
    // Everything from `from` on is unranked but no smaller than what lies before it.
    std::size_t from = 0;
    std::optional<std::size_t> ranked;
    for (const Ask& ask : asks) {
        const double below = std::floor(ask.index);
        const auto lo = std::min(static_cast<std::size_t>(below), v.size() - 1);
        const auto at_lo = v.begin() + static_cast<std::ptrdiff_t>(lo);
        // Two fractions can share the lower rank. The value is then already in place, and
        // selecting again would start at from = lo + 1, beyond the element wanted.
        if (ranked != lo) {
            std::nth_element(v.begin() + static_cast<std::ptrdiff_t>(from), at_lo, v.end());
            ranked = lo;
            from = lo + 1;
        }
        if (static_cast<std::size_t>(below) + 1 >= v.size()) {
            out[ask.slot] = *at_lo;
            continue;
        }
        const double next = *std::min_element(at_lo + 1, v.end());
        out[ask.slot] = lerp(*at_lo, next, ask.index - below);
    }
    return out;
}

double median(std::span<const double> values) { return quantile(values, 0.5); }

// Interpolates over row positions, not times. Gaps before the first or after the last finite value
// take that value: NaN, 1, NaN, 3, NaN becomes 1, 1, 2, 3, 3. With nothing finite the result is
// all NaN.
Series fill_gaps_linear(std::span<const double> values) {
    const std::size_t n = values.size();
    if (std::all_of(values.begin(), values.end(), finite)) return Series(values.begin(), values.end());
    Series xp, fp, gaps;
    for (std::size_t i = 0; i < n; ++i) {
        if (finite(values[i])) {
            xp.push_back(static_cast<double>(i));
            fp.push_back(values[i]);
        } else {
            gaps.push_back(static_cast<double>(i));
        }
    }
    if (xp.empty()) return Series(n, NaN);
    Series out(values.begin(), values.end());
    const Series filled = interp(gaps, xp, fp);
    for (std::size_t k = 0; k < gaps.size(); ++k) out[static_cast<std::size_t>(gaps[k])] = filled[k];
    return out;
}

// Infinities count as gaps and are replaced too; rows before the first finite value stay NaN.
Series forward_fill(std::span<const double> values) {
    Series out(values.size(), NaN);
    double last = NaN;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (finite(values[i])) last = values[i];
        out[i] = last;
    }
    return out;
}

// xp must be ascending, because the segment is found by binary search and this is not checked. If
// xp and fp differ in length, the surplus is ignored. Points outside the range get left or right,
// and a NaN in x stays NaN.
Series interp(std::span<const double> x, std::span<const double> xp, std::span<const double> fp,
              double left, double right) {
    Series out(x.size(), NaN);
    const std::size_t m = std::min(xp.size(), fp.size());
    if (m == 0) return out;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double xv = x[i];
        if (std::isnan(xv)) continue;
        if (xv < xp[0]) {
            out[i] = left;
            continue;
        }
        if (xv > xp[m - 1]) {
            out[i] = right;
            continue;
        }
        // The last j with xp[j] <= x, so that xp[j] <= x < xp[j + 1].
        const auto j = static_cast<std::size_t>(std::upper_bound(xp.begin(), xp.begin() + m, xv) - xp.begin()) - 1;
        // On the last point there is no j + 1 to read. On any other exact hit the stored value is
        // returned as it is, so a NaN in the next point cannot spoil it.
        if (j == m - 1 || xp[j] == xv) {
            out[i] = fp[j];
            continue;
        }
        const double slope = (fp[j + 1] - fp[j]) / (xp[j + 1] - xp[j]);
        double r = slope * (xv - xp[j]) + fp[j];
        if (std::isnan(r)) {
            // As numpy: try from the other side, then a flat segment.
            r = slope * (xv - xp[j + 1]) + fp[j + 1];
            if (std::isnan(r) && fp[j] == fp[j + 1]) r = fp[j];
        }
        out[i] = r;
    }
    return out;
}

Series interp(std::span<const double> x, std::span<const double> xp, std::span<const double> fp) {
    const std::size_t m = std::min(xp.size(), fp.size());
    if (m == 0) return Series(x.size(), NaN);
    return interp(x, xp, fp, fp[0], fp[m - 1]);
}

// Samples with a non-finite time or value are dropped in pairs, so the grid is interpolated across
// them. The remaining times must be ascending for interp. A single sample is spread over the whole
// grid, even where the grid entry is NaN.
Series resample_onto(std::span<const double> grid, std::span<const double> times,
                     std::span<const double> values) {
    Series t, v;
    const std::size_t n = std::min(times.size(), values.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (finite(times[i]) && finite(values[i])) {
            t.push_back(times[i]);
            v.push_back(values[i]);
        }
    }
    if (v.empty()) return Series(grid.size(), NaN);
    if (v.size() == 1) return Series(grid.size(), v[0]);
    return interp(grid, t, v);
}

namespace {

// Window bounds of pandas' FixedWindowIndexer with center=True.
struct Bounds {
    std::size_t start, end;
};

// Gives the half-open range [start, end) around row i, cut off at the ends of the data. An even
// window reaches further back than forward: for i = 5, window 4 and n = 10, end is 5 + 1 + 1 = 7
// and start is 3, so rows 3 to 6.
Bounds centered_bounds(std::size_t i, std::size_t n, std::size_t window) {
    const auto w = static_cast<std::int64_t>(window);
    // Signed arithmetic, because start falls below zero near the first rows before it is clipped.
    const std::int64_t end = static_cast<std::int64_t>(i) + 1 + (w - 1) / 2;
    const std::int64_t start = end - w;
    const auto clip_n = [n](std::int64_t v) {
        return static_cast<std::size_t>(std::clamp<std::int64_t>(v, 0, static_cast<std::int64_t>(n)));
    };
    return {clip_n(start), clip_n(end)};
}

// pandas' running mean state (aggregations.pyx: add_mean / remove_mean / calc_mean).
struct RunningMean {
    // nobs and neg_ct count the non-NaN entries in the window and those with the sign bit set. The
    // two comp fields carry the rounding error of adding and of removing separately, as in Kahan
    // summation. same_count is the length of the latest run of equal values added, and prev is
    // that run's value.
    std::int64_t nobs = 0;
    std::int64_t neg_ct = 0;
    double sum = 0.0;
    double comp_add = 0.0;
    double comp_remove = 0.0;
    std::int64_t same_count = 0;
    double prev = NaN;

    void add(double v) {
        if (std::isnan(v)) return;
        ++nobs;
        const double y = v - comp_add;
        const double t = sum + y;
        comp_add = t - sum - y;
        sum = t;
        if (std::signbit(v)) ++neg_ct;
        same_count = v == prev ? same_count + 1 : 1;
        prev = v;
    }
    // same_count is left alone: entries leave oldest first, so if the latest run is at least nobs
    // long, whatever remains in the window belongs to it.
    void remove(double v) {
        if (std::isnan(v)) return;
        --nobs;
        const double y = -v - comp_remove;
        const double t = sum + y;
        comp_remove = t - sum - y;
        sum = t;
        if (std::signbit(v)) --neg_ct;
    }
    double value() const {
        if (nobs <= 0) return NaN;
        double r = sum / static_cast<double>(nobs);
        // Repeated adding and removing leaves rounding residue in sum. A window of equal values
        // therefore returns the value itself, and a window of one sign cannot give a mean of the
        // other sign.
        if (same_count >= nobs) {
            r = prev;
        } else if (neg_ct == 0 && r < 0) {
            r = 0;
        } else if (neg_ct == nobs && r > 0) {
            r = 0;
        }
        return r;
    }
};

}  // namespace

Series rolling_mean_centered(std::span<const double> values, std::size_t window) {
    const std::size_t n = values.size();
    window = std::max<std::size_t>(window, 1);
    Series v(values.begin(), values.end());
    // An infinity would never leave the running sum, since inf - inf is NaN; as NaN it is skipped
    // by both add and remove.
    for (double& x : v)
        if (!finite(x)) x = NaN;
    Series out(n, NaN);
    RunningMean state;
    Bounds previous{0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        const Bounds b = centered_bounds(i, n, window);
        // When the window shares no row with the previous one, the state starts afresh and sheds
        // old rounding. With window 1 this happens on every row.
        if (i == 0 || b.start >= previous.end) {
            state = RunningMean{};
            state.prev = b.start < n ? v[b.start] : NaN;
            state.same_count = 0;
            for (std::size_t j = b.start; j < b.end; ++j) state.add(v[j]);
        } else {
            for (std::size_t j = previous.start; j < b.start; ++j) state.remove(v[j]);
            for (std::size_t j = previous.end; j < b.end; ++j) state.add(v[j]);
        }
        out[i] = state.value();
        previous = b;
    }
    return out;
}

// Sorts each window anew, so the cost grows with the window's size. Non-finite entries are left
// out, and an even number left gives the mean of the two middle values: 1, 2, 4, 9 gives 3. A
// window with nothing finite stays NaN.
Series rolling_median_centered(std::span<const double> values, std::size_t window) {
    const std::size_t n = values.size();
    window = std::max<std::size_t>(window, 1);
    Series out(n, NaN);
    Series buf;
    buf.reserve(window);
    for (std::size_t i = 0; i < n; ++i) {
        const Bounds b = centered_bounds(i, n, window);
        buf.clear();
        for (std::size_t j = b.start; j < b.end; ++j)
            if (finite(values[j])) buf.push_back(values[j]);
        if (buf.empty()) continue;
        std::sort(buf.begin(), buf.end());
        const std::size_t mid = buf.size() / 2;
        out[i] = buf.size() % 2 ? buf[mid] : (buf[mid] + buf[mid - 1]) / 2;
    }
    return out;
}

// NaN passes through instead of becoming a limit. If lo is greater than hi, the result is hi.
double clip(double value, double lo, double hi) {
    if (std::isnan(value)) return value;
    return std::min(std::max(value, lo), hi);
}

Series clip(std::span<const double> values, double lo, double hi) {
    Series out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = clip(values[i], lo, hi);
    return out;
}

Series clipped_steps(std::span<const double> times, double lo, double hi) {
    Series out(times.size(), 0.0);
    for (std::size_t i = 1; i < times.size(); ++i) out[i] = clip(times[i] - times[i - 1], lo, hi);
    // The first row has no predecessor, so its step is 0 brought into the range: with lo = 0.1 it
    // becomes 0.1.
    if (!out.empty()) out[0] = clip(0.0, lo, hi);
    return out;
}

Series cumulative_sum(std::span<const double> values) {
    Series out(values.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // One NaN makes this and every later sum NaN, so gaps have to be filled or dropped
        // beforehand.
        sum += values[i];
        out[i] = sum;
    }
    return out;
}

// The columns may differ in length; the result is as long as the longest, and a shorter one simply
// does not take part in the later rows. A row without a finite value stays NaN.
Series rowwise_min(std::span<const std::span<const double>> columns) {
    std::size_t n = 0;
    for (const auto& c : columns) n = std::max(n, c.size());
    Series out(n, NaN);
    for (const auto& c : columns) {
        for (std::size_t i = 0; i < c.size(); ++i) {
            if (finite(c[i]) && (std::isnan(out[i]) || c[i] < out[i])) out[i] = c[i];
        }
    }
    return out;
}

std::vector<std::size_t> sort_by_time_first_of_equal(std::span<const double> times) {
    std::vector<std::size_t> rows;
    rows.reserve(times.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        if (finite(times[i])) rows.push_back(i);
    // The sort has to be stable: equal times keep their input order, so unique then keeps the
    // earliest row. Times 2, 1, 2 give rows 1, 0.
    std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) { return times[a] < times[b]; });
    const auto last = std::unique(rows.begin(), rows.end(),
                                  [&](std::size_t a, std::size_t b) { return times[a] == times[b]; });
    rows.erase(last, rows.end());
    return rows;
}

Series arange(double start, double stop, double step) {
    if (step == 0.0 || !std::isfinite(start) || !std::isfinite(stop) || !std::isfinite(step)) return {};
    // stop itself is excluded: from 0 to 1 in steps of 0.3 the quotient is 3.33, so four values, 0
    // to 0.9. A step pointing away from stop gives a count of zero or less and an empty result.
    const double count = std::ceil((stop - start) / step);
    if (!(count > 0)) return {};
    const auto n = static_cast<std::size_t>(count);
    Series out(n);
    out[0] = start;
    if (n == 1) return out;
    // numpy fills from the first two values, so the step it uses is (start + step) - start.
    out[1] = start + step;
    const double delta = out[1] - start;
    for (std::size_t k = 2; k < n; ++k) out[k] = start + static_cast<double>(k) * delta;
    return out;
}

Series linspace(double start, double stop, std::size_t num) {
    Series out(num);
    if (num == 0) return out;
    const double delta = stop - start;
    if (num == 1) {
        out[0] = 0.0 * delta + start;
        return out;
    }
    const double div = static_cast<double>(num - 1);
    const double step = delta / div;
    for (std::size_t k = 0; k < num; ++k) {
        const double y = static_cast<double>(k);
        // If the step underflows to 0 although start and stop differ, dividing last keeps the
        // points from collapsing onto start.
        out[k] = (step == 0.0 ? y / div * delta : y * step) + start;
    }
    // Rounding in y * step could miss the end by a bit, so stop is stored exactly.
    out[num - 1] = stop;
    return out;
}

// Picks k row numbers spread evenly from first to last: n = 10 and k = 4 give 0, 3, 6, 9. With k =
// 1 it is row 0 alone, and with k greater than n some rows repeat.
std::vector<std::size_t> spread_positions(std::size_t n, std::size_t k) {
    std::vector<std::size_t> out;
    if (n == 0 || k == 0) return out;
    out.reserve(k);
    for (double p : linspace(0.0, static_cast<double>(n - 1), k))
        out.push_back(static_cast<std::size_t>(py_round_whole(p)));
    return out;
}

// edges must be ascending. A bin includes its lower edge but not its upper one, except the last,
// which includes both: with edges 0, 10, 20 the value 10 falls in bin 1, and so does 20.
std::optional<std::size_t> bin_index(std::span<const double> edges, double value) {
    const std::size_t m = edges.size();
    if (m < 2 || std::isnan(value) || value < edges[0] || value > edges[m - 1]) return std::nullopt;
    if (value == edges[m - 1]) return m - 2;
    const auto it = std::upper_bound(edges.begin(), edges.end(), value);
    return static_cast<std::size_t>(it - edges.begin()) - 1;
}

// Returns the first row from start on whose window of rows holds at least hits true entries. The
// row found need not be true itself: for false, true, true with hits 1 and window 3 it is row 0.
// Near the end the window shrinks but hits does not, and a start outside the mask is moved to its
// nearest row.
std::optional<std::size_t> find_sustained_start(const Mask& mask, std::int64_t start, std::size_t hits,
                                                std::size_t window) {
    const std::size_t n = mask.size();
    if (n == 0) return std::nullopt;
    const auto first = static_cast<std::size_t>(std::clamp<std::int64_t>(start, 0, static_cast<std::int64_t>(n) - 1));
    const std::size_t w = std::max<std::size_t>(window, 1);
    // Sliding count of the true entries in [i, min(n, i + w)).
    std::size_t count = 0;
    std::size_t end = first;
    for (std::size_t i = first; i < n; ++i) {
        const std::size_t want = std::min(n, i + w);
        while (end < want) count += mask[end++] ? 1 : 0;
        if (count >= hits) return i;
        // Row i leaves the window here. It has been counted, because end is always past i by now,
        // so the unsigned count cannot drop below zero.
        if (mask[i]) --count;
    }
    return std::nullopt;
}

// Returns half-open ranges that together cover all rows. Only a step strictly greater than gap
// splits: times 0, 1, 5, 6 with gap 2 give [0, 2) and [2, 4). A NaN time never splits, as its
// comparison is false.
std::vector<IndexRange> split_at_gaps(std::span<const double> times, double gap) {
    std::vector<IndexRange> out;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (i == 0 || times[i] - times[i - 1] > gap) {
            // The end set when a range is opened is provisional; it is corrected here, or after
            // the loop for the last range.
            if (!out.empty()) out.back().end = i;
            out.push_back({i, i + 1});
        }
    }
    if (!out.empty()) out.back().end = times.size();
    return out;
}

std::vector<IndexRange> true_runs(const Mask& mask) {
    std::vector<IndexRange> out;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (!mask[i]) continue;
        // A true row directly after the last range extends it; otherwise a new one begins. The
        // mask 0, 1, 1, 0, 1 gives [1, 3) and [4, 5).
        if (!out.empty() && out.back().end == i) {
            out.back().end = i + 1;
        } else {
            out.push_back({i, i + 1});
        }
    }
    return out;
}

double smoothstep(double a, double b, double t) {
    // Without a proper interval the curve becomes a hard step at b, which also avoids dividing by
    // zero when a equals b.
    if (!std::isfinite(a) || !std::isfinite(b) || b <= a) return t >= b ? 1.0 : 0.0;
    const double x = clip((t - a) / (b - a), 0.0, 1.0);
    // Rises from 0 to 1 with zero slope at both ends; a quarter of the way along it gives 0.0625 *
    // 2.5 = 0.15625.
    return x * x * (3.0 - 2.0 * x);
}

Series smoothstep(double a, double b, std::span<const double> t) {
    Series out(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) out[i] = smoothstep(a, b, t[i]);
    return out;
}

Series gradient(std::span<const double> f, double dx) {
    const std::size_t n = f.size();
    Series out(n, NaN);
    if (n < 2) return out;
    // Inner rows use the neighbours on both sides; the two end rows have only one neighbour and
    // use the simple difference.
    for (std::size_t i = 1; i + 1 < n; ++i) out[i] = (f[i + 1] - f[i - 1]) / (2.0 * dx);
    out[0] = (f[1] - f[0]) / dx;
    out[n - 1] = (f[n - 1] - f[n - 2]) / dx;
    return out;
}

Series gradient(std::span<const double> f, std::span<const double> t) {
    const std::size_t n = std::min(f.size(), t.size());
    if (n < 2) return Series(f.size(), NaN);
    Series dx(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) dx[i] = t[i + 1] - t[i];
    // numpy takes the uniform formula when every spacing is exactly the same.
    if (std::all_of(dx.begin(), dx.end(), [&](double d) { return d == dx[0]; }))
        return gradient(f.first(n), dx[0]);
    Series out(n, NaN);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double h1 = dx[i - 1];
        const double h2 = dx[i];
        // Weights for uneven spacing, which make the slope exact for a parabola apart from
        // rounding. With f = t * t at t = 0, 1, 3 the spacings are 1 and 2, the weights -2/3, 1/2
        // and 1/6, and the slope at 1 is 0.5 + 9/6 = 2.
        const double a = -h2 / (h1 * (h1 + h2));
        const double b = (h2 - h1) / (h1 * h2);
        const double c = h1 / (h2 * (h1 + h2));
        out[i] = a * f[i - 1] + b * f[i] + c * f[i + 1];
    }
    out[0] = (f[1] - f[0]) / dx[0];
    out[n - 1] = (f[n - 1] - f[n - 2]) / dx[n - 2];
    return out;
}

// Removes jumps by adding whole periods, summed up in correction and carried on to all later rows.
// With period 360, 350 followed by 10 has dd = -340 and ddmod = 20, so the step is 360 and the
// second value becomes 370. A NaN enters correction and makes every row from there on NaN.
Series unwrap(std::span<const double> values, double period) {
    const std::size_t n = values.size();
    Series out(values.begin(), values.end());
    const double high = period / 2.0;
    const double low = -high;
    double correction = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        const double dd = values[i] - values[i - 1];
        double ddmod = np_mod(dd - low, period) + low;
        // A jump of exactly half a period keeps its own direction.
        if (ddmod == low && dd > 0) ddmod = high;
        double step = ddmod - dd;
        // For a small jump the step should be 0 but may hold rounding residue from the modulo,
        // which correction would pile up row by row.
        if (std::abs(dd) < high) step = 0.0;
        correction += step;
        out[i] = values[i] + correction;
    }
    return out;
}

double radians(double degrees) { return degrees * (std::numbers::pi / 180.0); }
double degrees(double radians) { return radians * (180.0 / std::numbers::pi); }

// The detour through radians means that even values needing no correction can come back changed in
// their last bits.
Series unwrap_degrees(std::span<const double> values) {
    Series r(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) r[i] = radians(values[i]);
    Series u = unwrap(r);
    for (double& v : u) v = degrees(v);
    return u;
}

}  // namespace zorvik::num
