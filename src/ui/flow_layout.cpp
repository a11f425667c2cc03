/*
 * Arranges items in lines like the words of a text, breaking where the next group no longer fits.
 * arrange does all the line breaking: heightForWidth runs it without moving anything, and
 * setGeometry runs the same steps and moves the items, so the height reported for a width agrees
 * with the placing. The items stay in entries_ in the order they were added, and empty ones, such
 * as those of hidden widgets, are passed over. The layout owns its items, but not the widgets in
 * them.
 */
#include "ui/flow_layout.hpp"

#include <algorithm>

#include <QWidget>

namespace zorvik {

FlowLayout::FlowLayout(QWidget* parent, int horizontal_spacing, int vertical_spacing)
    : QLayout(parent), horizontal_spacing_(horizontal_spacing), vertical_spacing_(vertical_spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // Deletes the layout items only; the widgets belong to their parent widget.
    for (Entry& entry : entries_) delete entry.item;
}

void FlowLayout::add(QWidget* widget, int leading, unsigned flags) {
    if (!widget) return;
    // Gives the widget the parent of this layout. A layout without a parent widget yet passes it
    // on once it is installed in one.
    addChildWidget(widget);
    entries_.push_back({new QWidgetItem(widget), leading, flags});
    invalidate();
}

void FlowLayout::addItem(QLayoutItem* item) { entries_.push_back({item, -1, none}); }

int FlowLayout::count() const { return static_cast<int>(entries_.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return entries_[static_cast<std::size_t>(index)].item;
}

// The caller owns the returned item. An index out of range gives null, which ends the usual loop
// of taking item 0 until none is left.
QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = entries_[static_cast<std::size_t>(index)].item;
    entries_.erase(entries_.begin() + index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

// A trial run: the rectangle's height of 0 plays no part, since only the width decides the breaks.
int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
    // The widest single item (or glued group) sets the least width.
    QSize size;
    int group = 0;
    for (const Entry& entry : entries_) {
        if (entry.item->isEmpty()) continue;
        const int width = std::max(entry.item->minimumSize().width(), 0);
        const int gap = entry.leading < 0 ? horizontal_spacing_ : entry.leading;
        // A glued item widens the group, as the two cannot be parted: a label of 40, a gap of 6
        // and a field of 100 need 146. Any other item starts again at its own width.
        group = (entry.flags & glue) && group > 0 ? group + gap + width : width;
        size = size.expandedTo(QSize(group, entry.item->minimumSize().height()));
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // Everything on one line.
    int width = 0;
    int height = 0;
    bool first = true;
    for (const Entry& entry : entries_) {
        if (entry.item->isEmpty()) continue;
        const QSize hint = entry.item->sizeHint();
        if (!first) width += entry.leading < 0 ? horizontal_spacing_ : entry.leading;
        first = false;
        width += hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    // The base class stores the rectangle that geometry() returns.
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int left = area.x();
    // At least one pixel wide, so an area without width still gives a usable right edge.
    const int right = area.x() + std::max(area.width(), 1);

    struct Placed {
        QLayoutItem* item;
        int x;
        int width;
        int height;
        bool push_right;
    };
    std::vector<Placed> line;
    int y = area.y();
    int line_height = 0;

    const auto finish_line = [&] {
        if (line.empty()) return;
        if (apply) {
            const auto pushed = std::find_if(line.begin(), line.end(), [](const Placed& p) { return p.push_right; });
            if (pushed != line.end()) {
                // The shift is the room left after the last item: with the right edge at 400 and
                // the line ending at 340, the first pushed item and all after it move by 60. The
                // gaps between them stay as they are.
                const int shift = std::max(right - (line.back().x + line.back().width), 0);
                for (auto it = pushed; it != line.end(); ++it) it->x += shift;
            }
            // Centres each item in its line: one 20 high in a line of 30 sits 5 lower.
            for (const Placed& p : line) p.item->setGeometry(QRect(p.x, y + (line_height - p.height) / 2, p.width, p.height));
        }
        y += line_height + vertical_spacing_;
        line.clear();
        line_height = 0;
    };

    // Visible items in groups: an item with `glue` joins the group before it. A hidden item's line
    // break passes to the next visible one.
    struct Group {
        std::vector<const Entry*> items;
        bool breaks = false;
    };
    std::vector<Group> groups;
    bool pending_break = false;
    for (const Entry& entry : entries_) {
        const bool breaks = pending_break || (entry.flags & line_break);
        if (entry.item->isEmpty()) {
            pending_break = breaks;
            continue;
        }
        // A line break wins over glue, and a glued item with no visible item before it starts a
        // group of its own.
        if (groups.empty() || !(entry.flags & glue) || breaks) groups.push_back({{}, breaks});
        groups.back().items.push_back(&entry);
        pending_break = false;
    }

    const auto gap_of = [this](const Entry& entry) { return entry.leading < 0 ? horizontal_spacing_ : entry.leading; };
    int x = left;
    for (const Group& group : groups) {
        int group_width = 0;
        for (std::size_t i = 0; i < group.items.size(); ++i) {
            if (i > 0) group_width += gap_of(*group.items[i]);
            group_width += group.items[i]->item->sizeHint().width();
        }
        const int gap = gap_of(*group.items.front());
        // With x at 250, a gap of 18 and a group of 40, the end would be 308, so a right edge of
        // 300 wraps the group. The first group of a line is never wrapped, however wide, or it
        // would leave an empty line.
        if (!line.empty() && (group.breaks || x + gap + group_width > right)) {
            finish_line();
            x = left;
        }
        if (!line.empty()) x += gap;
        for (std::size_t i = 0; i < group.items.size(); ++i) {
            const Entry& entry = *group.items[i];
            if (i > 0) x += gap_of(entry);
            const QSize hint = entry.item->sizeHint();
            const QSize least = entry.item->minimumSize();
            // An item wider than what is left of its line shrinks, down to its minimum.
            const int width = std::max(std::min(hint.width(), right - x), std::min(least.width(), hint.width()));
            line.push_back({entry.item, x, width, hint.height(), (entry.flags & push_right) != 0});
            line_height = std::max(line_height, hint.height());
            x += width;
        }
    }
    if (!line.empty()) finish_line();
    // Each finished line adds the spacing below it, and the last one needs none: two lines of 30
    // with a spacing of 8 bring y to 76, and 68 are used.
    const int used = y - area.y() - (y > area.y() ? vertical_spacing_ : 0);
    const QMargins m = contentsMargins();
    return std::max(used, 0) + m.top() + m.bottom();
}

}  // namespace zorvik
