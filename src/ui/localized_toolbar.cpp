/*
 * Builds the row of chart tools, keeps the history of views that Home, Back and Forward walk
 * through, and writes the canvas to an image file. A click runs the tool named by its action; Pan
 * and Zoom only switch the canvas's mouse mode, and the release that ends a gesture records the
 * new ranges in the history. The margin window works on the same chart through its controller, and
 * it reports its closing so that the toolbar can drop its pointer. Canvas, controller, axes and
 * windows are held in guarded pointers because they can be destroyed in different orders.
 */
#include "ui/localized_toolbar.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <tuple>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRubberBand>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include "core/atomic_file.hpp"
#include "core/i18n.hpp"
#include "ui/chart_controller.hpp"
#include "ui/qt_text.hpp"

namespace zorvik {

namespace {

// A slider holds whole numbers only, so a fraction from 0 to 1 is kept as 0 to 1000: 0.125 is
// position 125, and the finest step is 0.001.
constexpr int SLIDER_STEPS = 1000;

// The tools in the toolkit's order; an empty name is a separator.
const std::vector<std::pair<std::string, std::string>>& default_tools() {
    // The first string is more than a label: tool_icon(), the click handler and tool_action()
    // compare against it, so a renamed tool must change in those places too. The second string is
    // the key of the tool tip.
    static const std::vector<std::pair<std::string, std::string>> tools{
        {"Home", "toolbar_home"},     {"Back", "toolbar_back"}, {"Forward", "toolbar_forward"},
        {"", ""},                     {"Pan", "toolbar_pan"},   {"Zoom", "toolbar_zoom"},
        {"Subplots", "toolbar_subplots"}, {"", ""},             {"Save", "toolbar_save"},
    };
    return tools;
}

// A tool icon drawn with a pen on a 24 x 24 grid (the style has no house, no four-way arrow and
// no magnifier of its own).
template <class Draw>
QIcon drawn_icon(Draw draw) {
    // The same drawing is rendered once per size, so Qt can pick a sharp pixmap instead of
    // stretching one.
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Scaling the painter lets each draw function use grid units. The pen grows with it: 1.8
        // units are 1.2 pixels at size 16 and 3.6 pixels at size 48.
        painter.scale(size / 24.0, size / 24.0);
        painter.setPen(QPen(QColor(QStringLiteral("#2b2b2b")), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        draw(painter);
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon home_icon() {
    return drawn_icon([](QPainter& p) {
        p.drawPolyline(QPolygonF({QPointF(3, 12), QPointF(12, 4), QPointF(21, 12)}));
        // The walls start at y 10, just below the roof line, which is at about 9.3 where x is 6.
        p.drawPolyline(QPolygonF({QPointF(6, 10), QPointF(6, 20), QPointF(18, 20), QPointF(18, 10)}));
        p.drawRect(QRectF(10, 14, 4, 6));
    });
}

QIcon pan_icon() {
    return drawn_icon([](QPainter& p) {
        p.drawLine(QPointF(12, 3), QPointF(12, 21));
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        // Each entry is an arrow tip and the ends of its two wings, 3 units back and 3 to the
        // side; the open line from wing to tip to wing makes the head.
        for (const auto& [tip, a, b] : {std::tuple{QPointF(12, 3), QPointF(9, 6), QPointF(15, 6)},
                                        std::tuple{QPointF(12, 21), QPointF(9, 18), QPointF(15, 18)},
                                        std::tuple{QPointF(3, 12), QPointF(6, 9), QPointF(6, 15)},
                                        std::tuple{QPointF(21, 12), QPointF(18, 9), QPointF(18, 15)}})
            p.drawPolyline(QPolygonF({a, tip, b}));
    });
}

QIcon zoom_icon() {
    return drawn_icon([](QPainter& p) {
        p.drawEllipse(QPointF(10, 10), 6, 6);
        // The handle starts about 6.4 units from the centre of the lens, just outside its radius
        // of 6.
        p.drawLine(QPointF(14.5, 14.5), QPointF(21, 21));
        p.drawLine(QPointF(7, 10), QPointF(13, 10));
        p.drawLine(QPointF(10, 7), QPointF(10, 13));
    });
}

QIcon tool_icon(const std::string& name) {
    // The standard icons come from the application style in force at the moment of the call, which
    // is while the toolbar is being constructed. A name without a branch gives an empty icon.
    QStyle* style = QApplication::style();
    if (name == "Home") return home_icon();
    if (name == "Back") return style->standardIcon(QStyle::SP_ArrowBack);
    if (name == "Forward") return style->standardIcon(QStyle::SP_ArrowForward);
    if (name == "Pan") return pan_icon();
    if (name == "Zoom") return zoom_icon();
    if (name == "Subplots") return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    if (name == "Save") return style->standardIcon(QStyle::SP_DialogSaveButton);
    return {};
}

// Collects the left and right axes of the canvas's first axis rect, hidden ones included; a caller
// that wants only the drawn axes filters by visible(). A null canvas gives an empty list.
std::vector<QCPAxis*> value_axes(QCustomPlot* canvas) {
    std::vector<QCPAxis*> out;
    if (!canvas) return out;
    for (QCPAxis* axis : canvas->axisRect()->axes(QCPAxis::atLeft | QCPAxis::atRight)) out.push_back(axis);
    return out;
}

}  // namespace

// Looks only at direct children of the canvas and takes the first match, so a controller is found
// only if the canvas itself is its parent.
ChartController* chart_controller_of(QCustomPlot* canvas) {
    if (!canvas) return nullptr;
    for (QObject* child : canvas->children())
        if (auto* chart = dynamic_cast<ChartController*>(child)) return chart;
    return nullptr;
}

void save_canvas_image(QCustomPlot* canvas, const QString& path, double scale, int dots_per_inch, bool crop,
                       const char* format) {
    // The pixel count depends on `scale` alone; `dots_per_inch` sets the crop border and the
    // resolution stored in the file. The caller has to pass a pair that fits together.
    if (!canvas) throw std::runtime_error("no chart");
    const int width = std::max(1, canvas->viewport().width());
    const int height = std::max(1, canvas->viewport().height());
    // RGB32 gives each pixel exactly one QRgb, which the row cast in the crop below relies on.
    QImage image = canvas->toPixmap(width, height, scale).toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) throw std::runtime_error("the chart could not be rendered");
    if (crop) {
        // The drawn content: every pixel that is not the white background, plus 0.1 inch.
        const QRgb background = qRgb(255, 255, 255);
        // The bounds start inside out. If no pixel differs from white, right stays -1, the check
        // after the loops fails and the image is kept whole.
        int left = image.width(), right = -1, top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // The mask leaves the top byte out of the comparison, so only red, green and blue
                // decide.
                if ((row[x] & 0xFFFFFF) == (background & 0xFFFFFF)) continue;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        if (right >= left && bottom >= top) {
            // At 150 dots per inch the border is 15 pixels. Content that starts at x = 4 would
            // begin at -11, so the box is cut back to the image and begins at 0.
            const int pad = static_cast<int>(std::lround(0.1 * dots_per_inch));
            const QRect box = QRect(QPoint(left - pad, top - pad), QPoint(right + pad, bottom + pad)).intersected(image.rect());
            image = image.copy(box);
        }
    }
    // Image files store dots per metre: 100 per inch becomes 3937, and 150 per inch becomes 5906.
    const int dots_per_meter = static_cast<int>(std::lround(dots_per_inch / 0.0254));
    image.setDotsPerMeterX(dots_per_meter);
    image.setDotsPerMeterY(dots_per_meter);
    // The image is encoded in memory first, so a failing encoder throws before the target path is
    // touched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) throw std::runtime_error(writer.errorString().toStdString());
    buffer.close();
    write_file_atomic(std::filesystem::path(path.toStdString()), std::string_view(bytes.constData(), bytes.size()));
}

// --- the subplot tool ---------------------------------------------------------------------------

SubplotTool::SubplotTool(QCustomPlot* canvas, ChartController* chart) : QWidget(nullptr), canvas_(canvas), chart_(chart) {
    // The window has no parent and deletes itself after closing, so whoever keeps a pointer to it
    // needs one that turns null.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("subplot_tool"));
    resize(600, 300);
    // Taken once, before a slider can change anything; reset() returns to these margins.
    if (chart) initial_ = chart->layout();
    auto* box = new QVBoxLayout(this);
    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("subplot_tool_heading"));
    heading_->setAlignment(Qt::AlignHCenter);
    box->addWidget(heading_);
    auto* grid = new QGridLayout();
    box->addLayout(grid, 1);
    int row = 0;
    // The label texts stay empty here; the toolbar fills them by these same names through
    // slider_label().
    for (const char* name : {"left", "bottom", "right", "top", "wspace", "hspace"}) {
        Row entry;
        entry.name = name;
        entry.label = new QLabel(this);
        entry.slider = new QSlider(Qt::Horizontal, this);
        entry.slider->setObjectName(QString::fromLatin1(name));
        entry.slider->setRange(0, SLIDER_STEPS);
        grid->addWidget(entry.label, row, 0);
        grid->addWidget(entry.slider, row, 1);
        ++row;
        // The row is copied, but its pointers still lead to the same widgets, which belong to this
        // window as their parent.
        rows_.push_back(entry);
    }
    reset_button_ = new QPushButton(this);
    reset_button_->setObjectName(QStringLiteral("subplot_tool_reset"));
    box->addWidget(reset_button_, 0, Qt::AlignRight);
    connect(reset_button_, &QPushButton::clicked, this, [this] { reset(); });

    // The sliders show the chart's margins as they are.
    updating_ = true;
    // The slider is rounded to the nearest step, so a margin of 0.1234 shows as 123 while the
    // chart keeps its exact value.
    for (const Row& entry : rows_) entry.slider->setValue(static_cast<int>(std::lround(value(entry.name) * SLIDER_STEPS)));
    updating_ = false;
    for (const Row& entry : rows_) {
        // The handler gets its own copy of the name, so it does not depend on the loop's
        // reference.
        const std::string name = entry.name;
        connect(entry.slider, &QSlider::valueChanged, this, [this, name](int) {
            if (!updating_) apply(name);
        });
    }
}

// Null for an unknown name; set_value() and apply() rely on that to ignore one.
QSlider* SubplotTool::slider(std::string_view name) const {
    for (const Row& entry : rows_)
        if (entry.name == name) return entry.slider;
    return nullptr;
}

QLabel* SubplotTool::slider_label(std::string_view name) const {
    for (const Row& entry : rows_)
        if (entry.name == name) return entry.label;
    return nullptr;
}

double SubplotTool::value(std::string_view name) const {
    // Margins are read from the chart, not from the slider, so the result is the value after
    // apply() has limited it. Once the chart is gone, the margins saved at the start answer
    // instead.
    const PlotLayout layout = chart_ ? chart_->layout() : initial_;
    if (name == "left") return layout.left;
    if (name == "right") return layout.right;
    if (name == "bottom") return layout.bottom;
    if (name == "top") return layout.top;
    if (name == "wspace") return wspace_;
    if (name == "hspace") return hspace_;
    return 0.0;
}

void SubplotTool::set_value(std::string_view name, double fraction) {
    // Works by moving the slider, whose change signal then calls apply(). A fraction of 1.2 is
    // held to 1.0, position 1000; a value that lands on the current position emits no signal and
    // changes nothing.
    if (QSlider* s = slider(name)) s->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * SLIDER_STEPS)));
}

void SubplotTool::apply(std::string_view name) {
    QSlider* s = slider(name);
    if (!s) return;
    // The cast keeps this from being an integer division, which would give 0 for each position
    // below 1000.
    const double fraction = static_cast<double>(s->value()) / SLIDER_STEPS;
    if (name == "wspace") {
        wspace_ = fraction;
        return;
    }
    if (name == "hspace") {
        hspace_ = fraction;
        return;
    }
    if (!chart_) return;
    PlotLayout layout = chart_->layout();
    // Each edge stays on its side of the opposite one.
    constexpr double MIN_GAP = 0.01;
    // With the right edge at 0.9, a left slider at 950 gives min(0.95, 0.89), so the margin
    // becomes 0.89. The slider itself stays at 950.
    if (name == "left") layout.left = std::min(fraction, layout.right - MIN_GAP);
    if (name == "right") layout.right = std::max(fraction, layout.left + MIN_GAP);
    if (name == "bottom") layout.bottom = std::min(fraction, layout.top - MIN_GAP);
    if (name == "top") layout.top = std::max(fraction, layout.bottom + MIN_GAP);
    chart_->set_layout(layout);
    chart_->request_redraw();
}

void SubplotTool::reset() {
    // The chart comes first because value(), used for the sliders below, reads the margins back
    // from it.
    if (chart_) {
        chart_->set_layout(initial_);
        chart_->request_redraw();
    }
    wspace_ = hspace_ = 0.2;
    // Without the flag, moving each slider would call apply() and write the rounded position over
    // the margins just restored, for example 0.123 over 0.1234.
    updating_ = true;
    for (const Row& entry : rows_) entry.slider->setValue(static_cast<int>(std::lround(value(entry.name) * SLIDER_STEPS)));
    updating_ = false;
}

void SubplotTool::closeEvent(QCloseEvent* event) {
    // The link to the chart goes first, then the toolbar forgets the window.
    if (canvas_) disconnect(canvas_, nullptr, this, nullptr);
    if (on_closed) {
        // The callback is moved out and the member cleared before the call, so a second close
        // event that arrives before the deferred deletion does not run it again.
        auto callback = std::move(on_closed);
        on_closed = nullptr;
        callback();
    }
    QWidget::closeEvent(event);
}

// --- the toolbar ----------------------------------------------------------------------------------

LocalizedNavigationToolbar::LocalizedNavigationToolbar(QCustomPlot* canvas, QWidget* window, bool pack_toolbar,
                                                       TextLookup tr_callback)
    : QToolBar(window), canvas_(canvas) {
    // This must be set before the tool list is built on the next statement, which calls it for
    // each tip. An empty callback is replaced by a lookup in the application's current language.
    _tr_callback = tr_callback ? std::move(tr_callback)
                               : TextLookup([](std::string_view key) { return qs(tr_text(key)); });
    toolitems = _localized_toolitems();
    setObjectName(QStringLiteral("navigation_toolbar"));
    setMovable(false);
    setFloatable(false);
    for (const ToolItem& item : toolitems) {
        if (item.name.empty()) {
            addSeparator();
            continue;
        }
        // The action's text and object name stay the untranslated tool name; only the tip is
        // translated.
        QAction* action = addAction(tool_icon(item.name), qs(item.name));
        action->setObjectName(qs(item.name));
        action->setToolTip(item.tooltip);
        const std::string name = item.name;
        // A click on a checkable action flips its check mark before the handler runs; set_mode()
        // then sets both marks from the mode, so they cannot drift from it.
        if (name == "Pan" || name == "Zoom") action->setCheckable(true);
        // `triggered` comes from user activation and not from setChecked(), so set_mode() can
        // change the check marks without calling back into this handler.
        connect(action, &QAction::triggered, this, [this, name] {
            if (name == "Home") home();
            else if (name == "Back") back();
            else if (name == "Forward") forward();
            else if (name == "Pan") pan();
            else if (name == "Zoom") zoom();
            else if (name == "Subplots") configure_subplots();
            else if (name == "Save") save_figure();
        });
        actions_.emplace_back(name, action);
    }
    if (canvas) {
        // A tool's gesture ends with the release; the chart has taken the new view by then.
        connect(canvas, &QCustomPlot::mouseRelease, this, [this](QMouseEvent*) {
            // The zero timer moves the comparison to the event loop, after the canvas has finished
            // with the release event. With the toolbar as context, the call is dropped if the
            // toolbar is destroyed first.
            if (!mode_.isEmpty()) QTimer::singleShot(0, this, [this] { after_tool_gesture(); });
        });
        connect(canvas, &QCustomPlot::mousePress, this, [this](QMouseEvent*) {
            if (!canvas_ || mode_.isEmpty()) return;
            // The axes of the current drawing.
            QList<QCPAxis*> vertical;
            // Chosen anew at each press, since axes may have been shown or hidden since the last
            // gesture; a hidden axis keeps its range.
            for (QCPAxis* axis : value_axes(canvas_))
                if (axis->visible()) vertical.push_back(axis);
            canvas_->axisRect()->setRangeDragAxes(QList<QCPAxis*>{canvas_->xAxis}, vertical);
            // The box zoom scales the axes listed here, so this list matters as well as the drag
            // list above.
            canvas_->axisRect()->setRangeZoomAxes(QList<QCPAxis*>{canvas_->xAxis}, vertical);
        });
        // The band is a child of the canvas, so either the canvas or this toolbar's destructor
        // deletes it. The guarded pointer turns null if the canvas goes first.
        rubberband_ = new QRubberBand(QRubberBand::Rectangle, canvas);
        rubberband_->hide();
    }
    if (pack_toolbar && window && window->layout()) window->layout()->addWidget(this);
    // The history is still empty, so this disables both Back and Forward.
    set_history_buttons();
}

LocalizedNavigationToolbar::~LocalizedNavigationToolbar() {
    // The canvas outlives a replaced toolbar: leave it without a tool.
    if (canvas_ && !mode_.isEmpty()) {
        canvas_->setInteraction(QCP::iRangeDrag, false);
        canvas_->setSelectionRectMode(QCP::srmNone);
    }
    if (rubberband_) delete rubberband_.data();
}

std::vector<ToolItem> LocalizedNavigationToolbar::_localized_toolitems() const {
    std::map<std::string, std::string> keys;
    for (const auto& [name, key] : default_tools())
        if (!name.empty()) keys[name] = key;
    std::vector<ToolItem> items;
    // The order on the toolbar comes from this list, not from the map, which sorts by name.
    for (const auto& [name, default_key] : default_tools()) {
        if (name.empty()) {
            items.push_back({});
            continue;
        }
        const auto it = keys.find(name);
        const std::string key = it != keys.end() ? it->second : name;
        items.push_back({name, key, _tr_callback(key)});
    }
    return items;
}

// Null for a separator or an unknown name, because only real tools were put in the list.
QAction* LocalizedNavigationToolbar::tool_action(std::string_view name) const {
    for (const auto& [tool, action] : actions_)
        if (tool == name) return action;
    return nullptr;
}

// --- tools --------------------------------------------------------------------------------------------

void LocalizedNavigationToolbar::set_mode(const QString& mode) {
    // One string holds the active tool, so pan and zoom exclude each other; the check marks and
    // the canvas settings are derived from it. Without a canvas the mode and marks still change.
    mode_ = mode;
    if (QAction* a = tool_action("Pan")) a->setChecked(mode_ == QLatin1String("pan/zoom"));
    if (QAction* a = tool_action("Zoom")) a->setChecked(mode_ == QLatin1String("zoom rect"));
    if (!canvas_) return;
    canvas_->setInteraction(QCP::iRangeDrag, mode_ == QLatin1String("pan/zoom"));
    // Dragging is allowed in both directions; the axes it moves are picked at the mouse press.
    canvas_->axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    canvas_->setSelectionRectMode(mode_ == QLatin1String("zoom rect") ? QCP::srmZoom : QCP::srmNone);
}

void LocalizedNavigationToolbar::pan() {
    // Called while pan is on, this turns it off; called while zoom is on, it switches straight to
    // pan. zoom() mirrors it.
    set_mode(mode_ == QLatin1String("pan/zoom") ? QString() : QStringLiteral("pan/zoom"));
}

void LocalizedNavigationToolbar::zoom() {
    set_mode(mode_ == QLatin1String("zoom rect") ? QString() : QStringLiteral("zoom rect"));
}

void LocalizedNavigationToolbar::after_tool_gesture() {
    if (!canvas_) return;
    const View now = current_view();
    // A click that moves nothing leaves the ranges equal to the current entry, and no duplicate is
    // added to the history.
    if (position_ >= 0 && position_ < static_cast<int>(views_.size())) {
        const View& last = views_[static_cast<std::size_t>(position_)];
        // The sizes are compared before the elements because this form of std::equal reads as many
        // elements from the second list as the first one has. Exact comparison of doubles suits
        // here, as an untouched range keeps the same bits.
        if (last.x_lower == now.x_lower && last.x_upper == now.x_upper && last.y.size() == now.y.size() &&
            std::equal(last.y.begin(), last.y.end(), now.y.begin(),
                       [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }))
            return;
    }
    push_current();
}

// --- view history ---------------------------------------------------------------------------------------

LocalizedNavigationToolbar::View LocalizedNavigationToolbar::current_view() const {
    View view;
    if (!canvas_) return view;
    const QCPRange x = canvas_->xAxis->range();
    view.x_lower = x.lower;
    view.x_upper = x.upper;
    // Hidden axes are stored too, and each is held by a guarded pointer because the chart may
    // delete an axis while old views still mention it.
    for (QCPAxis* axis : value_axes(canvas_)) view.y.emplace_back(QPointer<QCPAxis>(axis), std::make_pair(axis->range().lower, axis->range().upper));
    return view;
}

void LocalizedNavigationToolbar::apply_view(const View& view) {
    if (!canvas_) return;
    // Axes that no longer exist are skipped, and axes added after the view was taken keep their
    // present range.
    for (const auto& [axis, range] : view.y)
        if (axis) axis->setRange(range.first, range.second);
    canvas_->xAxis->setRange(view.x_lower, view.x_upper);
    // A queued replot is merged with others requested before the event loop runs again.
    canvas_->replot(QCustomPlot::rpQueuedReplot);
}

void LocalizedNavigationToolbar::history_clear() {
    // Leaves the buttons as they are; the next push_current() or set_history_buttons() updates
    // them.
    views_.clear();
    position_ = -1;
}

void LocalizedNavigationToolbar::push_current() {
    // A new view after going back drops the entries ahead of it: with 4 views at position 1, the
    // list is cut to 2, the new view makes 3 and the position becomes 2.
    if (position_ + 1 < static_cast<int>(views_.size())) views_.resize(static_cast<std::size_t>(position_ + 1));
    views_.push_back(current_view());
    position_ = static_cast<int>(views_.size()) - 1;
    set_history_buttons();
}

void LocalizedNavigationToolbar::set_history_buttons() {
    if (QAction* a = tool_action("Back")) a->setEnabled(position_ > 0);
    // With 3 views, Forward is enabled at position 1 because 2 < 3, and disabled at position 2.
    if (QAction* a = tool_action("Forward")) a->setEnabled(position_ >= 0 && position_ + 1 < static_cast<int>(views_.size()));
}

void LocalizedNavigationToolbar::home() {
    // An empty history first receives the present view, so front() is valid. The later entries
    // stay, and Forward can return to them.
    if (views_.empty()) push_current();
    position_ = 0;
    apply_view(views_.front());
    set_history_buttons();
}

void LocalizedNavigationToolbar::back() {
    if (views_.empty()) push_current();
    // At the oldest entry the position stays at 0 and that view is applied again, which undoes any
    // change of range not recorded since.
    if (position_ > 0) --position_;
    apply_view(views_[static_cast<std::size_t>(position_)]);
    set_history_buttons();
}

void LocalizedNavigationToolbar::forward() {
    if (views_.empty()) push_current();
    if (position_ + 1 < static_cast<int>(views_.size())) ++position_;
    apply_view(views_[static_cast<std::size_t>(position_)]);
    set_history_buttons();
}

// --- rubber band ----------------------------------------------------------------------------------------

void LocalizedNavigationToolbar::draw_rubberband(int x0, int y0, int x1, int y1) {
    if (!rubberband_) return;
    // Normalizing allows the corners in either order, as when the band is pulled up and to the
    // left.
    rubberband_->setGeometry(QRect(QPoint(x0, y0), QPoint(x1, y1)).normalized());
    rubberband_->show();
}

void LocalizedNavigationToolbar::remove_rubberband() {
    if (rubberband_) rubberband_->hide();
}

// Also false while the canvas itself is hidden, since visibility includes the parents.
bool LocalizedNavigationToolbar::rubberband_visible() const { return rubberband_ && rubberband_->isVisible(); }

// --- subplots ------------------------------------------------------------------------------------------------

SubplotTool* LocalizedNavigationToolbar::configure_subplots() {
    // At most one such window is kept per toolbar; an open one is brought to the front instead.
    if (subplot_tool) {
        _localize_subplot_tool();
        subplot_tool->show();
        subplot_tool->raise();
        subplot_tool->activateWindow();
        return subplot_tool;
    }
    auto* tool = new SubplotTool(canvas_, chart_controller_of(canvas_));
    // The member is set before the texts are filled in, because that method works on the member.
    subplot_tool = tool;
    _localize_subplot_tool();
    // The window has no parent to close it, so it follows the canvas through this signal.
    if (canvas_) connect(canvas_, &QObject::destroyed, tool, &QWidget::close);
    // The window can outlive the toolbar, so the callback holds guarded pointers. It clears the
    // member only if that still names this window.
    const QPointer<LocalizedNavigationToolbar> self(this);
    const QPointer<SubplotTool> closing(tool);
    tool->on_closed = [self, closing] {
        if (self && self->subplot_tool == closing) self->subplot_tool = nullptr;
    };
    tool->show();
    return tool;
}

void LocalizedNavigationToolbar::_localize_subplot_tool() {
    SubplotTool* tool = subplot_tool;
    if (!tool) return;
    // Each text has its own try, so a failed lookup for one slider does not stop the rest from
    // being translated.
    auto attempt = [](const auto& work) {
        try {
            work();
        } catch (const std::exception&) {
            // A text that cannot be set stays as it was.
        }
    };
    attempt([&] { tool->setWindowTitle(_tr_callback("subplot_tool_window_title")); });
    attempt([&] {
        if (tool->heading()) tool->heading()->setText(_tr_callback("subplot_tool_title"));
    });
    for (const auto& [name, key] : std::vector<std::pair<std::string, std::string>>{
             {"left", "subplot_slider_left"},
             {"bottom", "subplot_slider_bottom"},
             {"right", "subplot_slider_right"},
             {"top", "subplot_slider_top"},
             {"wspace", "subplot_slider_wspace"},
             {"hspace", "subplot_slider_hspace"}}) {
        attempt([&] {
            if (QLabel* label = tool->slider_label(name)) label->setText(_tr_callback(key));
        });
    }
    attempt([&] {
        if (tool->reset_button()) tool->reset_button()->setText(_tr_callback("subplot_tool_reset"));
    });
    tool->update();
}

// --- save ----------------------------------------------------------------------------------------------------

void LocalizedNavigationToolbar::save_figure() {
    if (!canvas_) return;
    QString path;
    if (save_dialog) {
        path = save_dialog();
    } else {
        path = QFileDialog::getSaveFileName(this, _tr_callback("toolbar_save"), QStringLiteral("diagramm.png"),
                                            QStringLiteral("PNG (*.png);;JPEG (*.jpg *.jpeg)"));
    }
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) return;
    const QString lower = path.toLower();
    // The ending of the path decides, in upper or lower case: "A.JPG" is written as JPEG, and a
    // name with another ending or none as PNG. The filter picked in the dialog plays no part.
    const char* format = (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg"))) ? "JPEG" : "PNG";
    try {
        // Scale 1.0 without cropping keeps the pixel size the chart has on screen.
        save_canvas_image(canvas_, path, 1.0, 100, false, format);
    } catch (const std::exception& error) {
        if (error_handler) error_handler(QString::fromUtf8(error.what()));
    }
}

}  // namespace zorvik
