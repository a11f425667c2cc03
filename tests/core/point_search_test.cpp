// The block search for the nearest point must give exactly what a scan of every point gives: the
// first point of smallest distance, with X in order, with line breaks, with X out of order and
// on ties.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/view/chart_gestures.hpp"
#include "core/view/point_search.hpp"

namespace zorvik {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Line {
    std::string name;
    std::vector<double> x, y;
};

// Lines of a few thousand points (many blocks) that make the search's shortcuts matter.
std::vector<Line> lines() {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Line> out;
    const std::size_t n = 5000;
    Line smooth{"smooth with breaks", {}, {}};
    Line noisy{"noise", {}, {}};
    Line steps{"steps with repeated X", {}, {}};
    Line shuffled{"X out of order", {}, {}};
    Line flat{"one value, every point twice", {}, {}};
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i);
        smooth.x.push_back(i % 700 == 699 ? NaN : t);
        smooth.y.push_back(i % 1300 == 5 ? NaN : std::sin(t / 300.0) * 50.0);
        noisy.x.push_back(t * 0.5);
        noisy.y.push_back(unit(random) * 100.0 - 50.0);
        steps.x.push_back(std::floor(t / 10.0));
        steps.y.push_back(static_cast<double>((i * 37) % 11));
        shuffled.x.push_back(unit(random) * 5000.0);
        shuffled.y.push_back(unit(random) * 100.0);
        flat.x.push_back(std::floor(t / 2.0));
        flat.y.push_back(3.0);
    }
    out = {smooth, noisy, steps, shuffled, flat};
    out.push_back({"all breaks", std::vector<double>(300, NaN), std::vector<double>(300, 1.0)});
    out.push_back({"one point", {NaN, 42.0, NaN}, {1.0, 2.0, 3.0}});
    return out;
}

TEST(PointSearch, SameAnswerAsTheScanOfEveryPoint) {
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> px_of(-500.0, 5500.0);
    std::uniform_real_distribution<double> py_of(-80.0, 120.0);
    for (const Line& line : lines()) {
        const LazyPointSearch search;
        for (int k = 0; k < 400; ++k) {
            const double px = k % 50 == 0 ? std::floor(px_of(random)) : px_of(random);
            const double py = py_of(random);
            // Narrow and wide views: the X span weighs X against Y.
            const double x_span = k % 3 == 0 ? 20.0 : 5000.0;
            const auto scanned = nearest_line_point(line.x, line.y, px, py, x_span, 100.0);
            const auto searched = nearest_line_point(line.x, line.y, px, py, x_span, 100.0, &search);
            ASSERT_EQ(scanned.has_value(), searched.has_value()) << line.name;
            if (!scanned) continue;
            EXPECT_EQ(searched->index, scanned->index) << line.name << " at " << px << ", " << py;
            EXPECT_EQ(searched->distance, scanned->distance) << line.name;
        }
        EXPECT_EQ(search.built(), true) << line.name;
        EXPECT_EQ(search.index(line.x, line.y).sorted(), line.name != "X out of order") << line.name;
    }
}

TEST(PointSearch, SharedRowsInAndOutOfOrder) {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> x_of(-10.0, 2010.0);
    std::vector<double> ordered, unordered;
    for (int i = 0; i < 2000; ++i) {
        ordered.push_back(i % 97 == 0 ? NaN : std::floor(i / 3.0));  // NaT rows, repeated X
        unordered.push_back(static_cast<double>((i * 7919) % 2000));
    }
    for (const std::vector<double>* xs : {&ordered, &unordered}) {
        const LazyPointSearch search;
        for (int k = 0; k < 500; ++k) {
            const double x = k % 4 == 0 ? std::floor(x_of(random)) + 0.5 : x_of(random);
            EXPECT_EQ(nearest_shared_row(*xs, x, &search), nearest_shared_row(*xs, x)) << x;
        }
    }
    const LazyPointSearch search;
    EXPECT_EQ(nearest_shared_row(ordered, NaN, &search), std::nullopt);
    const std::vector<double> none(5, NaN);
    EXPECT_EQ(nearest_shared_row(none, 1.0, &search), std::nullopt);
    // The same holder asked for other buffers answers for those.
    const std::vector<double> other = {100.0, 200.0};
    EXPECT_EQ(nearest_shared_row(other, 190.0, &search), 1u);
}

}  // namespace
}  // namespace zorvik
