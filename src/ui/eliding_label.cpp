/*
 * Lays a text out on at most a set number of lines, cuts the last one to fit, and paints the
 * result in place of QLabel's own text. shown_lines does this for painting and, when there are
 * several lines, for the check in is_elided, so both follow the same cutting rule. QLabel keeps
 * the uncut text, and the lines are worked out from it afresh each time, with nothing cached. A
 * new text, size, font or style leads to refresh_tooltip, and so does each paint.
 */
#include "ui/eliding_label.hpp"

#include <algorithm>

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>

namespace zorvik {

namespace {

// Line feeds and tabs as blanks: the label lays out its own lines.
QString flattened(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')) c = QLatin1Char(' ');
    return out;
}

}  // namespace

ElidingLabel::ElidingLabel(QWidget* parent, int lines, Qt::TextElideMode mode)
    : QLabel(parent), lines_(std::max(lines, 1)), mode_(mode) {
    // Markup in a text stays visible as typed, which matches the painting below: it draws plain
    // characters only.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The fixed policy holds the height at that of sizeHint, which follows the line count and the
    // font, not the length of the text.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidingLabel::setText(const QString& text) {
    QLabel::setText(text);
    refresh_tooltip();
    update();
}

int ElidingLabel::text_width() const { return std::max(contentsRect().width(), 0); }

QStringList ElidingLabel::shown_lines(int width) const {
    const QString text = flattened(QLabel::text());
    const QFontMetrics metrics = fontMetrics();
    if (lines_ == 1 || text.isEmpty()) return {metrics.elidedText(text, mode_, width)};
    QStringList out;
    // The layout and mid() use the same flattened string, so the offsets of a QTextLine fit it.
    // With lines_ at 3, two lines keep their natural breaks and the third gets everything from its
    // textStart() on.
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (out.size() < lines_) {
        QTextLine line = layout.createLine();
        // The text is used up, so a short text gives fewer lines than lines_.
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const int start = line.textStart();
        if (out.size() == lines_ - 1) {
            // The last line takes the rest of the text, cut when it is too long.
            out << metrics.elidedText(text.mid(start).trimmed(), mode_, width);
            break;
        }
        out << text.mid(start, line.textLength()).trimmed();
    }
    layout.endLayout();
    return out;
}

bool ElidingLabel::is_elided() const {
    const QString text = flattened(QLabel::text());
    if (text.isEmpty()) return false;
    const int width = text_width();
    if (lines_ == 1) return fontMetrics().horizontalAdvance(text) > width;
    const QStringList lines = shown_lines(width);
    // Trimming drops the blanks at the breaks, so both sides are simplified before the comparison:
    // "red green" on two lines joins to "red green" again, while a cut line ends in a different
    // text.
    QString joined = lines.join(QLatin1Char(' ')).simplified();
    return joined != text.simplified();
}

void ElidingLabel::refresh_tooltip() {
    const QString tip = is_elided() ? QLabel::text() : QString();
    // Runs on each paint, so an unchanged tooltip is left alone and sends no change event.
    if (toolTip() != tip) setToolTip(tip);
}

QSize ElidingLabel::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const QMargins m = contentsMargins();
    const int extra = 2 * margin();
    // The spare pixel keeps a label of exactly this width from cutting its text.
    const int width = metrics.horizontalAdvance(flattened(QLabel::text())) + 1;
    return {width + m.left() + m.right() + extra, lines_ * metrics.lineSpacing() + m.top() + m.bottom() + extra};
}

QSize ElidingLabel::minimumSizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const QMargins m = contentsMargins();
    const int extra = 2 * margin();
    const int width = std::min(metrics.horizontalAdvance(QStringLiteral("Wwww…")), sizeHint().width());
    return {width + m.left() + m.right() + extra, lines_ * metrics.lineSpacing() + m.top() + m.bottom() + extra};
}

void ElidingLabel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);  // frame and style-sheet background, not QLabel's own text
    refresh_tooltip();
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QFontMetrics metrics = fontMetrics();
    const QStringList lines = shown_lines(area.width());
    const int total = static_cast<int>(lines.size()) * metrics.lineSpacing();
    int y = area.y();
    // Two lines of 16 in an area 40 high start 4 below its top. When the lines are higher than the
    // area, they start at the top.
    if (alignment() & Qt::AlignVCenter) y += std::max((area.height() - total) / 2, 0);
    else if (alignment() & Qt::AlignBottom) y += std::max(area.height() - total, 0);
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    for (const QString& line : lines) {
        const QRect line_rect(area.x(), y, area.width(), metrics.lineSpacing());
        style()->drawItemText(&painter, line_rect, static_cast<int>(horizontal | Qt::AlignVCenter), palette(),
                              isEnabled(), line, foregroundRole());
        y += metrics.lineSpacing();
    }
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refresh_tooltip();
}

void ElidingLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // Both size hints come from the font metrics, so the parent layout has to ask for them
        // again.
        updateGeometry();
        refresh_tooltip();
    }
}

}  // namespace zorvik
