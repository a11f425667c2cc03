#pragma once
// A layout that places its items left to right and starts a new line where the width runs out, so
// a row of controls never squeezes a label or button below the width of its text.
//
// Each item has a leading gap (taken only when it does not start a line) and flags: `glue` keeps it
// on the line of the item before (a label and its control wrap together), `line_break` starts a new
// line before it, `push_right` moves it and the rest of its line to the right edge.

#include <vector>

#include <QLayout>
#include <QRect>

namespace zorvik {

class FlowLayout : public QLayout {
public:
    enum Flag : unsigned { none = 0, glue = 1u, line_break = 2u, push_right = 4u };

    explicit FlowLayout(QWidget* parent = nullptr, int horizontal_spacing = 8, int vertical_spacing = 8);
    ~FlowLayout() override;

    FlowLayout(const FlowLayout&) = delete;
    FlowLayout& operator=(const FlowLayout&) = delete;

    // `leading` < 0: the horizontal spacing.
    void add(QWidget* widget, int leading = -1, unsigned flags = none);

    int horizontal_spacing() const { return horizontal_spacing_; }
    int vertical_spacing() const { return vertical_spacing_; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item = nullptr;
        int leading = -1;
        unsigned flags = none;
    };

    // Lays the items out in `rect` (placing them when `apply`); returns the height used.
    int arrange(const QRect& rect, bool apply) const;

    std::vector<Entry> entries_;
    int horizontal_spacing_;
    int vertical_spacing_;
};

}  // namespace zorvik
