#pragma once
// Item views report a double click of any mouse button; the lists of this window act on the left
// one only. The filter notes the button of the last double click on a view's viewport, so the
// handler of the view's double-click signal can ask for it.

#include <QAbstractItemView>
#include <QEvent>
#include <QMouseEvent>

namespace zorvik {

class DoubleClickButton : public QObject {
public:
    explicit DoubleClickButton(QAbstractItemView* view) : QObject(view) {
        view->viewport()->installEventFilter(this);
    }
    bool left() const { return button_ == Qt::LeftButton; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick) button_ = static_cast<QMouseEvent*>(event)->button();
        return QObject::eventFilter(watched, event);
    }

private:
    // A signal that no mouse event brought counts as the left button.
    Qt::MouseButton button_ = Qt::LeftButton;
};

}  // namespace zorvik
