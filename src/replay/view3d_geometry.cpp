/*
 * Turns a replay table into the geometry of a 3D view and into the text of its status panel, but
 * draws nothing itself. The finite ranges of the position columns become track bounds, the bounds
 * become a box with an aspect, and the box with two view angles becomes a parallel projection
 * without perspective. That projection decides which panes lie at the back, where ticks go and in
 * which order scene items are painted. The aircraft model, ground map and floor grid share the
 * same local metres, x to the east, y to the north and z up. Missing or non-finite table values
 * travel as NaN and are dropped or replaced where they would do harm.
 */
#include "replay/view3d_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/i18n.hpp"
#include "core/pynum.hpp"
#include "core/view/chart_ticks.hpp"
#include "core/view/time_axis.hpp"
#include "replay/map_tiles.hpp"
#include "replay/replay_records.hpp"

namespace zorvik {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

double rad(double degrees) { return degrees * std::numbers::pi / 180.0; }

bool finite3(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

double component(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Works on its own copy of the point, so calls can be nested to build a corner one axis at a time.
// Any axis other than 0 and 1 means z.
Vec3 with_component(Vec3 v, int axis, double value) {
    (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value;
    return v;
}

// The reference points into the box, so the box must outlive it.
const Range& limit(const BoxGeometry& box, int axis) { return axis == 0 ? box.xlim : axis == 1 ? box.ylim : box.zlim; }

// -1 marks a character that is no hex digit; callers must test for it before doing arithmetic with
// the result.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The three rotations are right-handed and take radians. With a positive angle, rot_x turns +y
// towards +z, rot_y turns +z towards +x and rot_z turns +x towards +y.
Mat3 rot_x(double t) {
    const double c = std::cos(t), s = std::sin(t);
    return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}
Mat3 rot_y(double t) {
    const double c = std::cos(t), s = std::sin(t);
    return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}
Mat3 rot_z(double t) {
    const double c = std::cos(t), s = std::sin(t);
    return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Finite min and max of a column; none without a finite value.
std::optional<Range> finite_range(const Table& df, std::string_view name) {
    const auto index = df.find(name);
    if (!index) return std::nullopt;
    const Column& column = df.column(*index);
    std::optional<Range> range;
    for (std::size_t row = 0; row < column.size(); ++row) {
        const double v = column.number_at(row);
        // Gaps must not reach min and max, where a NaN could stick or vanish depending on the
        // argument order.
        if (!std::isfinite(v)) continue;
        if (!range)
            range = Range{v, v};
        else
            range = Range{std::min(range->first, v), std::max(range->second, v)};
    }
    return range;
}

struct Spans {
    double x, y, z;
};
// A floor of 1 m per axis keeps a standing or perfectly level track from giving a box without
// extent. The paddings and aspects below are all scaled from these spans.
Spans spans_of(const TrackBounds& b) {
    return {std::max(b.xmax - b.xmin, 1.0), std::max(b.ymax - b.ymin, 1.0), std::max(b.zmax - b.zmin, 1.0)};
}

}  // namespace

Mat3 mat_mul(const Mat3& a, const Mat3& b) {
    // The sums below are built with +=, so the matrix has to start at zero.
    Mat3 out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) out[i][j] += a[i][k] * b[k][j];
    return out;
}

Vec3 mat_apply(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// Accepts six or three digits, with or without a leading "#". Anything else gives black with the
// requested alpha, which is passed through unchanged, so a bad colour never stops the drawing.
// "#ff8000" becomes about (1, 0.502, 0).
Rgba rgba_from_hex(std::string_view hex, double alpha) {
    if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
    std::array<int, 3> parts{0, 0, 0};
    if (hex.size() == 6) {
        for (int i = 0; i < 3; ++i) {
            const int hi = hex_digit(hex[2 * i]), lo = hex_digit(hex[2 * i + 1]);
            if (hi < 0 || lo < 0) return {0, 0, 0, alpha};
            parts[i] = hi * 16 + lo;
        }
    } else if (hex.size() == 3) {
        for (int i = 0; i < 3; ++i) {
            const int d = hex_digit(hex[i]);
            if (d < 0) return {0, 0, 0, alpha};
            // One digit stands for itself doubled: f is 15 * 17 = 255, and 8 is 8 * 17 = 136 =
            // 0x88.
            parts[i] = d * 17;
        }
    } else {
        return {0, 0, 0, alpha};
    }
    return {parts[0] / 255.0, parts[1] / 255.0, parts[2] / 255.0, alpha};
}

// --- camera ----------------------------------------------------------------------------------

Projection3D::Projection3D(const BoxGeometry& box, const ViewAngles& view) : box_(box) {
    const double ax = std::abs(box.aspect.x), ay = std::abs(box.aspect.y), az = std::abs(box.aspect.z);
    double longest = std::max({ax, ay, az});
    // Without a usable longest edge the divisions in `part` would fail; with 1.0 an all-zero
    // aspect ends up as a cube with half edges of 0.5.
    if (!(longest > 0.0) || !std::isfinite(longest)) longest = 1.0;
    // Scales the box so that its longest edge is 1 and stores half edges: an aspect of 100 : 50 :
    // 25 gives 0.5, 0.25 and 0.125. An edge that is zero or not finite gets 0.5.
    const auto part = [&](double a) { return std::isfinite(a) && a > 0.0 ? a / longest / 2.0 : 0.5; };
    half_ = {part(ax), part(ay), part(az)};
    const double e = rad(view.elevation), a = rad(view.azimuth);
    // eye_, right_ and up_ are unit vectors at right angles to one another, and eye_ points from
    // the box centre towards the viewer. At elevation 0 and azimuth -90 the eye is at (0, -1, 0),
    // right is +x and up is +z, so east lies to the right.
    eye_ = {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
    right_ = {-std::sin(a), std::cos(a), 0.0};
    up_ = {-std::sin(e) * std::cos(a), -std::sin(e) * std::sin(a), std::cos(e)};
}

// Maps the lower limit of an axis to minus its half edge and the upper one to plus its half edge.
// With limits 0 to 200 and a half edge of 0.5, 150 gives t = 0.75 and lands at 0.25. Nothing is
// clamped, so data outside the limits lands outside the box. An axis with equal limits puts all
// its values in the middle.
Vec3 Projection3D::normalize(const Vec3& data) const {
    const auto one = [](double v, const Range& lim, double half) {
        const double span = lim.second - lim.first;
        const double t = span != 0.0 ? (v - lim.first) / span : 0.5;
        return (2.0 * t - 1.0) * half;
    };
    return {one(data.x, box_.xlim, half_.x), one(data.y, box_.ylim, half_.y), one(data.z, box_.zlim, half_.z)};
}

// Depth is the distance along the eye direction and grows towards the viewer; painter_order and
// back_pane_at_upper rely on that sign.
Projected Projection3D::project_normalized(const Vec3& n) const {
    return {dot(n, right_), dot(n, up_), dot(n, eye_)};
}

Projected Projection3D::project(const Vec3& data) const { return project_normalized(normalize(data)); }

// Finds the scale and offsets that centre the projected box in the rectangle without distorting
// it. Only the eight box corners are measured, so data outside the limits may leave the rectangle.
// A box that projects to 1.0 by 0.5 in a rectangle of 400 by 300 gets min(400, 600) = 400 as its
// scale.
ScreenFit fit_box_to_rect(const Projection3D& projection, double left, double top, double width, double height) {
    const Vec3& h = projection.half_edges();
    double min_x = std::numeric_limits<double>::infinity(), max_x = -min_x, min_y = min_x, max_y = -min_x;
    for (int corner = 0; corner < 8; ++corner) {
        // The three low bits of the corner number choose the sign on x, y and z, which visits all
        // eight corners.
        const Vec3 n{(corner & 1) ? h.x : -h.x, (corner & 2) ? h.y : -h.y, (corner & 4) ? h.z : -h.z};
        const Projected p = projection.project_normalized(n);
        min_x = std::min(min_x, p.sx);
        max_x = std::max(max_x, p.sx);
        min_y = std::min(min_y, p.sy);
        max_y = std::max(max_y, p.sy);
    }
    const double dx = std::max(max_x - min_x, 1e-9), dy = std::max(max_y - min_y, 1e-9);
    ScreenFit fit;
    fit.scale = std::max(std::min(width / dx, height / dy), 1e-9);
    fit.offset_x = left + width / 2.0 - (min_x + max_x) / 2.0 * fit.scale;
    // The sign differs from offset_x because screen y grows downwards while sy grows upwards: a
    // point belongs at offset_y - sy * scale, which puts the middle of the box at the middle of
    // the rectangle.
    fit.offset_y = top + height / 2.0 + (min_y + max_y) / 2.0 * fit.scale;
    return fit;
}

// --- the scene -------------------------------------------------------------------------------

void Scene3D::add_polyline(const std::vector<Vec3>& pts, const Rgba& colour, double width, bool dotted,
                           SceneLayer layer) {
    for (std::size_t i = 1; i < pts.size(); ++i) {
        // A point that is not finite takes both segments touching it with it and leaves a gap
        // instead of a bridge. Of five points with the third one missing, only 1-2 and 4-5 remain.
        if (!finite3(pts[i - 1]) || !finite3(pts[i])) continue;
        lines.push_back({pts[i - 1], pts[i], colour, width, dotted, layer});
    }
}

// Returns the scene's lines and points from back to front, so that later items may cover earlier
// ones. An item holds only its kind and its index into the matching scene list, so the scene must
// not change between sorting and painting.
std::vector<PaintItem> painter_order(const Scene3D& scene, const Projection3D& projection) {
    struct Keyed {
        PaintItem item;
        int layer;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(scene.lines.size() + scene.points.size());
    for (std::size_t i = 0; i < scene.lines.size(); ++i) {
        const SceneLine& line = scene.lines[i];
        // A line is sorted as a whole by the mean depth of its ends, so long lines that cross may
        // overlap differently than they would in space. Short segments keep that error small.
        const double depth = (projection.project(line.from).depth + projection.project(line.to).depth) / 2.0;
        keyed.push_back({{PaintItem::Kind::line, i, depth}, static_cast<int>(line.layer)});
    }
    for (std::size_t i = 0; i < scene.points.size(); ++i) {
        const ScenePoint& point = scene.points[i];
        keyed.push_back({{PaintItem::Kind::point, i, projection.project(point.at).depth},
                         static_cast<int>(point.layer)});
    }
    // The layer comes first and depth counts only within a layer, so a higher layer covers a lower
    // one even from further away. The sort is stable: at equal depth lines stay before points, and
    // both keep their order of insertion. Depths have to be finite, since a NaN would break the
    // ordering the sort requires.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.layer != b.layer) return a.layer < b.layer;
        return a.item.depth < b.item.depth;
    });
    std::vector<PaintItem> order;
    order.reserve(keyed.size());
    for (const Keyed& k : keyed) order.push_back(k.item);
    return order;
}

// The pane to draw is the one facing away from the viewer. At elevation 24 and azimuth -62 the eye
// is at about (0.43, -0.81, 0.41), so x and z use their lower limit and y its upper one.
bool back_pane_at_upper(const Projection3D& projection, int axis) { return component(projection.eye(), axis) < 0.0; }

// Builds the panes, ticks, grid lines and tick edges in data coordinates; the projection is used
// only to choose sides. It has to be rebuilt when the view turns, since back and front sides may
// swap.
Axes3DFrame build_axes_frame(const Projection3D& projection, int max_ticks) {
    const BoxGeometry& box = projection.box();
    Axes3DFrame frame;
    std::array<double, 3> back{}, front{};
    for (int axis = 0; axis < 3; ++axis) {
        const Range& lim = limit(box, axis);
        const bool upper = back_pane_at_upper(projection, axis);
        back[axis] = upper ? lim.second : lim.first;
        front[axis] = upper ? lim.first : lim.second;
    }
    // One pane per axis at its back value, spanning the two other axes.
    for (int axis = 0; axis < 3; ++axis) {
        const int a = (axis + 1) % 3, b = (axis + 2) % 3;
        const Range& la = limit(box, a);
        const Range& lb = limit(box, b);
        std::array<Vec3, 4> pane;
        // The corners run around the rectangle, so joining neighbours gives its outline and not a
        // crossed shape.
        const std::array<std::pair<double, double>, 4> corners = {
            {{la.first, lb.first}, {la.second, lb.first}, {la.second, lb.second}, {la.first, lb.second}}};
        for (int i = 0; i < 4; ++i) {
            Vec3 v = with_component({}, axis, back[axis]);
            v = with_component(v, a, corners[i].first);
            v = with_component(v, b, corners[i].second);
            pane[i] = v;
        }
        frame.panes.push_back(pane);
    }
    // Ticks, and their grid lines on the two panes that hold the axis' direction.
    for (int axis = 0; axis < 3; ++axis) {
        const Range& lim = limit(box, axis);
        AxisTicks& ticks = frame.ticks[axis];
        ticks.axis = axis;
        const double lo = std::min(lim.first, lim.second), hi = std::max(lim.first, lim.second);
        // An axis with empty or non-finite limits gets no ticks, and therefore no grid lines in
        // the loops below.
        if (hi > lo && std::isfinite(lo) && std::isfinite(hi)) {
            const TickStep step = nice_tick_step(lo, hi, max_ticks);
            ticks.values = ticks_for_step(lo, hi, step.step);
            // Labels are formatted with the step that placed the ticks, so the two always belong
            // together.
            for (double v : ticks.values) ticks.labels.push_back(format_tick_number(v, step));
        }
        for (int other = 0; other < 3; ++other) {
            if (other == axis) continue;
            // The axis numbers add up to 3, so this is the remaining axis, along which the grid
            // line runs. For x ticks on the y pane it is 3 - 0 - 1 = 2, a vertical line.
            const int third = 3 - axis - other;
            const Range& lt = limit(box, third);
            for (double v : ticks.values) {
                Vec3 from = with_component(with_component({}, other, back[other]), axis, v);
                Vec3 to = from;
                from = with_component(from, third, lt.first);
                to = with_component(to, third, lt.second);
                frame.grid_lines.emplace_back(from, to);
            }
        }
    }
    // Tick edges: x and y along the front edges of the bottom pane; z on the vertical edge that
    // lies furthest right on screen.
    for (int axis = 0; axis < 2; ++axis) {
        const int other = 1 - axis;
        const Range& lim = limit(box, axis);
        // back[2] is the lower z limit unless the eye is below the box; seen from below, the ticks
        // move to the upper pane along with it.
        Vec3 from = with_component(with_component({}, other, front[other]), 2, back[2]);
        Vec3 to = from;
        frame.ticks[axis].edge_from = with_component(from, axis, lim.first);
        frame.ticks[axis].edge_to = with_component(to, axis, lim.second);
    }
    double best = -std::numeric_limits<double>::infinity();
    for (double x : {box.xlim.first, box.xlim.second}) {
        for (double y : {box.ylim.first, box.ylim.second}) {
            const double sx = projection.project({x, y, box.zlim.first}).sx;
            // The small margin keeps rounding noise from switching between two edges that are
            // equally far right; the one found first stays.
            if (sx > best + 1e-12) {
                best = sx;
                frame.ticks[2].edge_from = {x, y, box.zlim.first};
                frame.ticks[2].edge_to = {x, y, box.zlim.second};
            }
        }
    }
    return frame;
}

// --- aircraft model --------------------------------------------------------------------------

const std::array<ModelSegment, 5>& replay_model_segments() {
    static const std::array<ModelSegment, 5> segments = {{
        {"fuselage", {0.65, 0, 0}, {-0.45, 0, 0}, 2.4, false},
        {"wing", {0, -0.75, 0}, {0, 0.75, 0}, 2.0, false},
        {"tailplane", {-0.3, -0.24, 0}, {-0.3, 0.24, 0}, 1.6, false},
        {"fin", {-0.32, 0, 0}, {-0.32, 0, 0.24}, 1.6, false},
        {"propeller", {0.62, -0.16, 0}, {0.62, 0.16, 0}, 2.0, true},
    }};
    return segments;
}

// Read from right to left: roll about the model's long axis first, then pitch, then yaw. Yaw is a
// compass heading, clockwise from north, while rot_z counts counter-clockwise from +x, hence 90 -
// yaw: heading 0 turns the nose to +y (north), heading 90 leaves it at +x (east). Pitch is negated
// because rot_y would lower the nose for a positive angle. Positive roll lifts the left wing.
Mat3 replay_model_rotation(double yaw_deg, double pitch_deg, double roll_deg) {
    return mat_mul(mat_mul(rot_z(rad(90.0 - yaw_deg)), rot_y(rad(-pitch_deg))), rot_x(rad(roll_deg)));
}

ModelDrawing replay_model_drawing(const ModelPose& pose, double scale) {
    ModelDrawing drawing;
    // A missing motor value arrives as NaN and counts as off, which gives the glide colour and
    // leaves out the propeller.
    drawing.motor_on = std::isfinite(pose.motor_raw) && pose.motor_raw > 0.0;
    drawing.colour = drawing.motor_on ? REPLAY_MODEL_COLOUR_MOTOR : REPLAY_MODEL_COLOUR_GLIDE;
    const Mat3 r = replay_model_rotation(pose.yaw_deg, pose.pitch_deg, pose.roll_deg);
    // Scaling and turning must come before the shift, as the model turns about its own origin and
    // not about the origin of the scene.
    const auto place = [&](const Vec3& p) {
        const Vec3 q = mat_apply(r, {p.x * scale, p.y * scale, p.z * scale});
        return Vec3{q.x + pose.position.x, q.y + pose.position.y, q.z + pose.position.z};
    };
    for (const ModelSegment& segment : replay_model_segments()) {
        if (segment.propeller && !drawing.motor_on) continue;
        drawing.lines.push_back({segment.name, place(segment.from), place(segment.to), segment.width,
                                 segment.propeller ? REPLAY_PROPELLER_COLOUR : drawing.colour});
    }
    return drawing;
}

// A missing column and a row past the end both give NaN, so callers need no checks of their own.
double replay_value(const Table& replay_df, std::string_view column, std::size_t row) {
    const auto index = replay_df.find(column);
    if (!index || row >= replay_df.num_rows()) return NaN;
    return replay_df.column(*index).number_at(row);
}

ModelPose replay_model_pose(const Table& replay_df, std::size_t row) {
    // A missing angle becomes 0, since one NaN would spoil the whole rotation: the model is then
    // drawn level, or heading north when yaw is missing. The position stays NaN, because an
    // invented place would mislead.
    const auto angle = [&](std::string_view name) {
        const double v = replay_value(replay_df, name, row);
        return std::isfinite(v) ? v : 0.0;
    };
    ModelPose pose;
    pose.position = {replay_value(replay_df, replay_cols::x_m, row), replay_value(replay_df, replay_cols::y_m, row),
                     replay_value(replay_df, replay_cols::z_m, row)};
    pose.yaw_deg = angle(replay_cols::yaw_deg);
    pose.pitch_deg = angle(replay_cols::pitch_deg);
    pose.roll_deg = angle(replay_cols::roll_deg);
    pose.motor_raw = replay_value(replay_df, replay_cols::motor_raw, row);
    return pose;
}

// --- frame limits ----------------------------------------------------------------------------

TrackBounds replay_track_bounds(const Table& replay_df) {
    TrackBounds b;
    if (const auto r = finite_range(replay_df, replay_cols::x_m)) std::tie(b.xmin, b.xmax) = *r;
    if (const auto r = finite_range(replay_df, replay_cols::y_m)) std::tie(b.ymin, b.ymax) = *r;
    if (const auto r = finite_range(replay_df, replay_cols::z_m)) std::tie(b.zmin, b.zmax) = *r;
    return b;
}

// For a track of 0 to 100, 0 to 50 and 0 to 20 m the paddings are 8, 4 and 5 m, the z limits -1 to
// 25 and the aspect 116 : 58 : 26. Zero height is always inside the z limits unless the track lies
// wholly below it. The z aspect follows the track's own span, not the z limits, so a track high
// above zero does not make the box taller.
SceneLimits base_replay_limits(const TrackBounds& b) {
    const Spans s = spans_of(b);
    const double pad_x = 0.08 * s.x, pad_y = 0.08 * s.y, pad_z = std::max(0.12 * s.z, 5.0);
    SceneLimits out;
    out.box.xlim = {b.xmin - pad_x, b.xmax + pad_x};
    out.box.ylim = {b.ymin - pad_y, b.ymax + pad_y};
    out.box.zlim = {std::min(0.0, b.zmin - 0.2 * pad_z), b.zmax + pad_z};
    out.box.aspect = {s.x + 2 * pad_x, s.y + 2 * pad_y,
                      std::max(s.z + 1.2 * pad_z, 0.35 * std::min({s.x, s.y, 50.0}))};
    return out;
}

// Like base_replay_limits, but with a ground level at least 6 m below the lowest point and never
// above zero. The z aspect covers the full z limits here, ground included. A track of 0 to 20 m
// gets ground level -6, limits -6 to 25 and a z aspect of at least 31.
SceneLimits map3d_replay_limits(const TrackBounds& b) {
    const Spans s = spans_of(b);
    const double pad_x = 0.08 * s.x, pad_y = 0.08 * s.y, pad_z = std::max(0.12 * s.z, 5.0);
    SceneLimits out;
    out.ground_level = std::min(0.0, b.zmin - std::max(0.16 * s.z, 6.0));
    const double z_low = std::min(out.ground_level, b.zmin - 0.2 * pad_z);
    out.box.xlim = {b.xmin - pad_x, b.xmax + pad_x};
    out.box.ylim = {b.ymin - pad_y, b.ymax + pad_y};
    out.box.zlim = {z_low, b.zmax + pad_z};
    out.box.aspect = {s.x + 2 * pad_x, s.y + 2 * pad_y,
                      std::max(b.zmax + pad_z - z_low, 0.35 * std::min({s.x, s.y, 50.0}))};
    return out;
}

// Zoom narrows the x and y limits around the middle of the track; the z limits do not depend on
// it. For x from 0 to 100 at zoom 2 the half width is (50 + 10) / 2 = 30, so the limits are 20 to
// 80. Parts of the track can therefore lie outside the box.
SceneLimits camera3d_replay_limits(const TrackBounds& b, double zoom) {
    const Spans s = spans_of(b);
    const double pad_x = 0.10 * s.x, pad_y = 0.10 * s.y, pad_z = std::max(0.12 * s.z, 5.0);
    const double factor = std::isfinite(zoom) ? std::clamp(zoom, 0.6, 3.0) : 1.0;
    SceneLimits out;
    out.ground_level = std::min(0.0, b.zmin - std::max(0.16 * s.z, 6.0));
    const double cx = (b.xmin + b.xmax) / 2.0, cy = (b.ymin + b.ymax) / 2.0;
    // At least 15 m to either side of the middle, so a short track at high zoom still shows some
    // surroundings.
    const double hx = std::max((s.x / 2.0 + pad_x) / factor, 15.0);
    const double hy = std::max((s.y / 2.0 + pad_y) / factor, 15.0);
    out.box.xlim = {cx - hx, cx + hx};
    out.box.ylim = {cy - hy, cy + hy};
    out.box.zlim = {std::min(out.ground_level, b.zmin - 0.2 * pad_z), b.zmax + pad_z};
    const double xr = std::max(2 * hx, 1.0), yr = std::max(2 * hy, 1.0);
    const double zr = std::max(out.box.zlim.second - out.box.zlim.first, 1.0);
    // Height is flattened to 0.72, but the box stays at least 0.42 of its shorter side tall, so it
    // does not turn into a sheet over wide tracks.
    out.box.aspect = {xr, yr, std::max(0.72 * zr, 0.42 * std::min(xr, yr))};
    return out;
}

// --- ground map and floor grid ---------------------------------------------------------------

std::pair<double, double> lonlat_to_local_xy(double lat, double lon, const LatLon& origin) {
    const double x = LOCAL_FRAME_EARTH_RADIUS_M * rad(lon - origin.lon) * std::cos(rad(origin.lat));
    const double y = LOCAL_FRAME_EARTH_RADIUS_M * rad(lat - origin.lat);
    return {x, y};
}

// The first row with both coordinates finite becomes the origin. A row with only one of them is
// skipped, so the pair always comes from a single row.
std::optional<LatLon> replay_latlon_origin(const Table& replay_df) {
    const auto lat = replay_df.find(replay_cols::lat_deg), lon = replay_df.find(replay_cols::lon_deg);
    if (!lat || !lon) return std::nullopt;
    const Column& la = replay_df.column(*lat);
    const Column& lo = replay_df.column(*lon);
    for (std::size_t row = 0; row < replay_df.num_rows(); ++row) {
        const double a = la.number_at(row), o = lo.number_at(row);
        if (std::isfinite(a) && std::isfinite(o)) return LatLon{a, o};
    }
    return std::nullopt;
}

// x depends only on longitude and y only on latitude, so two opposite corners would do. Sorting
// the results keeps left below right and bottom below top even for swapped edges.
LocalExtent replay_map_local_extent(double west, double east, double south, double north, const LatLon& origin) {
    const double x_left = lonlat_to_local_xy(north, west, origin).first;
    const double x_right = lonlat_to_local_xy(north, east, origin).first;
    const double y_bottom = lonlat_to_local_xy(south, west, origin).second;
    const double y_top = lonlat_to_local_xy(north, west, origin).second;
    return {std::min(x_left, x_right), std::max(x_left, x_right), std::min(y_bottom, y_top),
            std::max(y_bottom, y_top)};
}

// The smallest whole step that leaves at most 96 samples per side: 500 rows by 300 columns give
// ceil(5.21) = 6. The longer side decides, and the same step serves both to keep the proportions.
int ground_map_step(std::int64_t rows, std::int64_t columns) {
    const double most = std::max(static_cast<double>(rows) / 96.0, static_cast<double>(columns) / 96.0);
    return std::max(1, static_cast<int>(std::ceil(most)));
}

// Copies every step-th pixel of every step-th row, so the result does not depend on the source
// buffer afterwards. 500 by 300 pixels at step 6 become 84 by 50. A very narrow image can fall
// below two samples on one side and then gives nothing, like a null pointer.
std::optional<SceneGroundImage> thin_ground_image(const std::uint8_t* rgb, std::int64_t rows, std::int64_t columns,
                                                  std::int64_t bytes_per_line) {
    if (!rgb || rows < 2 || columns < 2) return std::nullopt;
    const int step = ground_map_step(rows, columns);
    SceneGroundImage image;
    // Rounds up, because the loops below also take the first pixel of an incomplete last step; the
    // size must match what they append.
    image.rows = (rows + step - 1) / step;
    image.columns = (columns + step - 1) / step;
    if (image.rows < 2 || image.columns < 2) return std::nullopt;
    image.rgb.reserve(static_cast<std::size_t>(image.rows * image.columns * 3));
    for (std::int64_t r = 0; r < rows; r += step) {
        // Rows are found through bytes_per_line, not 3 * columns, since image rows may end in
        // padding bytes.
        const std::uint8_t* line = rgb + r * bytes_per_line;
        for (std::int64_t c = 0; c < columns; c += step) image.rgb.insert(image.rgb.end(), line + 3 * c, line + 3 * c + 3);
    }
    return image;
}

// Puts the map below the ground level by 1 % of its longer side, but at least 4 m: 1000 m gives 10
// m, 300 m gives 4 m.
double ground_map_level(double ground_level, const LocalExtent& e) {
    return ground_level - std::max(0.01 * std::max(e.x_right - e.x_left, e.y_top - e.y_bottom), 4.0);
}

// One line more per 35 m of the longer span, held between 6 and 16: 35 m would give 5 and gets 6,
// 350 m gives 14, and 420 m reaches the upper bound.
int floor_grid_line_count(double x_span, double y_span) {
    const double span = std::max(std::max(x_span, 1.0), std::max(y_span, 1.0));
    return std::clamp(static_cast<int>(std::floor(span / 35.0)) + 4, 6, 16);
}

std::vector<double> even_positions(double lo, double hi, int count) {
    std::vector<double> out;
    if (count <= 0) return out;
    if (count == 1) return {lo};
    const double step = (hi - lo) / (count - 1);
    // The last position is set to hi itself, as adding up steps could miss it by a rounding error.
    for (int i = 0; i < count; ++i) out.push_back(i == count - 1 ? hi : lo + step * i);
    return out;
}

// --- camera presets --------------------------------------------------------------------------

const std::array<CameraPreset, 6>& replay_camera_presets() {
    static const std::array<CameraPreset, 6> presets = {{
        {"free", "replay_camera_free", std::nullopt},
        {"standard", "replay_camera_standard", ViewAngles{24.0, -62.0}},
        {"close", "replay_camera_close", ViewAngles{18.0, -38.0}},
        {"top", "replay_camera_top", ViewAngles{87.0, -90.0}},
        {"side", "replay_camera_side", ViewAngles{14.0, 8.0}},
        {"front", "replay_camera_front", ViewAngles{12.0, -90.0}},
    }};
    return presets;
}

// Returns the key stored in the static presets, not the caller's text, so the result stays valid
// after the argument is gone.
std::string_view known_camera_key(std::string_view key) {
    for (const CameraPreset& preset : replay_camera_presets())
        if (preset.key == key) return preset.key;
    return "standard";
}

// "free" has no angles of its own and, like an unknown key, falls back to the angles of
// "standard". They are repeated below, so a change to that preset has to be made in both places.
ViewAngles replay_camera_view(std::string_view key) {
    for (const CameraPreset& preset : replay_camera_presets())
        if (preset.key == key && preset.angles) return *preset.angles;
    return ViewAngles{24.0, -62.0};
}

// --- status panel ----------------------------------------------------------------------------

std::string replay_position_text(double x, double y) {
    const auto whole = [](double v) {
        if (!std::isfinite(v)) return tr_text("replay_metric_na");
        // Adding 0.0 turns a negative zero into a plain one, so a value just below zero does not
        // show as "-0".
        return format_fixed(py_round_whole(v) + 0.0, 0);
    };
    return "x=" + whole(x) + " m | y=" + whole(y) + " m";
}

std::vector<std::string> replay_status_lines(const Table& replay_df, std::size_t row,
                                             const nlohmann::ordered_json& replay_meta) {
    const auto metric = [&](std::string_view name, std::string_view suffix) {
        const auto index = replay_df.find(name);
        if (!index) return tr_text("replay_metric_na");
        return _format_replay_metric(replay_df.column(*index), row, suffix);
    };
    // Gives an empty string when the metadata is no object, the key is missing or its value is not
    // a string, so the caller handles a single case.
    const auto meta_text = [&](const char* key) -> std::string {
        if (!replay_meta.is_object()) return {};
        const auto it = replay_meta.find(key);
        return it != replay_meta.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const auto line = [](std::string_view key, const std::string& value) { return tr_text(key) + ": " + value; };

    const std::size_t rows = replay_df.num_rows();
    const double last_time = rows > 0 ? replay_value(replay_df, replay_cols::time_s, rows - 1) : NaN;
    std::string mode = meta_text("altitude_mode");
    if (mode.empty()) mode = "unknown";
    const double motor = replay_value(replay_df, replay_cols::motor_raw, row);
    std::string motor_text;
    // No reading and a reading of zero both show as off; other values are shown as numbers, with
    // the unit if the metadata names one.
    if (!std::isfinite(motor) || std::abs(motor) < 1e-9) {
        motor_text = tr_text("replay_motor_off");
    } else {
        motor_text = metric(replay_cols::motor_raw, "");
        const std::string unit = meta_text("motor_unit");
        if (!unit.empty()) motor_text += " " + unit;
    }
    // The order here is the order on the panel. Any source other than "gps", a missing one
    // included, is shown as integrated.
    return {
        line("replay_status_track", tr_text(meta_text("source_key") == "gps" ? "replay_source_gps"
                                                                             : "replay_source_integrated")),
        line("replay_status_time",
             _format_auto_time_seconds(replay_value(replay_df, replay_cols::time_s, row), last_time)),
        line("replay_status_position", replay_position_text(replay_value(replay_df, replay_cols::x_m, row),
                                                            replay_value(replay_df, replay_cols::y_m, row))),
        line("replay_status_altitude", metric(replay_cols::altitude_m, " m") + " (" + mode + ")"),
        line("replay_status_speed", metric(replay_cols::speed_kmh, " km/h")),
        line("replay_status_vario", metric(replay_cols::vario_ms, " m/s")),
        line("replay_status_attitude", "Roll " + metric(replay_cols::roll_deg, "°") + " | Nick " +
                                           metric(replay_cols::pitch_deg, "°") + " | Gier " +
                                           metric(replay_cols::yaw_deg, "°")),
        line("replay_status_motor", motor_text),
    };
}

std::string replay_zoom_text(double factor) { return format_fixed(factor, 1) + "×"; }

}  // namespace zorvik
