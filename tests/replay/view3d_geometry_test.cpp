// The 3D view's maths: camera projection, painter's order, axes frame, the aircraft's rotation,
// the limits of the three frame variants, the ground map's local frame and thinning, the camera
// presets and the status panel's lines.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "core/i18n.hpp"
#include "replay/replay_records.hpp"
#include "replay/view3d_geometry.hpp"

namespace zorvik {
namespace {

// Compares the results of the view's calculations with values worked out by hand from small
// inputs. The projection and scene tests build a Projection3D from a box and two camera angles,
// then use it to project points, fit the result to pixels, sort items by depth or choose axis
// panes. The limit tests send a small table through replay_track_bounds and then through one of
// the three limit functions. No fixture object is shared, but the current language is state
// outside the tests, so the status test sets it before it reads translated lines.
constexpr double EPS = 1e-9;

// Checks each component on its own, so a failure shows which axis is off. The tolerance is
// absolute, which suits the unit-sized and metre-sized values passed in here.
void expect_vec(const Vec3& v, double x, double y, double z, double eps = EPS) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// Equal aspects make each normalized edge 1 long with the origin at its centre. A data coordinate
// of 1 therefore lands at 0.5, the value the projection tests below expect.
BoxGeometry unit_cube() {
    BoxGeometry box;
    box.xlim = {-1, 1};
    box.ylim = {-1, 1};
    box.zlim = {-1, 1};
    box.aspect = {1, 1, 1};
    return box;
}

TEST(View3DProjection, CameraAnglesPlaceTheAxesOnScreen) {
    // Front view (azimuth -90, elevation 0): east to the right, up is up, north away.
    const Projection3D front(unit_cube(), {0.0, -90.0});
    // The eye direction here is (0, -1, 0). Depth grows towards the eye, so the point at y = 1
    // gets -0.5 and the one at y = -1 gets 0.5.
    Projected east = front.project({1, 0, 0});
    EXPECT_NEAR(east.sx, 0.5, EPS);
    EXPECT_NEAR(east.sy, 0.0, EPS);
    EXPECT_NEAR(front.project({0, 0, 1}).sy, 0.5, EPS);
    EXPECT_NEAR(front.project({0, 1, 0}).depth, -0.5, EPS);  // north lies behind
    EXPECT_NEAR(front.project({0, -1, 0}).depth, 0.5, EPS);

    // Top view (elevation 90, azimuth -90): east right, north up, the top nearest.
    const Projection3D top(unit_cube(), {90.0, -90.0});
    EXPECT_NEAR(top.project({1, 0, 0}).sx, 0.5, EPS);
    EXPECT_NEAR(top.project({0, 1, 0}).sy, 0.5, EPS);
    EXPECT_NEAR(top.project({0, 0, 1}).depth, 0.5, EPS);

    // The default camera (24, -62): the eye direction and a right-handed screen frame.
    const Projection3D standard(unit_cube(), {});
    // Azimuth turns counterclockwise from +x and elevation lifts towards +z, both in degrees, so
    // they are converted before the spherical formula gives a unit vector.
    const double e = 24.0 * M_PI / 180.0, a = -62.0 * M_PI / 180.0;
    expect_vec(standard.eye(), std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e));
    const Vec3& r = standard.right();
    const Vec3& u = standard.up();
    // The cross product right x up must equal the eye direction. A mirrored screen axis would flip
    // its sign even if all three vectors still had length 1.
    expect_vec({r.y * u.z - r.z * u.y, r.z * u.x - r.x * u.z, r.x * u.y - r.y * u.x}, standard.eye().x,
               standard.eye().y, standard.eye().z);
}

TEST(View3DProjection, BoxAspectScalesEachAxisOverItsLimits) {
    BoxGeometry box;
    box.xlim = {0, 200};
    box.ylim = {-50, 50};
    box.zlim = {0, 10};
    box.aspect = {4, 2, 1};  // longest edge 1: half edges 0.5, 0.25, 0.125
    const Projection3D p(box, {});
    // Limits map to plus or minus the half edge whatever their units: 200 is the upper x limit and
    // gives 0.5, while 10 is the upper z limit and gives 0.125. The midpoint (100, 0, 5) gives the
    // origin.
    expect_vec(p.normalize({200, 50, 10}), 0.5, 0.25, 0.125);
    expect_vec(p.normalize({0, -50, 0}), -0.5, -0.25, -0.125);
    expect_vec(p.normalize({100, 0, 5}), 0, 0, 0);
    expect_vec(p.half_edges(), 0.5, 0.25, 0.125);
}

TEST(View3DProjection, TheBoxFitsTheRectangleCentred) {
    const Projection3D top(unit_cube(), {90.0, -90.0});
    // The rectangle is x, y, width, height. Seen from above, the cube is a 1 by 1 square, so the
    // scale is min(400, 200) = 200 and the centre is (10 + 200, 20 + 100) = (210, 120).
    const ScreenFit fit = fit_box_to_rect(top, 10, 20, 400, 200);
    EXPECT_NEAR(fit.scale, 200.0, 1e-6);  // the square's side fills the shorter height
    const auto [cx, cy] = fit.to_pixels(top.project({0, 0, 0}));
    EXPECT_NEAR(cx, 210.0, 1e-6);
    EXPECT_NEAR(cy, 120.0, 1e-6);
    // The projected y of 0.5 becomes 100 pixels and is subtracted, because pixel rows grow
    // downwards: 120 - 100 = 20, the rectangle's top edge.
    const auto [nx, ny] = fit.to_pixels(top.project({0, 1, 0}));  // north is up: a smaller pixel row
    EXPECT_NEAR(nx, 210.0, 1e-6);
    EXPECT_NEAR(ny, 20.0, 1e-6);
}

TEST(View3DScene, PainterOrderDrawsLayersFirstThenFarToNear) {
    Scene3D scene;
    scene.box = unit_cube();
    const Rgba black;
    scene.lines.push_back({{0, -1, 0}, {0, -1, 0.5}, black, 1, false, SceneLayer::scene});  // near (south)
    scene.lines.push_back({{0, 1, 0}, {0, 1, 0.5}, black, 1, false, SceneLayer::scene});    // far (north)
    scene.points.push_back({{0, 0, 0}, black, 20, SceneLayer::scene});                      // middle
    // This line is as close to the eye as the first one, so depth alone would paint it late. Only
    // its layer can put it first.
    scene.lines.push_back({{0, -1, -1}, {1, -1, -1}, black, 1, false, SceneLayer::floor});  // near, but floor
    const Projection3D front(scene.box, {0.0, -90.0});
    const std::vector<PaintItem> order = painter_order(scene, front);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0].kind, PaintItem::Kind::line);
    // An item's index counts within its own list, lines or points, so it must be read together
    // with kind. The floor line is the third line pushed, hence 2.
    EXPECT_EQ(order[0].index, 2u);
    EXPECT_EQ(order[1].index, 1u);
    EXPECT_EQ(order[2].kind, PaintItem::Kind::point);
    EXPECT_EQ(order[3].index, 0u);
}

TEST(View3DScene, PolylinesBreakAtMissingPoints) {
    Scene3D scene;
    const double nan = std::nan("");
    // Five points make four pairs, and the two pairs that touch the NaN point are dropped. What
    // remains is 0 to 1 and 2 to 3, with no line bridging the gap.
    scene.add_polyline({{0, 0, 0}, {1, 0, 0}, {nan, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {}, 1.0);
    ASSERT_EQ(scene.lines.size(), 2u);
    EXPECT_EQ(scene.lines[1].from.x, 2.0);
}

TEST(View3DScene, AxesFrameHasThePanesBehindTheScene) {
    BoxGeometry box = unit_cube();
    box.xlim = {0, 100};
    box.ylim = {0, 50};
    box.zlim = {0, 20};
    const Projection3D p(box, {});  // seen from south-east and above
    EXPECT_FALSE(back_pane_at_upper(p, 0));  // eye x > 0: the west pane is behind
    EXPECT_TRUE(back_pane_at_upper(p, 1));   // eye y < 0: the north pane is behind
    EXPECT_FALSE(back_pane_at_upper(p, 2));  // from above: the floor
    const Axes3DFrame frame = build_axes_frame(p);
    ASSERT_EQ(frame.panes.size(), 3u);
    // Panes are ordered by the axis they are perpendicular to, and each corner must hold the
    // chosen limit exactly: the lower x limit, the upper y limit and the lower z limit.
    for (const Vec3& corner : frame.panes[0]) EXPECT_EQ(corner.x, 0.0);
    for (const Vec3& corner : frame.panes[1]) EXPECT_EQ(corner.y, 50.0);
    for (const Vec3& corner : frame.panes[2]) EXPECT_EQ(corner.z, 0.0);
    EXPECT_EQ(frame.ticks[0].values.front(), 0.0);
    EXPECT_EQ(frame.ticks[0].values.back(), 100.0);
    EXPECT_EQ(frame.ticks[0].labels.back(), "100");
    // x ticks on the front (south) edge of the floor.
    EXPECT_EQ(frame.ticks[0].edge_from.y, 0.0);
    EXPECT_EQ(frame.ticks[0].edge_from.z, 0.0);
    EXPECT_FALSE(frame.grid_lines.empty());
}

// Yaw is a compass course, clockwise from north, while the model's own nose points along +x and
// its left wing along +y. An eastward course therefore leaves the model unturned, and course 0
// turns it a quarter to the left.
TEST(View3DModel, RotationPointsTheNoseAlongTheCourse) {
    struct Case {
        double yaw, pitch, roll;
        Vec3 nose;       // rotated (1, 0, 0)
        Vec3 left_wing;  // rotated (0, 1, 0)
    };
    // The sine and cosine of 45 degrees are equal, so a nose raised by 45 degrees has the same
    // northward and upward part.
    const double h = std::sqrt(0.5);
    const Case cases[] = {
        {0, 0, 0, {0, 1, 0}, {-1, 0, 0}},    // north
        {90, 0, 0, {1, 0, 0}, {0, 1, 0}},    // east
        {180, 0, 0, {0, -1, 0}, {1, 0, 0}},  // south
        {0, 45, 0, {0, h, h}, {-1, 0, 0}},   // nose up
        {90, 0, 30, {1, 0, 0}, {0, std::cos(M_PI / 6), 0.5}},  // right wing down: the left one up
    };
    for (const Case& c : cases) {
        const Mat3 r = replay_model_rotation(c.yaw, c.pitch, c.roll);
        const Vec3 nose = mat_apply(r, {1, 0, 0});
        const Vec3 wing = mat_apply(r, {0, 1, 0});
        expect_vec(nose, c.nose.x, c.nose.y, c.nose.z, 1e-12);
        expect_vec(wing, c.left_wing.x, c.left_wing.y, c.left_wing.z, 1e-12);
    }
}

TEST(View3DModel, DrawingScalesPlacesAndShowsThePropellerOnlyWithTheMotor) {
    ModelPose pose;
    pose.position = {100, 200, 30};
    pose.yaw_deg = 90;  // east
    pose.motor_raw = 0.0;
    // The second argument scales the unit model before it is moved to the position. The tail shows
    // the same rule as the nose: 100 - 0.45 x 10 = 95.5.
    ModelDrawing glide = replay_model_drawing(pose, 10.0);
    EXPECT_EQ(glide.colour, "#1d4ed8");
    ASSERT_EQ(glide.lines.size(), 4u);
    EXPECT_EQ(glide.lines[0].name, "fuselage");
    expect_vec(glide.lines[0].from, 106.5, 200, 30);  // nose 0.65 x 10 east
    expect_vec(glide.lines[0].to, 95.5, 200, 30);
    EXPECT_EQ(glide.lines[0].width, 2.4);
    // The fin tip lies 0.32 behind the origin and 0.24 above it, so at scale 10 it is 3.2 m west
    // and 2.4 m up.
    expect_vec(glide.lines[3].to, 96.8, 200, 32.4);  // fin tip

    // A running motor changes the aircraft's colour and appends the propeller as a fifth line, so
    // the indices of the first four stay the same.
    pose.motor_raw = 55.0;
    ModelDrawing powered = replay_model_drawing(pose, 10.0);
    EXPECT_EQ(powered.colour, "#d97706");
    ASSERT_EQ(powered.lines.size(), 5u);
    EXPECT_EQ(powered.lines[4].colour, "#ef4444");
    // A missing motor value has to count as off; otherwise gaps in the log would show a turning
    // propeller.
    pose.motor_raw = std::nan("");
    EXPECT_EQ(replay_model_drawing(pose, 10.0).lines.size(), 4u);
}

// Builds a table with nothing but the three position columns, one value per row in each. It has no
// latitude or longitude, which the origin test below relies on.
Table track(std::vector<double> x, std::vector<double> y, std::vector<double> z) {
    Table t;
    t.append("x_m", Column::floats(std::move(x)));
    t.append("y_m", Column::floats(std::move(y)));
    t.append("z_m", Column::floats(std::move(z)));
    return t;
}

TEST(View3DLimits, BaseLimitsPadTheTrackAndReachTheGround) {
    // The NaN must not spoil the x range, which stays 0 to 100. The other values in that row lie
    // inside the ranges set by the first two rows.
    const TrackBounds b = replay_track_bounds(track({0, 100, std::nan("")}, {-20, 30, 0}, {10, 60, 40}));
    EXPECT_EQ(b.xmax, 100.0);
    const SceneLimits l = base_replay_limits(b);
    // The horizontal pad is 0.08 of the span: 8 m for 100 m in x, 4 m for 50 m in y.
    EXPECT_DOUBLE_EQ(l.box.xlim.first, -8.0);
    EXPECT_DOUBLE_EQ(l.box.xlim.second, 108.0);
    EXPECT_DOUBLE_EQ(l.box.ylim.first, -24.0);
    EXPECT_DOUBLE_EQ(l.box.zlim.first, 0.0);   // min(0, 10 - 0.2 * 6)
    EXPECT_DOUBLE_EQ(l.box.zlim.second, 66.0);  // z pad max(6, 5)
    EXPECT_DOUBLE_EQ(l.box.aspect.x, 116.0);
    EXPECT_DOUBLE_EQ(l.box.aspect.y, 58.0);
    EXPECT_DOUBLE_EQ(l.box.aspect.z, 57.2);  // max(50 + 7.2, 0.35 * 50)

    // One row: spans count as 1 m, the z range still reaches 0.
    const SceneLimits one = base_replay_limits(replay_track_bounds(track({5}, {5}, {20})));
    EXPECT_DOUBLE_EQ(one.box.xlim.first, 5 - 0.08);
    // With the span counted as 1 m, the z pad falls to its minimum of 5 m: the top is 20 + 5 = 25
    // and the z aspect is 1 + 1.2 x 5 = 7.
    EXPECT_DOUBLE_EQ(one.box.zlim.first, 0.0);
    EXPECT_DOUBLE_EQ(one.box.zlim.second, 25.0);
    EXPECT_DOUBLE_EQ(one.box.aspect.z, 7.0);  // max(1 + 6, 0.35)
}

TEST(View3DLimits, MapLimitsKeepTheGroundLevelInView) {
    const SceneLimits l = map3d_replay_limits(replay_track_bounds(track({0, 100}, {0, 100}, {-5, 45})));
    EXPECT_DOUBLE_EQ(l.ground_level, -13.0);  // min(0, -5 - max(8, 6))
    EXPECT_DOUBLE_EQ(l.box.zlim.first, -13.0);
    // The top pad is 6 m, so 45 + 6 = 51. The z aspect is the full height of the limits, 51 + 13 =
    // 64.
    EXPECT_DOUBLE_EQ(l.box.zlim.second, 51.0);
    EXPECT_DOUBLE_EQ(l.box.aspect.z, 64.0);
    // Reckoned flight high above the start: the ground is still 0.
    EXPECT_DOUBLE_EQ(map3d_replay_limits(replay_track_bounds(track({0, 1}, {0, 1}, {50, 80}))).ground_level, 0.0);
}

TEST(View3DLimits, CameraZoomNarrowsXAndYButNotZ) {
    const TrackBounds b = replay_track_bounds(track({0, 20}, {0, 200}, {0, 50}));
    const SceneLimits z3 = camera3d_replay_limits(b, 3.0);
    EXPECT_DOUBLE_EQ(z3.box.xlim.first, -5.0);  // half width 15 m around 10
    EXPECT_DOUBLE_EQ(z3.box.xlim.second, 25.0);
    // At zoom 1 the y half width is 120 m, and zoom 3 divides it to 40 m, an 80 m range. The x
    // half width does not shrink below 15 m.
    EXPECT_DOUBLE_EQ(z3.box.ylim.second - z3.box.ylim.first, 2 * 120.0 / 3.0);
    const SceneLimits z1 = camera3d_replay_limits(b, 1.0);
    EXPECT_EQ(z1.box.zlim, z3.box.zlim);
    EXPECT_EQ(camera3d_replay_limits(b, 9.0).box.xlim, z3.box.xlim);  // clamped to 3.0
    EXPECT_DOUBLE_EQ(z1.box.aspect.x, 30.0);
    EXPECT_DOUBLE_EQ(z1.box.aspect.y, 240.0);
    // The first term wins: 0.72 x 64 = 46.08 against 0.42 x 30 = 12.6. The second keeps the box
    // from becoming too flat for its shorter horizontal side.
    EXPECT_DOUBLE_EQ(z1.box.aspect.z, std::max(0.72 * (56.0 + 8.0), 0.42 * 30.0));
}

TEST(View3DGround, LocalFrameAndMapExtent) {
    const LatLon origin{48.0, 11.0};
    const auto [x, y] = lonlat_to_local_xy(48.001, 11.001, origin);
    // East-west distance shrinks with the cosine of the origin's latitude, while north-south
    // distance is radius times angle alone: 0.001 degrees is about 111.3 m.
    EXPECT_NEAR(x, 6378137.0 * (0.001 * M_PI / 180.0) * std::cos(48.0 * M_PI / 180.0), 1e-9);
    EXPECT_NEAR(y, 111.319490793, 1e-6);
    // The arguments run west, east, south, north. The origin lies inside the map, so left and
    // bottom come out negative.
    const LocalExtent e = replay_map_local_extent(10.99, 11.02, 47.99, 48.01, origin);
    EXPECT_LT(e.x_left, 0.0);
    EXPECT_GT(e.x_right, 0.0);
    EXPECT_NEAR(e.y_bottom, -1113.19490793, 1e-6);
    EXPECT_NEAR(e.y_top, 1113.19490793, 1e-6);

    Table t;
    // The origin needs both coordinates from the same row. The first two rows each lack one, so
    // the third is taken; searching the columns separately would pair 47.5 with 11.0, a place not
    // in the track.
    t.append("lat_deg", Column::floats({std::nan(""), 47.5, 47.6}));
    t.append("lon_deg", Column::floats({11.0, std::nan(""), 11.6}));
    const auto found = replay_latlon_origin(t);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->lat, 47.6);
    EXPECT_FALSE(replay_latlon_origin(track({0}, {0}, {0})));
}

TEST(View3DGround, ThinningStepAndKeptPixels) {
    // The step is the longer side divided by 96, rounded up: 500 / 96 gives 6, and 97 / 96 already
    // gives 2.
    EXPECT_EQ(ground_map_step(300, 500), 6);
    EXPECT_EQ(ground_map_step(96, 96), 1);
    EXPECT_EQ(ground_map_step(97, 10), 2);
    std::vector<std::uint8_t> rgb(300 * 500 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i % 251);
    // The last argument is the row length in bytes. Sizes round up, so a partial last step keeps
    // its first pixel: 300 / 6 = 50 rows and 500 / 6 gives 84 columns.
    const auto thinned = thin_ground_image(rgb.data(), 300, 500, 500 * 3);
    ASSERT_TRUE(thinned);
    EXPECT_EQ(thinned->rows, 50);
    EXPECT_EQ(thinned->columns, 84);
    // Kept pixel (1, 2) is source pixel (6, 12).
    const std::size_t src = (6 * 500 + 12) * 3, dst = (1 * 84 + 2) * 3;
    EXPECT_EQ(thinned->rgb[dst], rgb[src]);
    EXPECT_EQ(thinned->rgb[dst + 2], rgb[src + 2]);
    // A single row cannot span a ground surface, so the result is empty.
    EXPECT_FALSE(thin_ground_image(rgb.data(), 1, 500, 500 * 3));

    // The map is placed below the given level by a drop that depends on its extent. Changing only
    // the second extent value from 1000 to 100 reduces the drop from 10 to 4.
    EXPECT_DOUBLE_EQ(ground_map_level(-6.0, {0, 1000, 0, 200}), -16.0);
    EXPECT_DOUBLE_EQ(ground_map_level(-6.0, {0, 100, 0, 200}), -10.0);
}

TEST(View3DGround, FloorGridLineCount) {
    // The count is size / spacing + 1, held between 6 and 16: 140 / 20 + 1 = 8, while 5000 / 20 +
    // 1 = 251 is cut to 16. A spacing of 0 must still give the minimum.
    EXPECT_EQ(floor_grid_line_count(0.0, 0.0), 6);
    EXPECT_EQ(floor_grid_line_count(100.0, 20.0), 6);
    EXPECT_EQ(floor_grid_line_count(140.0, 20.0), 8);
    EXPECT_EQ(floor_grid_line_count(5000.0, 20.0), 16);
    // Both ends are included, so five positions make four gaps of 5.
    const std::vector<double> p = even_positions(-10, 10, 5);
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p.front(), -10.0);
    EXPECT_EQ(p[2], 0.0);
    EXPECT_EQ(p.back(), 10.0);
}

TEST(View3DCamera, PresetsInOrderAndUnknownKeysAreStandard) {
    const auto& presets = replay_camera_presets();
    const char* keys[] = {"free", "standard", "close", "top", "side", "front"};
    // The loop runs to the number of presets, so keys must have an entry for each of them.
    for (std::size_t i = 0; i < presets.size(); ++i) EXPECT_EQ(presets[i].key, keys[i]);
    // The free camera has no angles of its own, which is why asking for its view below returns the
    // standard ones.
    EXPECT_FALSE(presets[0].angles);
    EXPECT_EQ(replay_camera_view("close"), (ViewAngles{18, -38}));
    EXPECT_EQ(replay_camera_view("top"), (ViewAngles{87, -90}));
    EXPECT_EQ(replay_camera_view("side"), (ViewAngles{14, 8}));
    EXPECT_EQ(replay_camera_view("front"), (ViewAngles{12, -90}));
    EXPECT_EQ(replay_camera_view("free"), (ViewAngles{24, -62}));
    EXPECT_EQ(replay_camera_view("nonsense"), (ViewAngles{24, -62}));
    EXPECT_EQ(known_camera_key("nonsense"), "standard");
    EXPECT_EQ(known_camera_key("side"), "side");
}

TEST(View3DStatus, EightLinesInTheCurrentLanguage) {
    // The language must be chosen before the lines are built, since the labels are translated when
    // the text is made.
    set_current_language("en");
    Table df = make_replay_table(3);
    // Takes the column name as a view because the names are constants, and replaces the whole
    // column, so each list needs one value per table row.
    const auto set = [&](std::string_view name, std::vector<double> v) { df.set(std::string(name), Column::floats(v)); };
    set(replay_cols::time_s, {0.0, 65.0, 130.0});
    set(replay_cols::x_m, {0.0, -12.6, 3.0});
    set(replay_cols::y_m, {0.0, 4.4, 3.0});
    set(replay_cols::altitude_m, {10.0, 12.34, 15.0});
    set(replay_cols::speed_kmh, {0.0, 50.0, 60.0});
    set(replay_cols::vario_ms, {0.0, -1.25, 0.0});
    set(replay_cols::roll_deg, {0.0, 10.0, 0.0});
    set(replay_cols::pitch_deg, {0.0, -2.0, 0.0});
    set(replay_cols::yaw_deg, {0.0, 270.0, 0.0});
    set(replay_cols::motor_raw, {0.0, 1500.0, std::nan("")});
    nlohmann::ordered_json meta = {{"source_key", "gps"}, {"altitude_mode", "relative"}, {"motor_unit", "us"}};
    const std::vector<std::string> lines = replay_status_lines(df, 1, meta);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "Track: GPS track");
    // Only the label is checked here, which leaves the format of the time itself open.
    EXPECT_EQ(lines[1].rfind("Time: ", 0), 0u);
    EXPECT_EQ(lines[2], "Position: x=-13 m | y=4 m");
    EXPECT_EQ(lines[3], "Altitude: 12.3 m (relative)");
    EXPECT_EQ(lines[4], "Speed: 50.0 km/h");
    // -1.25 is exact in binary and lies halfway, so formatting to one decimal rounds to the even
    // digit and gives -1.2.
    EXPECT_EQ(lines[5], "Climb/Sink: -1.2 m/s");
    EXPECT_EQ(lines[6], "Attitude: Roll 10.0° | Nick -2.0° | Gier 270.0°");
    EXPECT_EQ(lines[7], "Motor: 1500.0 us");

    // Motor 0 or missing is off; no mode is "unknown"; a reckoned track.
    const std::vector<std::string> first = replay_status_lines(df, 0, nlohmann::ordered_json::object());
    EXPECT_EQ(first[0], "Track: calculated from heading + speed");
    EXPECT_EQ(first[3], "Altitude: 10.0 m (unknown)");
    EXPECT_EQ(first[7], "Motor: off");
    EXPECT_EQ(replay_status_lines(df, 2, meta)[7], "Motor: off");
    set_current_language("de");
    EXPECT_EQ(replay_status_lines(df, 2, meta)[7], "Motor: aus");
    // A missing coordinate becomes a dash, and -0.4 rounds to plain 0 without a minus sign.
    EXPECT_EQ(replay_position_text(std::nan(""), -0.4), "x=- m | y=0 m");
}

TEST(View3DStatus, ZoomText) {
    EXPECT_EQ(replay_zoom_text(1.0), "1.0×");
    // Another exact half: 2.25 goes to the even digit, 2.2, not 2.3.
    EXPECT_EQ(replay_zoom_text(2.25), "2.2×");
    // Each hex pair is divided by 255: cb is 203, d5 is 213 and e1 is 225. The opacity is passed
    // through unchanged.
    EXPECT_EQ(rgba_from_hex("#cbd5e1", 0.9), (Rgba{203 / 255.0, 213 / 255.0, 225 / 255.0, 0.9}));
}

}  // namespace
}  // namespace zorvik
