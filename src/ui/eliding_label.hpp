#pragma once
// A label of a fixed number of lines that never grows: a text that needs more room is cut with
// "…" and the whole text becomes the tooltip. text() is always the whole text.

#include <QLabel>
#include <QString>

namespace zorvik {

class ElidingLabel : public QLabel {
public:
    // `lines` >= 1; with more than one line the text wraps at word boundaries first.
    explicit ElidingLabel(QWidget* parent = nullptr, int lines = 1, Qt::TextElideMode mode = Qt::ElideRight);

    // Hides QLabel::setText so the tooltip follows at once.
    void setText(const QString& text);

    int line_count() const { return lines_; }
    // Whether the shown text is cut at the current width.
    bool is_elided() const;
    // The lines as drawn at that width (the last one cut when needed).
    QStringList shown_lines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh_tooltip();
    int text_width() const;

    int lines_;
    Qt::TextElideMode mode_;
};

}  // namespace zorvik
