/*
 * Builds the map background from tiles on a worker thread and paints it with the track, trail,
 * marker, value box and axes. A new replay goes through _prepare_replay_map_background(), which
 * starts a worker; its result comes back as a queued call to _on_background_ready() on the GUI
 * thread. Until then the frame is drawn over the extent of the track alone. Wheel and drag change
 * the stored view through set_view(), and painting reads it through shown_view(), which fits it
 * into the current full extent. The generation counter ties a result to its preparation, so a late
 * one is dropped.
 */
#include "ui/map_support.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QWheelEvent>

#include "core/error.hpp"
#include "core/i18n.hpp"
#include "core/view/chart_ticks.hpp"
#include "replay/replay_records.hpp"
#include "ui/qt_text.hpp"

namespace zorvik {

namespace {

// Shared by the placeholder tile, the unfilled composite and the plot area, so that places without
// a map look alike.
const QColor kBackground("#eef2f7");
const QColor kGridLine("#d2dae5");
const QColor kTileBorder("#b7c3d4");
const QColor kTrack("#ef4444");
const QColor kTrail("#b91c1c");
const QColor kMarker("#1d4ed8");

// Sizes are given in points, as on a 100 dots-per-inch figure.
double pt(double points) { return points * 100.0 / 72.0; }

// Decodes tile bytes into an RGB image (alpha dropped); the reader's message when it cannot.
TileDecoder rgb_decoder(QImage& out) {
    // A returned text means failure, nullopt means success. The lambda writes through a reference,
    // so the image handed to rgb_decoder() must outlive the decoder.
    return [&out](std::string_view bytes) -> std::optional<std::string> {
        QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        QImage image = reader.read();
        if (image.isNull()) {
            const QString why = reader.errorString();
            return why.isEmpty() ? std::string("image could not be decoded") : why.toStdString();
        }
        // Assigned on success only; after a failed decode the caller's image is as it was before.
        out = image.convertToFormat(QImage::Format_RGB888);
        return std::nullopt;
    };
}

// Works on a copy of the base font: family and other attributes stay, only size and weight change.
QFont sized_font(const QFont& base, double points, bool bold = false) {
    QFont f(base);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// A rounded white box around lines of text anchored at a corner of `anchor`.
void draw_text_box(QPainter& p, const QStringList& lines, const QFont& font, QPointF anchor, Qt::Alignment align,
                   double pad_fraction, const QColor& text_colour, const QColor& edge, double opacity,
                   double max_width) {
    const QFontMetricsF fm(font);
    // The padding is a fraction of the font size turned into pixels: 0.4 of an 8.5 point font is
    // 0.4 * 8.5 * 100 / 72, about 4.7 pixels. This needs a font sized in points, as sized_font()
    // makes; pointSizeF() is -1 for one sized in pixels.
    const double pad = pad_fraction * font.pointSizeF() * 100.0 / 72.0;
    QStringList shown;
    double width = 0.0;
    for (const QString& line : lines) {
        // The padding comes off both sides first, so the finished box keeps within max_width. The
        // floor of 10 pixels keeps the text width positive in a very narrow plot.
        const QString elided = fm.elidedText(line, Qt::ElideRight, std::max(10.0, max_width - 2 * pad));
        shown << elided;
        width = std::max(width, fm.horizontalAdvance(elided));
    }
    const double height = fm.height() * static_cast<double>(shown.size());
    QRectF box(0, 0, width + 2 * pad, height + 2 * pad);
    // The alignment names the box edges that touch the anchor: with AlignRight the box grows to
    // the left of it, with AlignBottom upwards.
    if (align & Qt::AlignRight) box.moveRight(anchor.x());
    else box.moveLeft(anchor.x());
    if (align & Qt::AlignBottom) box.moveBottom(anchor.y());
    else box.moveTop(anchor.y());
    p.save();
    QColor fill(Qt::white);
    // Opacity applies to fill and border; the text is drawn in its full colour to stay readable
    // over the map.
    fill.setAlphaF(static_cast<float>(opacity));
    QColor border(edge);
    border.setAlphaF(static_cast<float>(opacity));
    p.setPen(QPen(border, 1.0));
    p.setBrush(fill);
    p.drawRoundedRect(box, pad, pad);
    p.setFont(font);
    p.setPen(text_colour);
    double y = box.top() + pad;
    for (const QString& line : shown) {
        p.drawText(QRectF(box.left() + pad, y, width, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += fm.height();
    }
    p.restore();
}

}  // namespace

// --- tiles and the composite -----------------------------------------------------------------

QImage _placeholder_tile() {
    QImage tile(OSM_TILE_SIZE, OSM_TILE_SIZE, QImage::Format_RGB888);
    tile.fill(kBackground);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(kGridLine, 1));
    for (int pos = 0; pos <= OSM_TILE_SIZE; pos += 32) {
        p.drawLine(pos, 0, pos, OSM_TILE_SIZE - 1);
        p.drawLine(0, pos, OSM_TILE_SIZE - 1, pos);
    }
    // Drawn after the grid, so the border covers the grid lines that run along the tile's edges.
    p.setPen(QPen(kTileBorder, 1));
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel beyond the given width and height, hence the size less
    // one to keep the right and bottom edges inside the tile.
    p.drawRect(0, 0, OSM_TILE_SIZE - 1, OSM_TILE_SIZE - 1);
    return tile;
}

// Blocks while tiles are fetched, so it belongs on a worker thread. The image covers the whole
// tile range even when fetches fail: a tile that does not decode becomes a placeholder and the
// first failure's text is kept for the caller.
OsmComposite _build_osm_composite(OsmTileCache& tiles, std::span<const double> latitudes,
                                  std::span<const double> longitudes, int zoom, std::stop_token stop) {
    const TileRange range = osm_tile_range(latitudes, longitudes, zoom);
    // The cache folder is made here for the first tile; a folder that cannot be made only loses
    // the caching (the cache says so itself).
    std::error_code ec;
    std::filesystem::create_directories(tiles.cache_dir(), ec);

    OsmComposite out;
    out.image = QImage(static_cast<int>(range.columns()) * OSM_TILE_SIZE,
                       static_cast<int>(range.rows()) * OSM_TILE_SIZE, QImage::Format_RGB888);
    out.image.fill(kBackground);
    QPainter p(&out.image);
    // Once the server cannot be reached, the rest of this background comes from the cache or
    // stays a placeholder: offline, every further request would wait for its own time-out.
    bool reachable = true;
    // Both bounds are inclusive: x0 = 10 and x1 = 12 give three columns, drawn at 0, 1 and 2 tile
    // widths.
    for (std::int64_t x = range.x0; x <= range.x1; ++x) {
        for (std::int64_t y = range.y0; y <= range.y1; ++y) {
            // This leaves the inner loop only, but a requested stop stays requested, so each
            // remaining column ends at its first check. The partly filled image is then discarded
            // by the worker.
            if (stop.stop_requested()) break;
            QImage tile;
            // The decoder fills `tile` through its reference during this call, which is why a
            // fresh image is declared for each tile.
            const TileFetch fetch =
                tiles._fetch_osm_tile(zoom, x, y, rgb_decoder(tile), reachable, out.first_error.value_or(""), stop);
            if (fetch.unreachable) reachable = false;
            if (!fetch.decoded) {
                tile = _placeholder_tile();
                if (!out.first_error) out.first_error = fetch.error;
            }
            p.drawImage(
                QPoint(static_cast<int>(x - range.x0) * OSM_TILE_SIZE, static_cast<int>(y - range.y0) * OSM_TILE_SIZE),
                tile);
        }
    }
    // Painting has to end before `out` is handed back, because the painter still refers to its
    // image until then.
    p.end();
    out.extent = range.extent();
    return out;
}

// Image and extent are returned as a pair that belongs together: the extent is that of the pixels
// cut out, not the requested one. Without a crop window both come back unchanged.
std::pair<QImage, MapExtent> _crop_map_image_to_extent(const QImage& image, const MapExtent& full,
                                                       const MapExtent& requested) {
    const auto crop = map_crop_window(image.width(), image.height(), full, requested);
    if (!crop) return {image, full};
    // x1 and y1 are exclusive: x0 = 100 and x1 = 356 cut out 256 columns.
    return {image.copy(crop->x0, crop->y0, crop->x1 - crop->x0, crop->y1 - crop->y0), crop->extent};
}

// --- the widget ------------------------------------------------------------------------------

ReplayMapWidget::ReplayMapWidget(std::shared_ptr<OsmTileCache> tiles, QWidget* parent)
    : QWidget(parent), tiles_(std::move(tiles)) {
    // Without tracking, move events come only while a button is held, which is all that dragging
    // needs.
    setMouseTracking(false);
    setFocusPolicy(Qt::WheelFocus);
    // Qt no longer clears the widget before painting, so paintEvent() must cover the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// The workers hold `this` as the target of their queued call, so they have to be finished before
// the widget goes.
ReplayMapWidget::~ReplayMapWidget() { stop_workers(); }

void ReplayMapWidget::stop_workers() {
    // Each worker gives up the request it is in and stops.
    for (auto& worker : workers_) worker->thread.request_stop();
    // Destroying a worker joins its thread, so this waits until the last one has ended. Every stop
    // is requested beforehand so that the threads wind down together instead of one after the
    // other.
    workers_.clear();
}

// Keeps the current row where the new table allows it: index 500 in a table of 200 rows becomes
// 199. The track must be set before the preparation, which hands copies of it to the worker, and
// the frame comes last because it needs the extent found there.
void ReplayMapWidget::set_replay(const Table& replay_df, const nlohmann::ordered_json& replay_meta) {
    replay_df_ = replay_df;
    meta_ = replay_map_meta_info(replay_meta);
    track_ = replay_track_points(replay_df);
    const int rows = static_cast<int>(replay_df.num_rows());
    current_index_ = rows > 0 ? std::clamp(current_index_, 0, rows - 1) : 0;
    _prepare_replay_map_background(true);
    _render_replay_map_frame();
}

void ReplayMapWidget::clear() {
    // Makes any result still under way outdated. The workers are only asked to stop, not joined,
    // so clearing does not wait for a request; the next preparation removes those that have
    // finished.
    ++generation_;
    pending_ = false;
    for (auto& worker : workers_) worker->thread.request_stop();
    replay_df_.reset();
    meta_ = {};
    track_ = {};
    current_index_ = 0;
    image_ = QImage();
    image_extent_.reset();
    data_extent_.reset();
    error_.reset();
    map_zoom_.reset();
    _render_replay_map_placeholder();
}

// Indices outside the table are clamped to its first or last row, and without rows the index is 0,
// so the painting code can use it as a row number.
void ReplayMapWidget::set_current_index(int index) {
    const int rows = replay_df_ ? static_cast<int>(replay_df_->num_rows()) : 0;
    current_index_ = rows > 0 ? std::clamp(index, 0, rows - 1) : 0;
    _render_replay_map_frame();
}

void ReplayMapWidget::set_current_time(double seconds) {
    if (!replay_df_ || !replay_df_->has_column(replay_cols::time_s)) return;
    const std::vector<double> times = replay_df_->column(replay_cols::time_s).to_doubles();
    // Replay times ascend; the last row at or before the time.
    const auto after = std::upper_bound(times.begin(), times.end(), seconds);
    // With times 0, 1, 2 and 1.5 seconds, upper_bound stops at index 2 and the result is row 1. A
    // time before the first row gives -1, which set_current_index() turns into 0.
    set_current_index(static_cast<int>(after - times.begin()) - 1);
}

void ReplayMapWidget::set_trail_visible(bool on) {
    trail_visible_ = on;
    update();
}

// Decides between frame and placeholder. _prepare_replay_map_background() tests the same
// conditions before it starts a worker, so a change here has to be made there too.
bool ReplayMapWidget::gps_replay() const {
    return replay_df_ && replay_df_->num_rows() > 0 && track_.rows.size() >= 2 && meta_.source_key == "gps";
}

// The zoom that the current choice gives for this track, available before a background exists;
// map_zoom_ in contrast is set only once an image has arrived.
std::optional<int> ReplayMapWidget::zoom_level() const {
    if (!gps_replay()) return std::nullopt;
    return _get_replay_map_zoom_value(zoom_choice_, track_.latitudes, track_.longitudes);
}

// Each call drops the shown background and starts over. It returns at once; the new background
// arrives later through _on_background_ready().
void ReplayMapWidget::_prepare_replay_map_background(bool /*force*/) {
    ++generation_;
    pending_ = false;
    for (auto& worker : workers_) worker->thread.request_stop();
    // Only finished workers are removed, because removing one joins its thread and a running one
    // would hold up the GUI. Those still winding down stay until a later call.
    std::erase_if(workers_, [](const std::unique_ptr<Worker>& w) { return w->done->load(); });
    image_ = QImage();
    image_extent_.reset();
    error_.reset();
    data_extent_.reset();
    map_zoom_.reset();
    // The old view belongs to the previous background. With the user flag cleared as well, the
    // arriving map is shown whole.
    view_.reset();
    view_set_by_user_ = false;
    update();

    if (!replay_df_ || replay_df_->num_rows() == 0) return;
    if (track_.rows.size() < 2 || meta_.source_key != "gps") {
        error_ = tr_text("replay_map_requires_gps");
        return;
    }
    // Known before any tile is fetched, so track, axes, wheel and drag already work while the
    // background loads.
    data_extent_ = replay_map_data_extent(track_.latitudes, track_.longitudes);
    const int zoom = _get_replay_map_zoom_value(zoom_choice_, track_.latitudes, track_.longitudes);
    if (!tiles_) {
        error_ = "no tile source";
        return;
    }

    pending_ = true;
    auto worker = std::make_unique<Worker>();
    // Flag and generation are copied for the thread: it then needs neither the Worker object nor
    // generation_, which the GUI thread may change meanwhile.
    const auto done = worker->done;
    const std::uint64_t generation = generation_;
    const MapExtent wanted = *data_extent_;
    // The thread works on its own copies of the coordinates and shares ownership of the tile
    // cache, so a new replay can replace the members while it runs. `this` serves only as the
    // target of the queued call.
    worker->thread = std::jthread([this, done, generation, wanted, zoom, tiles = tiles_, lats = track_.latitudes,
                                   lons = track_.longitudes](std::stop_token stop) {
        BackgroundResult result;
        result.generation = generation;
        result.zoom = zoom;
        try {
            OsmComposite composite = _build_osm_composite(*tiles, lats, lons, zoom, stop);
            auto [image, extent] = _crop_map_image_to_extent(composite.image, composite.extent, wanted);
            result.image = std::move(image);
            result.extent = extent;
            result.error = std::move(composite.first_error);
        } catch (const std::exception& e) {
            // A failure is delivered like a result, with no image but with its text, so that the
            // loading state ends and the note can be shown.
            result.image = QImage();
            result.extent.reset();
            result.error = e.what();
        }
        // A stopped worker reports nothing. If the stop comes just after this check, the posted
        // result is still dropped by its generation, or with the widget when that is destroyed.
        if (!stop.stop_requested()) {
            // Runs on the GUI thread; dropped when the widget is gone by then.
            QMetaObject::invokeMethod(
                this, [this, result = std::move(result)]() mutable { _on_background_ready(std::move(result)); },
                Qt::QueuedConnection);
        }
        // Set last, so that a worker found finished has practically nothing left to do and joining
        // it does not hold up the GUI.
        done->store(true);
    });
    workers_.push_back(std::move(worker));
}

// Takes over a worker's result on the GUI thread. If preparation 7 is still loading when
// preparation 8 starts, result 7 fails the comparison and leaves the state of 8 untouched,
// including pending_.
void ReplayMapWidget::_on_background_ready(BackgroundResult result) {
    if (result.generation != generation_) return;  // a newer preparation or a clear came since
    pending_ = false;
    image_ = std::move(result.image);
    // Keeps image and extent together: without an image there is no extent, and the views fall
    // back to that of the track.
    image_extent_ = image_.isNull() ? std::nullopt : result.extent;
    error_ = std::move(result.error);
    if (image_extent_) map_zoom_ = result.zoom;
    // The whole new map comes into view unless the user moved the view while it was loading.
    if (!view_set_by_user_) view_.reset();
    // The full extent may just have changed from the track's to the image's, so the view is fitted
    // again before the repaint.
    if (!placeholder_) _apply_replay_map_view_limits(false);
    update();
    emit backgroundReady();
}

// The limit for every view, zoom and pan. It changes when a background arrives, which is why views
// are fitted again on use instead of being taken as stored.
std::optional<MapExtent> ReplayMapWidget::_get_replay_map_full_extent() const {
    if (!image_.isNull() && image_extent_) return image_extent_;
    return data_extent_;
}

// The view to draw and to convert positions with: the stored one, or the whole extent when none is
// stored, fitted into the current limits. Empty only when there is no extent at all.
std::optional<MapView> ReplayMapWidget::shown_view() const {
    const auto full = _get_replay_map_full_extent();
    if (!full) return std::nullopt;
    const MapView whole{{full->west, full->east}, {full->south, full->north}};
    return _sanitize_replay_map_view_limits(view_.value_or(whole), *full);
}

void ReplayMapWidget::_apply_replay_map_view_limits(bool reset) {
    const auto full = _get_replay_map_full_extent();
    if (!full) return;
    if (reset) view_.reset();
    // This also stores the whole extent when no view was set. A filled view_ therefore does not
    // mean that the user chose it; view_set_by_user_ tells the two apart.
    view_ = shown_view();
}

// Marks the view as the user's, so an arriving background leaves it in place. Use it for user
// input only; _apply_replay_map_view_limits() adjusts the view without that mark.
void ReplayMapWidget::set_view(const MapView& view) {
    const auto full = _get_replay_map_full_extent();
    if (!full) return;
    view_ = _sanitize_replay_map_view_limits(view, *full);
    view_set_by_user_ = true;
    update();
}

// Chooses what the next paint shows; the drawing itself happens in paintEvent(). Leaving the
// placeholder starts with the whole extent, since the placeholder drops the view.
void ReplayMapWidget::_render_replay_map_frame() {
    if (!gps_replay()) {
        _render_replay_map_placeholder();
        return;
    }
    placeholder_ = false;
    _apply_replay_map_view_limits(false);
    update();
}

void ReplayMapWidget::_render_replay_map_placeholder(std::optional<QString> title, std::optional<QString> detail) {
    placeholder_ = true;
    placeholder_title_ = std::move(title);
    placeholder_detail_ = std::move(detail);
    view_.reset();
    view_set_by_user_ = false;
    // Ends a drag in progress, as there is no view left to move.
    _replay_map_drag_active = false;
    update();
}

QString ReplayMapWidget::placeholder_title() const {
    // The default text is looked up on each call, not stored, so it follows a language switch at
    // the next repaint.
    return placeholder_title_ ? *placeholder_title_ : qs(tr_text("replay_map_unavailable"));
}

QString ReplayMapWidget::placeholder_detail() const {
    return placeholder_detail_ ? *placeholder_detail_ : qs(tr_text("replay_map_requires_gps"));
}

// --- geometry --------------------------------------------------------------------------------

QRectF ReplayMapWidget::available_rect() const {
    const QFontMetricsF title(sized_font(font(), 11.0));
    const QFontMetricsF ticks(sized_font(font(), 8.0));
    const QFontMetricsF label(sized_font(font(), 9.0));
    // The left margin holds, from the outside in, the turned axis label and the tick numbers, for
    // which "-000.0000" serves as the width sample. All margins follow the fonts, so larger fonts
    // leave a smaller plot.
    const double left = 12 + label.height() + 8 + ticks.horizontalAdvance("-000.0000") + 6;
    const double top = 8 + title.height() + 8;
    const double bottom = 6 + ticks.height() + 6 + label.height() + 10;
    const double right = 16;
    QRectF r(left, top, width() - left - right, height() - top - bottom);
    // The minimum size keeps the divisions by width and height in the conversions valid, even if
    // the plot then sticks out of a tiny widget.
    if (r.width() < 20) r.setWidth(20);
    if (r.height() < 20) r.setHeight(20);
    return r;
}

QRectF ReplayMapWidget::plot_rect() const {
    const QRectF avail = available_rect();
    // With a background both axes use one scale: a degree of longitude as long as one of latitude.
    if (placeholder_ || image_.isNull() || !image_extent_) return avail;
    const auto view = shown_view();
    if (!view) return avail;
    const double dx = view->xlim.second - view->xlim.first;
    const double dy = view->ylim.second - view->ylim.first;
    // Written as a negation so that NaN is turned away along with zero and negative spans.
    if (!(dx > 0) || !(dy > 0)) return avail;
    // Example: 600 x 400 pixels are available and the view spans 2 by 1 degrees, so the ratio is
    // 0.5. As 400 / 600 is larger, the height shrinks to 600 * 0.5 = 300 and the plot moves down
    // by 50 to stay centred.
    const double ratio = dy / dx;
    QRectF r = avail;
    if (avail.height() / avail.width() > ratio) {
        r.setHeight(avail.width() * ratio);
        r.moveTop(avail.top() + (avail.height() - r.height()) / 2.0);
    } else {
        r.setWidth(avail.height() / ratio);
        r.moveLeft(avail.left() + (avail.width() - r.width()) / 2.0);
    }
    return r;
}

// Latitude grows upwards but widget y grows downwards, so y is measured from the bottom edge.
// Points outside the view give positions outside the plot.
std::optional<QPointF> ReplayMapWidget::map_to_widget(double lon, double lat) const {
    const auto view = shown_view();
    if (!view || placeholder_) return std::nullopt;
    const QRectF r = plot_rect();
    const double dx = view->xlim.second - view->xlim.first;
    const double dy = view->ylim.second - view->ylim.first;
    return QPointF(r.left() + (lon - view->xlim.first) / dx * r.width(),
                   r.bottom() - (lat - view->ylim.first) / dy * r.height());
}

// The inverse of map_to_widget(), built on the same view and rectangle; the two must change
// together.
std::optional<QPointF> ReplayMapWidget::widget_to_map(const QPointF& pos) const {
    const auto view = shown_view();
    if (!view || placeholder_) return std::nullopt;
    const QRectF r = plot_rect();
    return QPointF(view->xlim.first + (pos.x() - r.left()) / r.width() * (view->xlim.second - view->xlim.first),
                   view->ylim.first + (r.bottom() - pos.y()) / r.height() * (view->ylim.second - view->ylim.first));
}

// --- mouse -----------------------------------------------------------------------------------

void ReplayMapWidget::wheelEvent(QWheelEvent* event) {
    const auto full = _get_replay_map_full_extent();
    const QPointF pos = event->position();
    if (placeholder_ || !full || !plot_rect().contains(pos)) {
        // Left unaccepted, the event goes on to the parent, so that a surrounding area can scroll.
        event->ignore();
        return;
    }
    event->accept();
    // One zoom step per notch; high-resolution wheels add up to notches.
    wheel_remainder_ += event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    // A notch is 120 units. A remainder of 100 plus a delta of 50 gives one step and leaves 30; as
    // the division truncates towards zero, -150 likewise gives -1 and leaves -30.
    const int steps = wheel_remainder_ / 120;
    wheel_remainder_ -= steps * 120;
    if (steps == 0) return;
    const auto centre = widget_to_map(pos);
    // Can be dereferenced because the full extent was checked above, and shown_view() is empty
    // only without one.
    MapView view = *shown_view();
    const double cx = centre ? centre->x() : (view.xlim.first + view.xlim.second) / 2.0;
    const double cy = centre ? centre->y() : (view.ylim.first + view.ylim.second) / 2.0;
    // The steps run on a local copy around the same map point, so a fast turn of the wheel ends in
    // one stored view and one repaint request.
    for (int i = 0; i < std::abs(steps); ++i) view = zoom_map_view(view, cx, cy, steps > 0, *full);
    set_view(view);
}

void ReplayMapWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || placeholder_ || !plot_rect().contains(event->position())) {
        QWidget::mousePressEvent(event);
        return;
    }
    _replay_map_drag_active = true;
    _replay_map_drag_anchor = event->position();
    _replay_map_drag_view = shown_view();
    // The rectangle is kept as well as the view, since plot_rect() follows the view's proportions
    // and an arriving background, and may change during the drag.
    drag_plot_ = plot_rect();
    event->accept();
}

void ReplayMapWidget::mouseReleaseEvent(QMouseEvent* event) {
    // The view needs no final update here, as each move has already stored it.
    _replay_map_drag_active = false;
    _replay_map_drag_view.reset();
    event->accept();
}

void ReplayMapWidget::mouseMoveEvent(QMouseEvent* event) {
    const auto full = _get_replay_map_full_extent();
    // Outside the plot the map stands still but the drag stays active, so it continues when the
    // cursor comes back with the button held.
    if (!_replay_map_drag_active || !_replay_map_drag_view || !full || !plot_rect().contains(event->position())) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Both positions are read in the view of the press, so the map follows the cursor exactly.
    const MapView& start = *_replay_map_drag_view;
    const QPointF delta = event->position() - _replay_map_drag_anchor;
    // Dragging right moves the view west: 100 pixels in a plot 400 wide showing 2 degrees give
    // -0.5 degrees. Latitude has the opposite sign because widget y grows downwards.
    const double dlon = -delta.x() / drag_plot_.width() * (start.xlim.second - start.xlim.first);
    const double dlat = delta.y() / drag_plot_.height() * (start.ylim.second - start.ylim.first);
    set_view(pan_map_view(start, dlon, dlat, *full));
    event->accept();
}

// --- drawing ---------------------------------------------------------------------------------

void ReplayMapWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Covers the whole widget, as WA_OpaquePaintEvent requires.
    p.fillRect(rect(), Qt::white);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QRectF plot = plot_rect();

    // Title above the axes.
    p.setFont(sized_font(font(), 11.0));
    p.setPen(QColor("#0f172a"));
    p.drawText(QRectF(plot.left(), 6, plot.width(), plot.top() - 6), Qt::AlignHCenter | Qt::AlignVCenter,
               qs(tr_text("replay_map_title")));

    if (placeholder_) {
        paint_placeholder(p, plot);
        return;
    }
    const auto view = shown_view();
    // The frame is painted before the axes, so that border and ticks lie on top of the map.
    if (view) paint_frame(p, plot, *view);
    paint_axes(p, plot, view);
}

void ReplayMapWidget::paint_placeholder(QPainter& p, const QRectF& plot) {
    p.setPen(QPen(QColor("#0f172a"), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);
    p.setPen(QColor("#0f172a"));
    p.setFont(sized_font(font(), 12.0, true));
    const QFontMetricsF big(p.font());
    // Heights are fractions measured from the bottom: in a plot from 50 to 350 the title is
    // centred at 350 - 0.58 * 300 = 176.
    const double title_y = plot.bottom() - 0.58 * plot.height();
    p.drawText(QRectF(plot.left() + 8, title_y - big.height(), plot.width() - 16, 2 * big.height()),
               Qt::AlignCenter | Qt::TextWordWrap, placeholder_title());
    p.setFont(sized_font(font(), 9.0));
    const QFontMetricsF small(p.font());
    const double detail_y = plot.bottom() - 0.46 * plot.height();
    // The first line sits at 46 % up; a longer diagnostics text runs on below it.
    p.save();
    p.setClipRect(plot);
    p.drawText(QRectF(plot.left() + 8, detail_y - small.height() / 2.0, plot.width() - 16, plot.bottom() - detail_y),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, placeholder_detail());
    p.restore();
}

void ReplayMapWidget::paint_frame(QPainter& p, const QRectF& plot, const MapView& view) {
    const double dx = view.xlim.second - view.xlim.first;
    const double dy = view.ylim.second - view.ylim.first;
    // The same conversion as map_to_widget(), but with the given plot and view, so that these are
    // not worked out again for every track point.
    const auto to_px = [&](double lon, double lat) {
        return QPointF(plot.left() + (lon - view.xlim.first) / dx * plot.width(),
                       plot.bottom() - (lat - view.ylim.first) / dy * plot.height());
    };
    p.save();
    // Track points may lie outside a zoomed view; without the clip their lines would run across
    // axes and title.
    p.setClipRect(plot);
    p.fillRect(plot, kBackground);

    // The background image stretched over its extent (top row north), only its visible part.
    if (!image_.isNull() && image_extent_) {
        const MapExtent& e = *image_extent_;
        const double west = std::max(e.west, view.xlim.first), east = std::min(e.east, view.xlim.second);
        const double south = std::max(e.south, view.ylim.first), north = std::min(e.north, view.ylim.second);
        if (east > west && north > south && e.width() > 0 && e.height() > 0) {
            // The source is in image pixels from the north-west corner. For an image 800 pixels
            // wide covering longitudes 10 to 12 and a view from 10.5 to 11.5, it starts at pixel
            // 200 and is 400 wide.
            const QRectF source(
                (west - e.west) / e.width() * image_.width(), (e.north - north) / e.height() * image_.height(),
                (east - west) / e.width() * image_.width(), (north - south) / e.height() * image_.height());
            const QRectF target(to_px(west, north), to_px(east, south));
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(target, image_, source);
        }
    }

    if (replay_df_) {
        QPolygonF track;
        for (std::size_t i = 0; i < track_.rows.size(); ++i) track << to_px(track_.longitudes[i], track_.latitudes[i]);
        QColor track_colour(kTrack);
        track_colour.setAlphaF(0.95f);
        p.setPen(QPen(track_colour, pt(1.2), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(track);

        const std::size_t current = static_cast<std::size_t>(std::max(current_index_, 0));
        if (trail_visible_) {
            QPolygonF trail;
            // track_.rows holds the table row of each point and has to ascend, as the loop ends at
            // the first later row. With rows 0, 3, 5 and current row 4 the trail has two points.
            for (std::size_t i = 0; i < track_.rows.size() && track_.rows[i] <= current; ++i)
                trail << to_px(track_.longitudes[i], track_.latitudes[i]);
            if (trail.size() >= 2) {
                p.setPen(QPen(kTrail, pt(2.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.drawPolyline(trail);
            }
        }

        const auto& cols = *replay_df_;
        // The marker reads the current row itself, not the track. A missing column or a non-finite
        // coordinate leaves out the marker, while track and trail stay.
        const double lat =
            cols.has_column(replay_cols::lat_deg) ? cols.column(replay_cols::lat_deg).number_at(current) : NAN;
        const double lon =
            cols.has_column(replay_cols::lon_deg) ? cols.column(replay_cols::lon_deg).number_at(current) : NAN;
        if (std::isfinite(lat) && std::isfinite(lon)) {
            // Area 36 square points: 6 points across.
            const double radius = pt(6.0) / 2.0;
            p.setPen(QPen(Qt::white, pt(1.0)));
            p.setBrush(kMarker);
            p.drawEllipse(to_px(lon, lat), radius, radius);
        }
    }
    p.restore();

    // Value box, attribution and failure note.
    if (replay_df_) {
        QStringList lines;
        for (const std::string& line :
             replay_map_value_lines(*replay_df_, static_cast<std::size_t>(current_index_), meta_.altitude_mode))
            lines << qs(line);
        draw_text_box(p, lines, sized_font(font(), 8.5),
                      QPointF(plot.left() + 0.02 * plot.width(), plot.top() + 0.02 * plot.height()),
                      Qt::AlignLeft | Qt::AlignTop, 0.4, QColor("#0f172a"), QColor("#94a3b8"), 0.92,
                      plot.width() * 0.96);
    }
    // Attribution and error note each start 1 % from their side and take up to 48 % of the width,
    // which leaves a gap of 2 % between them.
    draw_text_box(p, {qs(tr_text("replay_map_attribution"))}, sized_font(font(), 7.0),
                  QPointF(plot.left() + 0.01 * plot.width(), plot.bottom() - 0.01 * plot.height()),
                  Qt::AlignLeft | Qt::AlignBottom, 0.2, QColor("#0f172a"), QColor("#cbd5e1"), 0.8, plot.width() * 0.48);
    // The note can appear over an otherwise complete map, as a single failed tile is enough to set
    // the error.
    if (error_) {
        draw_text_box(p, {qs(tr_text("replay_map_fetch_error") + ": " + *error_)}, sized_font(font(), 7.0),
                      QPointF(plot.right() - 0.01 * plot.width(), plot.bottom() - 0.01 * plot.height()),
                      Qt::AlignRight | Qt::AlignBottom, 0.2, QColor("#7f1d1d"), QColor("#fecaca"), 0.85,
                      plot.width() * 0.48);
    }
}

void ReplayMapWidget::paint_axes(QPainter& p, const QRectF& plot, const std::optional<MapView>& view) {
    const QColor ink("#0f172a");
    p.setPen(QPen(ink, 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);

    const QFont tick_font = sized_font(font(), 8.0);
    const QFontMetricsF fm(tick_font);
    p.setFont(tick_font);
    // Collected while the latitude ticks are drawn and used below to place the turned label beside
    // the widest number.
    double widest_tick = 0.0;
    if (view) {
        const double dx = view->xlim.second - view->xlim.first;
        const double dy = view->ylim.second - view->ylim.first;
        // About one interval per 110 pixels across and per 60 down: 600 pixels ask for 5. The
        // minimum of 2 keeps a tiny plot from asking for none.
        const int x_intervals = std::max(2, static_cast<int>(plot.width() / 110.0));
        const int y_intervals = std::max(2, static_cast<int>(plot.height() / 60.0));
        const TickStep xstep = nice_tick_step(view->xlim.first, view->xlim.second, x_intervals);
        for (double v : ticks_for_step(view->xlim.first, view->xlim.second, xstep.step)) {
            const double x = plot.left() + (v - view->xlim.first) / dx * plot.width();
            p.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 4));
            p.drawText(QRectF(x - 60, plot.bottom() + 5, 120, fm.height()), Qt::AlignHCenter | Qt::AlignTop,
                       qs(format_tick_number(v, xstep)));
        }
        const TickStep ystep = nice_tick_step(view->ylim.first, view->ylim.second, y_intervals);
        for (double v : ticks_for_step(view->ylim.first, view->ylim.second, ystep.step)) {
            const double y = plot.bottom() - (v - view->ylim.first) / dy * plot.height();
            p.drawLine(QPointF(plot.left() - 4, y), QPointF(plot.left(), y));
            const QString text = qs(format_tick_number(v, ystep));
            widest_tick = std::max(widest_tick, fm.horizontalAdvance(text));
            // The box ends 6 pixels left of the plot (-126 + 120), clear of the 4-pixel tick mark,
            // and the label position below counts on the same 6 pixels.
            p.drawText(QRectF(plot.left() - 126, y - fm.height() / 2.0, 120, fm.height()),
                       Qt::AlignRight | Qt::AlignVCenter, text);
        }
    }

    // Axis labels: fixed English words.
    const QFont label_font = sized_font(font(), 9.0);
    const QFontMetricsF lm(label_font);
    p.setFont(label_font);
    p.drawText(QRectF(plot.left(), plot.bottom() + 6 + fm.height() + 4, plot.width(), lm.height()),
               Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Longitude"));
    p.save();
    // With the plot at 100, a widest number of 50 and a label 14 high, the centre falls at 100 - 6
    // - 50 - 8 - 7 = 29. The lower bound keeps the label inside the widget when the numbers are
    // wide.
    p.translate(std::max(lm.height() / 2.0 + 2.0, plot.left() - 6 - widest_tick - 8 - lm.height() / 2.0),
                plot.center().y());
    p.rotate(-90);
    // After the quarter turn the text runs along the plot's height, so that height is the
    // rectangle's width here.
    p.drawText(QRectF(-plot.height() / 2.0, -lm.height() / 2.0, plot.height(), lm.height()), Qt::AlignCenter,
               QStringLiteral("Latitude"));
    p.restore();
}

}  // namespace zorvik
