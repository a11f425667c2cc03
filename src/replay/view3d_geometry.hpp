#pragma once
// The 3D flight view without widgets: a scene of lines, points and a ground image in metres, the
// camera (elevation and azimuth, orthographic), the box aspect that scales the three axes, the
// painter's order, the axes frame (back panes, grid, ticks), the aircraft model, the limits of the
// three frame variants, the camera presets, the local metric frame of the map background and the
// texts of the status panel.
//
// Conventions follow the replay dataset: x east, y north, z up, metres. The camera looks at the
// middle of the box from the direction (cos e cos a, cos e sin a, sin e); azimuth -90 looks north
// with east to the right, elevation 90 looks straight down with north up.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/table.hpp"

namespace zorvik {

struct Vec3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

using Mat3 = std::array<std::array<double, 3>, 3>;
Mat3 mat_mul(const Mat3& a, const Mat3& b);
Vec3 mat_apply(const Mat3& m, const Vec3& v);

// Colour components 0 .. 1.
struct Rgba {
    double r = 0.0, g = 0.0, b = 0.0, a = 1.0;
    bool operator==(const Rgba&) const = default;
};
// "#rrggbb" (or "#rgb"); black for anything else.
Rgba rgba_from_hex(std::string_view hex, double alpha = 1.0);

// --- camera ----------------------------------------------------------------------------------

inline constexpr double REPLAY_DEFAULT_ELEVATION = 24.0;
inline constexpr double REPLAY_DEFAULT_AZIMUTH = -62.0;

struct ViewAngles {
    double elevation = REPLAY_DEFAULT_ELEVATION;
    double azimuth = REPLAY_DEFAULT_AZIMUTH;
    bool operator==(const ViewAngles&) const = default;
};

using Range = std::pair<double, double>;

// Data limits and the relative lengths of the box's edges (x : y : z).
struct BoxGeometry {
    Range xlim{0.0, 1.0};
    Range ylim{0.0, 1.0};
    Range zlim{0.0, 1.0};
    Vec3 aspect{4.0, 4.0, 3.0};
};

struct Projected {
    double sx = 0.0;     // to the right on screen
    double sy = 0.0;     // up on screen
    double depth = 0.0;  // towards the viewer
};

// Orthographic projection of data points: the box's limits map onto edges proportional to the
// aspect (the longest edge 1), centred on 0, then the camera rotation.
class Projection3D {
public:
    Projection3D(const BoxGeometry& box, const ViewAngles& view);

    // Data point in box units (each axis -aspect/2 .. aspect/2 over its limits).
    Vec3 normalize(const Vec3& data) const;
    Projected project(const Vec3& data) const;
    Projected project_normalized(const Vec3& n) const;
    // Unit vectors of the camera in box units.
    const Vec3& eye() const { return eye_; }
    const Vec3& right() const { return right_; }
    const Vec3& up() const { return up_; }
    const BoxGeometry& box() const { return box_; }
    const Vec3& half_edges() const { return half_; }

private:
    BoxGeometry box_;
    Vec3 half_;  // half edge lengths in box units
    Vec3 eye_, right_, up_;
};

// Maps projected points into a pixel rectangle (y down) so that the box's eight corners fit it,
// the same scale on both axes.
struct ScreenFit {
    double scale = 1.0;
    double offset_x = 0.0;
    double offset_y = 0.0;

    std::pair<double, double> to_pixels(const Projected& p) const {
        return {offset_x + p.sx * scale, offset_y - p.sy * scale};
    }
};
ScreenFit fit_box_to_rect(const Projection3D& projection, double left, double top, double width, double height);

// --- the scene -------------------------------------------------------------------------------

// Drawing layers, earliest first; within a layer the farther item is drawn first.
enum class SceneLayer : int { ground = 0, floor = 1, scene = 2 };

struct SceneLine {
    Vec3 from, to;
    Rgba colour;
    double width = 1.0;  // points
    bool dotted = false;
    SceneLayer layer = SceneLayer::scene;
};

struct ScenePoint {
    Vec3 at;
    Rgba colour;
    double size = 20.0;  // marker area in square points
    SceneLayer layer = SceneLayer::scene;
};

// A flat image lying in the plane z = level over an extent, its first row at y top (north).
struct SceneGroundImage {
    std::int64_t rows = 0;
    std::int64_t columns = 0;
    std::vector<std::uint8_t> rgb;  // rows x columns x 3
    double opacity = 1.0;
    double x_left = 0.0, x_right = 0.0, y_bottom = 0.0, y_top = 0.0;
    double level = 0.0;
};

// A text box in the axes, placed at fractions of the axes' width and height from its lower left
// corner, its lower left corner there.
struct SceneCornerText {
    std::string text;
    double fx = 0.0;
    double fy = 0.0;
    double font_size = 8.0;  // points
    Rgba colour;
    Rgba box_face{1.0, 1.0, 1.0, 1.0};
    Rgba box_edge;
    double padding = 0.2;  // in font sizes
};

// The look of the axes: face, the three back panes and their grid, tick and label padding.
struct Axes3DStyle {
    Rgba face{1.0, 1.0, 1.0, 1.0};
    bool pane_filled = true;
    Rgba pane_face{0.95, 0.95, 0.95, 0.5};
    Rgba pane_edge{0.80, 0.80, 0.80, 1.0};
    Rgba grid{0.69, 0.69, 0.69, 1.0};
    double grid_width = 0.8;
    double tick_label_size = 9.0;
    std::array<double, 3> tick_pad{4.0, 4.0, 4.0};
    std::array<double, 3> label_pad{4.0, 4.0, 4.0};
};

struct Scene3D {
    std::vector<SceneLine> lines;
    std::vector<ScenePoint> points;
    std::optional<SceneGroundImage> ground;
    std::vector<SceneCornerText> texts;
    BoxGeometry box;
    Axes3DStyle style;
    std::string title;
    std::array<std::string, 3> axis_labels;

    // A polyline as segments; points with a non-finite coordinate break it.
    void add_polyline(const std::vector<Vec3>& points, const Rgba& colour, double width, bool dotted = false,
                      SceneLayer layer = SceneLayer::scene);
    bool empty() const { return lines.empty() && points.empty() && !ground; }
};

// What the painter draws, in order: a reference to a line or a point of the scene.
struct PaintItem {
    enum class Kind { line, point } kind = Kind::line;
    std::size_t index = 0;
    double depth = 0.0;
};
// Lines and points by layer, then far to near (the order of the scene for equal depths).
std::vector<PaintItem> painter_order(const Scene3D& scene, const Projection3D& projection);

// The axes frame: the three panes behind the scene, their grid lines and the tick positions.
struct AxisTicks {
    int axis = 0;  // 0 x, 1 y, 2 z
    std::vector<double> values;
    std::vector<std::string> labels;
    // The box edge the ticks sit on, in data units, and the outward screen direction.
    Vec3 edge_from, edge_to;
};
struct Axes3DFrame {
    std::vector<std::array<Vec3, 4>> panes;          // data corners
    std::vector<std::pair<Vec3, Vec3>> grid_lines;   // on the panes
    std::array<AxisTicks, 3> ticks;
};
Axes3DFrame build_axes_frame(const Projection3D& projection, int max_ticks = 6);

// Which of the two panes of an axis lies behind the scene: true for the one at the upper limit.
bool back_pane_at_upper(const Projection3D& projection, int axis);

// --- aircraft model --------------------------------------------------------------------------

struct ModelSegment {
    std::string_view name;
    Vec3 from, to;
    double width = 1.0;
    bool propeller = false;
};
// Fuselage, wing, tailplane, fin, propeller (x forward, y left wing, z up, model units).
const std::array<ModelSegment, 5>& replay_model_segments();

// Rz(90 - yaw) . Ry(-pitch) . Rx(roll), degrees.
Mat3 replay_model_rotation(double yaw_deg, double pitch_deg, double roll_deg);

inline constexpr std::string_view REPLAY_MODEL_COLOUR_MOTOR = "#d97706";
inline constexpr std::string_view REPLAY_MODEL_COLOUR_GLIDE = "#1d4ed8";
inline constexpr std::string_view REPLAY_PROPELLER_COLOUR = "#ef4444";

struct ModelPose {
    Vec3 position;
    double yaw_deg = 0.0, pitch_deg = 0.0, roll_deg = 0.0;  // 0 where missing
    double motor_raw = 0.0;                                 // NaN where missing
};
struct ModelLine {
    std::string_view name;
    Vec3 from, to;
    double width = 1.0;
    std::string_view colour;
};
struct ModelDrawing {
    std::vector<ModelLine> lines;  // the propeller only with the motor running
    std::string_view colour;
    bool motor_on = false;
};
ModelDrawing replay_model_drawing(const ModelPose& pose, double scale);

// The pose of one replay row (angles 0 where absent or missing).
ModelPose replay_model_pose(const Table& replay_df, std::size_t row);

// A number of a replay column; NaN when the column is absent, the row beyond it or the value missing.
double replay_value(const Table& replay_df, std::string_view column, std::size_t row);

// --- frame limits ----------------------------------------------------------------------------

// Min and max of the finite x_m, y_m, z_m over the whole dataset (0 .. 0 without any).
struct TrackBounds {
    double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0, zmin = 0.0, zmax = 0.0;
};
TrackBounds replay_track_bounds(const Table& replay_df);

struct SceneLimits {
    BoxGeometry box;
    double ground_level = 0.0;  // the 3D map variants only
};
// The base view: x/y padded by 8 %, z by max(12 %, 5 m) and always reaching down to 0.
SceneLimits base_replay_limits(const TrackBounds& bounds);
// The map variant: as the base, the ground level min(0, z_min - max(16 % of the z span, 6 m)) in view.
SceneLimits map3d_replay_limits(const TrackBounds& bounds);
// The camera variant: x/y padded by 10 % and zoomed around the track's middle (half widths at
// least 15 m); the zoom factor is clamped to 0.6 .. 3.0.
SceneLimits camera3d_replay_limits(const TrackBounds& bounds, double zoom);

// --- ground map and floor grid ---------------------------------------------------------------

// Local metres from an origin: x = R (lon - lon0) cos(lat0), y = R (lat - lat0), R = 6378137 m.
struct LatLon {
    double lat = 0.0;
    double lon = 0.0;
};
inline constexpr double LOCAL_FRAME_EARTH_RADIUS_M = 6378137.0;
std::pair<double, double> lonlat_to_local_xy(double lat, double lon, const LatLon& origin);

// The first row with both lat_deg and lon_deg, or none.
std::optional<LatLon> replay_latlon_origin(const Table& replay_df);

struct LocalExtent {
    double x_left = 0.0, x_right = 0.0, y_bottom = 0.0, y_top = 0.0;
};
// The map extent (west, east, south, north degrees) in the local frame, ordered.
LocalExtent replay_map_local_extent(double west, double east, double south, double north, const LatLon& origin);

// Every step-th row and column is kept, step = max(1, ceil(max(rows, columns) / 96)).
int ground_map_step(std::int64_t rows, std::int64_t columns);
// Thins an RGB image (rows x columns x 3, row-major) by that step; none below 2 x 2 kept pixels.
std::optional<SceneGroundImage> thin_ground_image(const std::uint8_t* rgb, std::int64_t rows, std::int64_t columns,
                                                  std::int64_t bytes_per_line);
// The map plane's level: a little below the floor grid.
double ground_map_level(double ground_level, const LocalExtent& extent);

// Line count clamp(floor(max(x span, y span) / 35) + 4, 6, 16), spans at least 1 m; the evenly
// spaced positions from lo to hi, ends included.
int floor_grid_line_count(double x_span, double y_span);
std::vector<double> even_positions(double lo, double hi, int count);

// --- camera presets --------------------------------------------------------------------------

struct CameraPreset {
    std::string_view key;
    std::string_view label_key;
    std::optional<ViewAngles> angles;  // none: the view's current angles
};
const std::array<CameraPreset, 6>& replay_camera_presets();
// The angles of a fixed preset; those of "standard" for "free" and any other key.
ViewAngles replay_camera_view(std::string_view key);
// The key of a known preset, else "standard".
std::string_view known_camera_key(std::string_view key);

// --- status panel ----------------------------------------------------------------------------

// The eight lines of the status panel for one row, in the current language.
std::vector<std::string> replay_status_lines(const Table& replay_df, std::size_t row,
                                             const nlohmann::ordered_json& replay_meta);
// "x=12 m | y=-3 m": whole metres, the missing-value text for a missing one.
std::string replay_position_text(double x, double y);

// The zoom text: one decimal and "×".
std::string replay_zoom_text(double factor);

}  // namespace zorvik
