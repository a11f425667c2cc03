#pragma once
// Work on large tables spread over the machine's cores, with the serial outcome.

#include <cstddef>
#include <functional>

namespace zorvik {

// f(k) for every k below `count`, each on a thread of its own (the caller's for the first). After
// all have ended, the exception of the lowest k that threw is rethrown, so the outcome does not
// depend on timing.
void run_parts(std::size_t count, const std::function<void(std::size_t)>& f);

// The most ranges for_row_ranges and for_row_parts make.
inline constexpr std::size_t MAX_ROW_PARTS = 8;

// f(begin, end) over [0, rows) in consecutive ranges, on several threads once `rows` is large
// (at least `min_rows` a range, at most 8 ranges); one call on the caller's thread otherwise.
void for_row_ranges(std::size_t rows, std::size_t min_rows, const std::function<void(std::size_t, std::size_t)>& f);
// The same with the range's number k (in row order) first: f(k, begin, end). Returns how many
// ranges there were.
std::size_t for_row_parts(std::size_t rows, std::size_t min_rows,
                          const std::function<void(std::size_t, std::size_t, std::size_t)>& f);

}  // namespace zorvik
