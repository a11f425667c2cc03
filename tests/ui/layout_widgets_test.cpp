// The wrapping row layout and the label that cuts its text: where items land at a given width,
// and when a label cuts, what it shows and tells.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QWidget>

#include "support/qt_test_support.hpp"
#include "ui/eliding_label.hpp"
#include "ui/flow_layout.hpp"

namespace zorvik {
namespace {

using testing::test_app;

struct Item {
    int width;
    // -1 means that the layout's own gap applies. With the gap of 10 used below, a second item
    // after one of width 100 lands at x = 110.
    int leading = -1;
    unsigned flags = FlowLayout::none;
    bool hidden = false;
};

struct FlowCase {
    const char* name;
    int width;
    std::vector<Item> items;
    std::vector<QPoint> expected;  // top-left of each item; hidden ones (-1, -1)
    int height;
};

TEST(FlowLayout, PlacesItemsLineByLine) {
    test_app();
    using F = FlowLayout;
    const std::vector<FlowCase> cases = {
        {"all on one line", 400, {{100}, {100}, {100}}, {{0, 0}, {110, 0}, {220, 0}}, 20},
        {"wraps where the width runs out", 330, {{100}, {100}, {100}, {100}}, {{0, 0}, {110, 0}, {220, 0}, {0, 28}}, 48},
        {"own leading gap, not at a line start", 250, {{100}, {100, 30}, {100, 30}}, {{0, 0}, {130, 0}, {0, 28}}, 48},
        {"glued items wrap together", 250, {{150}, {60}, {60, 6, F::glue}}, {{0, 0}, {0, 28}, {66, 28}}, 48},
        {"line break", 900, {{100}, {100, -1, F::line_break}, {100}}, {{0, 0}, {0, 28}, {110, 28}}, 48},
        {"pushed to the right edge", 500, {{100}, {100, -1, F::push_right}, {50}}, {{0, 0}, {340, 0}, {450, 0}}, 20},
        {"hidden item passes its break on", 900, {{100}, {100, -1, F::line_break, true}, {100}},
         {{0, 0}, {-1, -1}, {0, 28}}, 48},
    };
    for (const FlowCase& c : cases) {
        QWidget host;
        // The arguments after the host are the gap between items and the gap between lines.
        auto* flow = new FlowLayout(&host, 10, 8);
        std::vector<QWidget*> widgets;
        for (const Item& item : c.items) {
            auto* w = new QWidget(&host);
            w->setFixedSize(item.width, 20);
            flow->add(w, item.leading, item.flags);
            // Hidden explicitly after it was added; the other children become visible together
            // with the host.
            if (item.hidden) w->setVisible(false);
            widgets.push_back(w);
        }
        host.show();
        // Asked before anything is placed: the height must follow from the width alone and agree
        // with the placement below.
        EXPECT_EQ(flow->heightForWidth(c.width), c.height) << c.name;
        flow->setGeometry(QRect(0, 0, c.width, c.height));
        for (std::size_t i = 0; i < widgets.size(); ++i) {
            // A hidden widget's position is not checked; the substitute only fills its place in
            // the list.
            const QPoint at = c.items[i].hidden ? QPoint(-1, -1) : widgets[i]->pos();
            EXPECT_EQ(at, c.expected[i]) << c.name << " item " << i;
        }
    }
}

TEST(FlowLayout, LeastWidthIsTheWidestGroup) {
    test_app();
    QWidget host;
    auto* flow = new FlowLayout(&host, 10, 8);
    for (const int width : {80, 60, 120}) {
        auto* w = new QWidget(&host);
        w->setFixedSize(width, 20);
        // The 60 is glued to the 80, which gives the groups 80 + 6 + 60 = 146 and 120. Each item
        // has its own gap of 6, so the 10 of the layout plays no part, and the gap of the first
        // item is not counted.
        flow->add(w, 6, width == 60 ? FlowLayout::glue : FlowLayout::none);
    }
    EXPECT_EQ(flow->minimumSize().width(), 80 + 6 + 60);
    EXPECT_EQ(flow->sizeHint(), QSize(80 + 6 + 60 + 6 + 120, 20));
}

TEST(ElidingLabel, CutsOnlyWhatDoesNotFitAndTellsTheWholeText) {
    test_app();
    const QString long_text = QStringLiteral("Aktives Importsystem: Graupner HoTT | z.B. Ladegeräte, Höhenmesser, "
                                             "CSV-Dateien anderer technischer Geräte und noch mehr Worte");
    for (const int lines : {1, 2}) {
        ElidingLabel label(nullptr, lines);
        label.resize(160, 100);
        label.show();
        // Measured while the label is still empty; the same height is expected again with the long
        // text.
        const int height = label.sizeHint().height();
        EXPECT_EQ(height, lines * label.fontMetrics().lineSpacing()) << lines;

        label.setText(QStringLiteral("Bereit"));
        EXPECT_FALSE(label.is_elided());
        EXPECT_TRUE(label.toolTip().isEmpty());
        EXPECT_EQ(label.shown_lines(160), QStringList{QStringLiteral("Bereit")});

        label.setText(long_text);
        EXPECT_TRUE(label.is_elided()) << lines;
        EXPECT_EQ(label.toolTip(), long_text);
        EXPECT_EQ(label.text(), long_text);
        EXPECT_EQ(label.sizeHint().height(), height) << "the height never follows the text";
        const QStringList shown = label.shown_lines(160);
        ASSERT_EQ(shown.size(), lines);
        EXPECT_TRUE(shown.back().endsWith(QChar(0x2026))) << shown.back().toStdString();
        // Only with two lines is the first one an uncut beginning of the text. With a single line,
        // front is also the line that ends in the ellipsis.
        if (lines == 2) { EXPECT_TRUE(long_text.startsWith(shown.front())) << shown.front().toStdString(); }
        for (const QString& line : shown) EXPECT_LE(label.fontMetrics().horizontalAdvance(line), 160);

        // The text is not set again: the resize alone has to undo the cut and remove the tooltip.
        label.resize(4000, 100);  // room enough: whole again, no tooltip
        EXPECT_FALSE(label.is_elided());
        EXPECT_TRUE(label.toolTip().isEmpty());
    }
}

}  // namespace
}  // namespace zorvik
