#pragma once
// The nearest point of a line (or the nearest X of a row list) under the pointer without a scan of
// every point: the finite points are summarised in blocks (their X and Y extent), and a block
// whose box lies farther than the best point found so far is never read. With X in order (the
// usual case) the search starts at the pointer's block, found by binary search, and walks outward
// until the X distance alone exceeds the best; with X in any other order every block's bound is
// checked instead. Either way the result is the one a full scan gives: the first point (in index
// order) of smallest distance.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace zorvik {

struct NearestPoint {
    std::size_t index = 0;
    double distance = 0.0;
};

class PointSearchIndex {
public:
    static constexpr std::size_t BLOCK = 128;

    // `ys` empty: the points are the finite X alone (a 1-D search).
    PointSearchIndex(std::span<const double> xs, std::span<const double> ys);

    // Whether this index was made for these very buffers.
    bool made_for(std::span<const double> xs, std::span<const double> ys) const;
    // The finite points' X never decreases in index order.
    bool sorted() const { return sorted_; }

    // With Y: distance ((x - px) / x_span)^2 + ((y - py) / y_span)^2. Without Y: |x - px|.
    // The first point of smallest distance; none without a finite point.
    std::optional<NearestPoint> nearest(std::span<const double> xs, std::span<const double> ys, double px, double py,
                                        double x_span, double y_span) const;

private:
    struct Block {
        std::size_t begin, end;  // index range [begin, end)
        double x_min, x_max, y_min, y_max;
    };
    std::vector<Block> blocks_;  // blocks holding at least one finite point, in index order
    bool sorted_ = true;
    const double* x_data_ = nullptr;
    const double* y_data_ = nullptr;
    std::size_t x_size_ = 0, y_size_ = 0;
};

// Shared by every copy of one plot series: the index is made at the first lookup and made again
// only when asked for other buffers.
class LazyPointSearch {
public:
    const PointSearchIndex& index(std::span<const double> xs, std::span<const double> ys) const;
    // An index exists (a lookup has gone through the search).
    bool built() const { return index_ != nullptr; }

private:
    mutable std::unique_ptr<PointSearchIndex> index_;
};

}  // namespace zorvik
