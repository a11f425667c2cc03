#pragma once
// The 2D replay map: the GPS track over a background stitched from OpenStreetMap tiles, the part
// already flown, the current position, a value box, and mouse pan (left drag) and zoom (wheel).
//
// The replay tab owns the controls (zoom choice, refresh button, trail switch) and hands their state
// in. The background is built on a worker thread (tiles from the disk cache or the tile server, up
// to 36 of them, each request with its own time-out), so the event loop keeps running; the result
// comes back to the GUI thread, a newer preparation wins over an older one, and the frame shows the
// track on the plain background colour until it arrives. Pan and zoom never fetch tiles.

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <nlohmann/json.hpp>

#include "core/table.hpp"
#include "replay/map_tiles.hpp"

namespace zorvik {

// A substitute for a tile that could not be had: 256 x 256, light grid every 32 pixels, border.
QImage _placeholder_tile();

// A stitched background, its extent and the first tile failure text (none when every tile came).
struct OsmComposite {
    QImage image;  // RGB, top row north
    MapExtent extent;
    std::optional<std::string> first_error;
};

// Stitches the tiles of the points at `zoom`, west to east and north to south; a tile that cannot
// be had becomes the placeholder tile; after the first tile whose server cannot be reached, the
// rest come from the cache only. Throws ZorvikError without points or beyond 36 tiles.
// Stops early (the rest stays background colour) once `stop` is requested.
OsmComposite _build_osm_composite(OsmTileCache& tiles, std::span<const double> latitudes,
                                  std::span<const double> longitudes, int zoom, std::stop_token stop = {});

// The part of the image that shows `requested`, with its extent; the image unchanged when the
// crop window says so (see map_crop_window).
std::pair<QImage, MapExtent> _crop_map_image_to_extent(const QImage& image, const MapExtent& full,
                                                       const MapExtent& requested);

class ReplayMapWidget : public QWidget {
    Q_OBJECT

public:
    explicit ReplayMapWidget(std::shared_ptr<OsmTileCache> tiles, QWidget* parent = nullptr);
    ~ReplayMapWidget() override;

    ReplayMapWidget(const ReplayMapWidget&) = delete;
    ReplayMapWidget& operator=(const ReplayMapWidget&) = delete;

    // --- what the replay tab hands in ---------------------------------------------------------

    // A replay dataset (the replay columns) and its metadata (`source_key`, `altitude_mode`):
    // forgets the view, prepares the background and draws the frame at the current index (clamped).
    void set_replay(const Table& replay_df, const nlohmann::ordered_json& replay_meta);
    // No replay: forgets it and any pending background, and shows the placeholder.
    void clear();
    bool has_replay() const { return replay_df_.has_value(); }

    // The shown row (clamped to the rows); draws the frame.
    void set_current_index(int index);
    // The row of the last `time_s` at or before `seconds` (the first row before the start).
    void set_current_time(double seconds);
    int current_index() const { return current_index_; }

    // The zoom choice's text: digits are a zoom level, anything else automatic. Takes effect with
    // the next preparation.
    void set_zoom_choice(const std::string& choice) { zoom_choice_ = choice; }
    const std::string& zoom_choice() const { return zoom_choice_; }
    // Whether the flown part is drawn; redraws.
    void set_trail_visible(bool on);
    bool trail_visible() const { return trail_visible_; }

    // Forgets the view and rebuilds the background for the current replay (the zoom choice and the
    // refresh button). The in-memory background is dropped first; only the disk cache saves work.
    void _prepare_replay_map_background(bool force = true);
    // Draws the map for the current row, or the placeholder without a GPS replay.
    void _render_replay_map_frame();
    // A notice in place of the map; no texts means those of replay_map_unavailable and
    // replay_map_requires_gps in the language current when drawn. Forgets the view.
    void _render_replay_map_placeholder(std::optional<QString> title = std::nullopt,
                                        std::optional<QString> detail = std::nullopt);

    // --- state ---------------------------------------------------------------------------------

    bool background_pending() const { return pending_; }
    bool showing_placeholder() const { return placeholder_; }
    QString placeholder_title() const;
    QString placeholder_detail() const;
    const QImage& map_image() const { return image_; }
    std::optional<MapExtent> map_extent() const { return image_extent_; }
    std::optional<MapExtent> data_extent() const { return data_extent_; }
    const std::optional<std::string>& map_error() const { return error_; }
    // The zoom of the last background that was built; none while pending or after a failure.
    std::optional<int> map_zoom() const { return map_zoom_; }
    // The zoom level the map uses for its replay now: the zoom choice over the track, whether or
    // not the tiles have come; none without a GPS track.
    std::optional<int> zoom_level() const;

    // The image's extent when there is an image, else the track's padded extent, else none.
    std::optional<MapExtent> _get_replay_map_full_extent() const;
    // The stored view; none means the whole map.
    const std::optional<MapView>& view() const { return view_; }
    // The view drawn now: the stored one clamped, or the whole map; none without a full extent.
    std::optional<MapView> shown_view() const;
    // Sets the view (clamped), as a zoom or pan would; nothing without a full extent.
    void set_view(const MapView& view);
    void _apply_replay_map_view_limits(bool reset = false);

    // Where the map axes lie in the widget, and positions between the widget and the map.
    QRectF plot_rect() const;
    std::optional<QPointF> map_to_widget(double lon, double lat) const;
    std::optional<QPointF> widget_to_map(const QPointF& pos) const;

    QSize sizeHint() const override { return {1000, 700}; }
    QSize minimumSizeHint() const override { return {240, 180}; }

signals:
    // A background preparation ended (with an image, or with only a failure text).
    void backgroundReady();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    struct BackgroundResult {
        std::uint64_t generation = 0;
        QImage image;
        std::optional<MapExtent> extent;
        std::optional<std::string> error;
        int zoom = 0;
    };
    struct Worker {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    };

    void _on_background_ready(BackgroundResult result);
    void stop_workers();
    bool gps_replay() const;
    QRectF available_rect() const;
    void paint_placeholder(class QPainter& p, const QRectF& plot);
    void paint_frame(class QPainter& p, const QRectF& plot, const MapView& view);
    void paint_axes(class QPainter& p, const QRectF& plot, const std::optional<MapView>& view);

    std::shared_ptr<OsmTileCache> tiles_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::uint64_t generation_ = 0;
    bool pending_ = false;

    std::optional<Table> replay_df_;
    ReplayMapMetaInfo meta_;
    TrackPoints track_;
    int current_index_ = 0;
    std::string zoom_choice_;
    bool trail_visible_ = true;

    QImage image_;
    std::optional<MapExtent> image_extent_;
    std::optional<MapExtent> data_extent_;
    std::optional<std::string> error_;
    std::optional<int> map_zoom_;

    std::optional<MapView> view_;
    bool view_set_by_user_ = false;

    bool placeholder_ = true;
    std::optional<QString> placeholder_title_;
    std::optional<QString> placeholder_detail_;

    bool _replay_map_drag_active = false;
    QPointF _replay_map_drag_anchor;  // widget position of the press
    std::optional<MapView> _replay_map_drag_view;
    QRectF drag_plot_;
    int wheel_remainder_ = 0;
};

}  // namespace zorvik
