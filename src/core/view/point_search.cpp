/*
 * Finds the nearest finite point by discarding whole blocks whose bounding box is already too far
 * away. The constructor records the boxes and whether X is in order; nearest() then uses that flag
 * to choose between an outward walk and a check of every box. The index holds no copy of the
 * points, so nearest() must be given the same buffers it was built from. LazyPointSearch keeps one
 * index and replaces it when the buffers differ.
 */
#include "core/view/point_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zorvik {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

struct Best {
    double distance = INF;
    std::size_t index = 0;
    bool found = false;
    // The index tie-break is needed because blocks are not read in index order. If index 300 was
    // found first at distance 2, index 40 at distance 2 still replaces it, as a full scan would
    // have it.
    void offer(double distance_, std::size_t index_) {
        if (!found || distance_ < distance || (distance_ == distance && index_ < index)) {
            distance = distance_;
            index = index_;
            found = true;
        }
    }
};

// Distance from v to [lo, hi]; 0 inside.
double gap(double v, double lo, double hi) { return v < lo ? lo - v : v > hi ? v - hi : 0.0; }

}  // namespace

PointSearchIndex::PointSearchIndex(std::span<const double> xs, std::span<const double> ys)
    : x_data_(xs.data()), y_data_(ys.data()), x_size_(xs.size()), y_size_(ys.size()) {
    const bool with_y = !ys.empty();
    const std::size_t n = with_y ? std::min(xs.size(), ys.size()) : xs.size();
    blocks_.reserve(n / BLOCK + 1);
    // Carried across block borders, so a step back between two blocks also clears sorted_.
    // Starting at minus infinity keeps the first finite X from counting as a step back.
    double last_x = -INF;
    for (std::size_t begin = 0; begin < n; begin += BLOCK) {
        const std::size_t end = std::min(n, begin + BLOCK);
        Block block{begin, end, INF, -INF, INF, -INF};
        bool any = false;
        for (std::size_t i = begin; i < end; ++i) {
            const double x = xs[i];
            const double y = with_y ? ys[i] : 0.0;
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            any = true;
            if (x < last_x) sorted_ = false;
            last_x = x;
            block.x_min = std::min(block.x_min, x);
            block.x_max = std::max(block.x_max, x);
            block.y_min = std::min(block.y_min, y);
            block.y_max = std::max(block.y_max, y);
        }
        // A block without finite points would keep x_max at minus infinity and break the ascending
        // order that the binary search in nearest() relies on.
        if (any) blocks_.push_back(block);
    }
}

bool PointSearchIndex::made_for(std::span<const double> xs, std::span<const double> ys) const {
    // Compares addresses and lengths, not contents, so the values must stay as they were when the
    // index was built.
    return xs.data() == x_data_ && xs.size() == x_size_ && ys.data() == y_data_ && ys.size() == y_size_;
}

std::optional<NearestPoint> PointSearchIndex::nearest(std::span<const double> xs, std::span<const double> ys,
                                                      double px, double py, double x_span, double y_span) const {
    if (blocks_.empty() || std::isnan(px) || (!ys.empty() && std::isnan(py))) return std::nullopt;
    const bool with_y = !ys.empty();
    // The same arithmetic for points and for block bounds, so a bound never exceeds the distance
    // of a point inside its block.
    auto combine = [&](double dx, double dy) {
        // Without Y the spans are not used. With Y the result stays squared: dx 3 over span 10 and
        // dy 1 over span 5 give 0.09 + 0.04 = 0.13.
        if (!with_y) return std::fabs(dx);
        const double nx = dx / x_span;
        const double ny = dy / y_span;
        return nx * nx + ny * ny;
    };
    auto x_part = [&](double dx) { return combine(dx, 0.0); };
    auto bound = [&](const Block& b) {
        return combine(gap(px, b.x_min, b.x_max), with_y ? gap(py, b.y_min, b.y_max) : 0.0);
    };
    Best best;
    auto scan = [&](const Block& b) {
        for (std::size_t i = b.begin; i < b.end; ++i) {
            const double x = xs[i];
            const double y = with_y ? ys[i] : 0.0;
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            best.offer(combine(x - px, with_y ? y - py : 0.0), i);
        }
    };

    if (sorted_) {
        // The first block that reaches px; blocks before it lie wholly left of it.
        const auto start = std::lower_bound(blocks_.begin(), blocks_.end(), px,
                                            [](const Block& b, double v) { return b.x_max < v; });
        // When px lies right of every block, k equals the block count: the first loop does nothing
        // and the second starts at the last block.
        const std::size_t k = static_cast<std::size_t>(start - blocks_.begin());
        for (std::size_t j = k; j < blocks_.size(); ++j) {
            const Block& b = blocks_[j];
            // With X in order the X gap only grows from here on, so no later block can do better.
            // The test is strict because an equally distant block may still hold an earlier index.
            if (best.found && x_part(gap(px, b.x_min, b.x_max)) > best.distance) break;
            if (!best.found || bound(b) <= best.distance) scan(b);
        }
        for (std::size_t j = k; j-- > 0;) {
            const Block& b = blocks_[j];
            if (best.found && x_part(gap(px, b.x_min, b.x_max)) > best.distance) break;
            if (!best.found || bound(b) <= best.distance) scan(b);
        }
    } else {
        // Any order: the block of the smallest bound first, then every block that may hold a
        // nearer (or an equally near, earlier) point.
        std::size_t first = 0;
        double first_bound = INF;
        for (std::size_t j = 0; j < blocks_.size(); ++j) {
            const double b = bound(blocks_[j]);
            if (b < first_bound) {
                first_bound = b;
                first = j;
            }
        }
        // Every stored block has a finite point, so this scan sets a real best distance for the
        // pruning below.
        scan(blocks_[first]);
        for (std::size_t j = 0; j < blocks_.size(); ++j)
            if (j != first && bound(blocks_[j]) <= best.distance) scan(blocks_[j]);
    }
    if (!best.found) return std::nullopt;
    return NearestPoint{best.index, best.distance};
}

const PointSearchIndex& LazyPointSearch::index(std::span<const double> xs, std::span<const double> ys) const {
    // A rebuild destroys the previous index, so a reference returned earlier is valid only until a
    // call with other buffers.
    if (!index_ || !index_->made_for(xs, ys)) index_ = std::make_unique<PointSearchIndex>(xs, ys);
    return *index_;
}

}  // namespace zorvik
