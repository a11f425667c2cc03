/*
 * Cuts row work into consecutive ranges and runs them on short-lived threads plus the caller's
 * own. for_row_ranges goes through for_row_parts, which chooses the number of ranges and uses
 * run_parts only for two or more.
 */
#include "core/parallel.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace zorvik {

void run_parts(std::size_t count, const std::function<void(std::size_t)>& f) {
    std::vector<std::exception_ptr> failures(count);
    // An exception leaving a thread's function would end the process, so each part stores its own
    // in a separate slot, which needs no lock.
    const auto guarded = [&](std::size_t k) {
        try {
            f(k);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(count > 0 ? count - 1 : 0);
    std::size_t started = 1;
    try {
        for (; started < count; ++started) threads.emplace_back(guarded, started);
    } catch (const std::system_error&) {
        // No more threads to be had: the parts not started run here, after the first.
    }
    if (count > 0) guarded(0);
    for (std::size_t k = started; k < count; ++k) guarded(k);
    for (auto& t : threads) t.join();
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

std::size_t for_row_parts(std::size_t rows, std::size_t min_rows,
                          const std::function<void(std::size_t, std::size_t, std::size_t)>& f) {
    const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MAX_ROW_PARTS);
    // With min_rows 100, 250 rows make 2 parts if the cores allow; fewer than 200 rows stay on the
    // caller's thread.
    const std::size_t parts = std::clamp<std::size_t>(rows / std::max<std::size_t>(min_rows, 1), 1, cores);
    if (parts == 1) {
        f(0, 0, rows);
        return 1;
    }
    // Each end is the next begin, so no row is lost or doubled: 10 rows in 3 parts give 0-3, 3-6
    // and 6-10.
    run_parts(parts, [&](std::size_t k) { f(k, rows * k / parts, rows * (k + 1) / parts); });
    return parts;
}

void for_row_ranges(std::size_t rows, std::size_t min_rows, const std::function<void(std::size_t, std::size_t)>& f) {
    for_row_parts(rows, min_rows, [&f](std::size_t, std::size_t begin, std::size_t end) { f(begin, end); });
}

}  // namespace zorvik
