// The replay views with the 3D flight view: the base view, the combined view with the 2D map, the
// ground map under the 3D view and the camera presets.

#include "ui/replay_variants_3d.hpp"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/pynum.hpp"
#include "replay/map_tiles.hpp"
#include "replay/replay_playback.hpp"
#include "replay/replay_records.hpp"
#include "ui/flow_layout.hpp"
#include "ui/map_support.hpp"
#include "ui/qt_text.hpp"
#include "ui/replay_tab.hpp"
#include "ui/window_session.hpp"
#include "ui/replay_view3d.hpp"
#include "ui/window_style.hpp"

namespace zorvik {

namespace {

// A dark note in a light box at a corner of the axes (fractions of its size).
SceneCornerText corner_note(std::string text, double fx, double fy, double font_size, double alpha, double padding) {
    // The same alpha goes to the face and the edge of the box, so both fade together, while the
    // text keeps its full colour.
    SceneCornerText note;
    note.text = std::move(text);
    note.fx = fx;
    note.fy = fy;
    note.font_size = font_size;
    note.colour = rgba_from_hex("#0f172a");
    note.box_face = {1, 1, 1, alpha};
    note.box_edge = rgba_from_hex("#cbd5e1", alpha);
    note.padding = padding;
    return note;
}


// The whole track is light grey and the trail up to the shown row is blue. The base view and the
// ground map view share both colours and differ only in alpha and line width.
constexpr std::string_view TRACK_COLOUR = "#cbd5e1";
constexpr std::string_view TRAIL_COLOUR = "#2563eb";

// Takes the rows from 0 up to, but not including, end, and cuts end to the table's length. A trail
// through the shown row therefore passes idx + 1: for row 4 it asks for 5 points, rows 0 to 4. No
// row is skipped here, so point n belongs to row n, whatever its values are.
std::vector<Vec3> track_points(const Table& df, std::size_t end) {
    std::vector<Vec3> pts;
    end = std::min(end, df.num_rows());
    pts.reserve(end);
    for (std::size_t row = 0; row < end; ++row)
        pts.push_back({replay_value(df, replay_cols::x_m, row), replay_value(df, replay_cols::y_m, row),
                       replay_value(df, replay_cols::z_m, row)});
    return pts;
}

void set_axis_labels(Scene3D& scene, const QString& x, const QString& y, const QString& z) {
    scene.axis_labels = {x.toStdString(), y.toStdString(), z.toStdString()};
}

// The zoom choice's entries: automatic first, then the levels; shows the level or automatic.
void fill_map_zoom_choices(QComboBox* combo, const QString& auto_text, const std::string& level) {
    // Clearing and refilling move the current entry; the blocker keeps these steps from reaching
    // listeners as if they were choices.
    const QSignalBlocker block(combo);
    combo->clear();
    // The entry's data stays "auto" in every language, while its text is translated.
    combo->addItem(auto_text, QStringLiteral("auto"));
    for (std::string_view z : REPLAY_ZOOM_LEVELS) combo->addItem(qs(z), qs(z));
    // Entry 0 is the automatic one. A text that is not a level goes there directly, and findData's
    // -1 for a level missing from the list is raised to 0 on the next line.
    const int index = is_map_zoom_level(level) ? combo->findData(qs(level)) : 0;
    combo->setCurrentIndex(std::max(index, 0));
}

// Reads the shown text, not the item data. The translated automatic text is not a level, so it
// comes back as "auto" whatever the language, and so does a missing combo.
std::string map_zoom_choice(const QComboBox* combo) {
    if (!combo) return "auto";
    const std::string text = combo->currentText().toStdString();
    return is_map_zoom_level(text) ? text : std::string("auto");
}

// A QSlider holds integers only, so the value is kept in tenths and the readers divide by 10. The
// start value 10 stands for 1.0 and has to lie within the given range. It is set before the caller
// connects the slider, so creating one triggers no render.
QSlider* tenths_slider(QWidget* parent, const char* name, int min_tenths, int max_tenths) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QLatin1String(name));
    slider->setRange(min_tenths, max_tenths);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setValue(10);
    return slider;
}

}  // namespace

// --- the base replay view ----------------------------------------------------------------------

FlowLayout* Flight3DReplayView::controls_flow() const {
    // Null before the controls row exists, or when its layout is not a FlowLayout.
    return controls_row_ ? dynamic_cast<FlowLayout*>(controls_row_->layout()) : nullptr;
}

// The slider runs from 5 to 30, which gives factors from 0.5 to 3.0; position 15 gives 1.5.
// Without a slider the model keeps its plain size.
double Flight3DReplayView::model_scale() const {
    return model_scale_slider_ ? model_scale_slider_->value() / 10.0 : 1.0;
}

// A view without the check box shows the trail; the box can only switch it off.
bool Flight3DReplayView::trail_shown() const {
    return !replay_ui.replay_trail_check || replay_ui.replay_trail_check->isChecked();
}

// Builds the controls that the 3D views share and returns their flow, so that each view's build()
// can append its own controls after them. It also sets controls_row_, which the callers use as the
// parent of those further controls, so it has to run before they are created.
FlowLayout* Flight3DReplayView::build_transport_row(QWidget* tab, QGridLayout* grid) {
    auto* row = new QWidget(tab);
    row->setObjectName(QStringLiteral("replay_controls_row"));
    controls_row_ = row;
    // The controls wrap where the tab is narrow; a label stays with its control.
    auto* controls = new FlowLayout(row, 8, 8);
    grid->addWidget(row, 0, 0);

    auto& ui = replay_ui;
    ui.replay_play_button = styled_button(row, "replay_play_button", "Secondary");
    on(ui.replay_play_button, &QPushButton::clicked, guarded([this] { tab_.toggle(); }));
    controls->add(ui.replay_play_button);
    ui.replay_stop_button = styled_button(row, "replay_stop_button", "Secondary");
    on(ui.replay_stop_button, &QPushButton::clicked, guarded([this] { tab_.stop(true); }));
    controls->add(ui.replay_stop_button, 8);
    ui.replay_speed_label = plain_label(row, "replay_speed_label");
    controls->add(ui.replay_speed_label, 12);
    ui.replay_speed_combo = read_only_combo(row, "replay_speed_combo", 8);
    for (std::string_view speed : REPLAY_SPEED_CHOICES) ui.replay_speed_combo->addItem(qs(speed));
    // The default is picked by its text, so the entries have to be in the list first.
    ui.replay_speed_combo->setCurrentText(qs(REPLAY_DEFAULT_SPEED));
    // The playback clock reads the choice at each tick.
    on(ui.replay_speed_combo, &QComboBox::activated, guarded([this] { tab_.on_speed_changed(); }));
    controls->add(ui.replay_speed_combo, 6, FlowLayout::glue);
    model_scale_label_ = plain_label(row, "replay_model_scale_label");
    controls->add(model_scale_label_, 12);
    model_scale_slider_ = tenths_slider(row, "replay_model_scale_scale", 5, 30);
    model_scale_slider_->setMinimumWidth(120);
    // valueChanged also comes while the handle is being dragged, so the model changes size during
    // the drag. render_frame copes with a missing replay by showing the placeholder.
    on(model_scale_slider_, &QSlider::valueChanged, [this](int) { run_guarded([this] { render_frame(); }); });
    controls->add(model_scale_slider_, 6, FlowLayout::glue);
    return controls;
}

void Flight3DReplayView::build_progress_row(QWidget* tab, QGridLayout* grid) {
    auto* progress = new QHBoxLayout();
    progress->setContentsMargins(0, 8, 0, 8);
    progress->setSpacing(8);
    auto& ui = replay_ui;
    ui.replay_progress_label = plain_label(tab, "replay_progress_label");
    progress->addWidget(ui.replay_progress_label);
    ui.replay_slider = new QSlider(Qt::Horizontal, tab);
    ui.replay_slider->setObjectName(QStringLiteral("replay_slider"));
    // With the range 0 to 0 the slider cannot leave row 0 until refresh() has rows to offer.
    ui.replay_slider->setRange(0, 0);
    // valueChanged fires for changes made by code as well as by the user. Code that only wants to
    // show a position must block the signal, as refresh() and sync_slider() do, or it ends up in
    // on_slider_changed().
    on(ui.replay_slider, &QSlider::valueChanged, [this](int value) { run_guarded([this, value] { on_slider_changed(value); }); });
    progress->addWidget(ui.replay_slider, 1);
    grid->addLayout(progress, 1, 0);
}

// Creates canvas_, which the rendering methods test before they draw. Until this has run,
// render_frame(), render_placeholder() and refresh() return without doing anything to the 3D
// scene.
QGroupBox* Flight3DReplayView::build_3d_frame(QWidget* parent) {
    auto* frame = new QGroupBox(parent);
    frame->setObjectName(QStringLiteral("replay_frame"));
    auto* box = new QVBoxLayout(frame);
    box->setContentsMargins(6, 14, 6, 6);
    canvas_ = new ReplayView3DWidget(frame);
    canvas_->setObjectName(QStringLiteral("replay_canvas"));
    box->addWidget(canvas_);
    frame_ = frame;
    return frame;
}

QGroupBox* Flight3DReplayView::build_status_frame(QWidget* parent) {
    auto* frame = new QGroupBox(parent);
    frame->setObjectName(QStringLiteral("replay_status_frame"));
    auto* box = new QVBoxLayout(frame);
    box->setContentsMargins(0, 12, 0, 0);
    auto* label = plain_label(frame, "replay_status_label");
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setMargin(8);
    // The label's margin of 8 applies on both sides, so the 16 added here leaves 320 pixels for
    // the text itself.
    label->setMaximumWidth(320 + 16);
    box->addWidget(label, 1);
    status_frame_ = frame;
    status_label_ = label;
    return frame;
}

// Lays the tab out in three grid rows: controls, progress and the pane, of which only the pane
// takes spare height. The transport row comes first because the trail, export and mapping controls
// are added to its flow.
void Flight3DReplayView::build() {
    QWidget* tab = &tab_;
    auto* grid = new QGridLayout(tab);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);

    FlowLayout* controls = build_transport_row(tab, grid);
    QWidget* row = controls_row_;
    auto& ui = replay_ui;
    ui.replay_trail_check = new QCheckBox(row);
    ui.replay_trail_check->setObjectName(QStringLiteral("replay_trail_check"));
    ui.replay_trail_check->setChecked(true);
    on(ui.replay_trail_check, &QCheckBox::clicked, guarded([this] { render_frame(); }));
    controls->add(ui.replay_trail_check, 12);
    unity_export_button_ = styled_button(row, "replay_unity_export_button", "Secondary");
    on(unity_export_button_, &QPushButton::clicked, guarded([this] { tab_.export_unity_package(); }));
    controls->add(unity_export_button_, 8);
    ui.replay_mapping_button = styled_button(row, "replay_mapping_button", "Secondary");
    on(ui.replay_mapping_button, &QPushButton::clicked, guarded([this] { tab_.open_mapping_dialog(); }));
    controls->add(ui.replay_mapping_button, 8);

    build_progress_row(tab, grid);

    auto* pane = new QSplitter(Qt::Horizontal, tab);
    pane->setObjectName(QStringLiteral("replay_pane"));
    pane->setChildrenCollapsible(false);
    pane->addWidget(build_3d_frame(pane));
    pane->addWidget(build_status_frame(pane));
    // Spare width goes to the 3D view and the status text in the ratio 5 to 1.
    pane->setStretchFactor(0, 5);
    pane->setStretchFactor(1, 1);
    grid->addWidget(pane, 2, 0);

    set_status_text(tr("replay_unavailable"));
    // Fills both the canvas and the status label, so it has to follow the two frames that create
    // them. It stays on show until a refresh finds rows.
    render_placeholder(tr("replay_unavailable"), tr("replay_missing"));
}

void Flight3DReplayView::retranslate() {
    set_text_if(model_scale_label_, tr("replay_model_scale"));
    set_text_if(unity_export_button_, tr("replay_export_unity"));
    if (frame_) frame_->setTitle(tr("replay_view_title"));
    if (status_frame_) {
        status_frame_->setTitle(tr("replay_status_title"));
        fit_group_title(status_frame_);
    }
}

void Flight3DReplayView::finish_language_pass() {
    // In the 3D views a language switch rebuilds the replay, the shown row kept.
    if (canvas_) refresh(true);
}

// The text is remembered even when there is no label to show it.
void Flight3DReplayView::set_status_text(const QString& text) {
    status_text_ = text;
    if (status_label_) status_label_->setText(text);
}

// Gives 0.0 for an index outside the time column and for a time that is not finite, so the
// playback clock never receives NaN from here.
double Flight3DReplayView::time_at(int index) const {
    const std::vector<double> times = tab_.time_values();
    if (index < 0 || static_cast<std::size_t>(index) >= times.size()) return 0.0;
    const double t = times[static_cast<std::size_t>(index)];
    return std::isfinite(t) ? t : 0.0;
}

// Replaces the scene with an empty one that has a title and axis labels, and puts title and
// detail, parted by a blank line, into the status text. Without a canvas the status text stays as
// it was too.
void Flight3DReplayView::render_placeholder(const QString& title, const QString& detail) {
    ReplayView3DWidget* ax = canvas_;
    if (!ax) return;
    ax->clear();
    ax->scene().title = title.toStdString();
    set_axis_labels(ax->scene(), tr("replay_axis_x"), tr("replay_axis_y"), tr("replay_axis_z"));
    ax->request_redraw();
    set_status_text(title + QStringLiteral("\n\n") + detail);
}

// Only adds to the scene: the caller has to clear it before and ask for the redraw after, or
// models from earlier rows would pile up. A row outside the table draws nothing.
void Flight3DReplayView::draw_model(std::size_t row) {
    ReplayView3DWidget* ax = canvas_;
    if (!ax || !replay.replay_df || row >= replay.replay_df->num_rows()) return;
    // The size is 12 unless the metadata holds a finite number under base_model_size. The slider's
    // factor is applied on top: 12 at slider position 15 is drawn at 12 * 1.5 = 18.
    double base_size = 12.0;
    const auto& meta = replay.replay_meta;
    if (meta.is_object()) {
        const auto it = meta.find("base_model_size");
        if (it != meta.end() && it->is_number() && std::isfinite(it->template get<double>()))
            base_size = it->template get<double>();
    }
    const ModelPose pose = replay_model_pose(*replay.replay_df, row);
    const ModelDrawing model = replay_model_drawing(pose, base_size * model_scale());
    Scene3D& scene = ax->scene();
    for (const ModelLine& line : model.lines)
        scene.add_polyline({line.from, line.to}, rgba_from_hex(line.colour), line.width);
    // A point at the model's own position marks the place in addition to its lines.
    scene.points.push_back({pose.position, rgba_from_hex(model.colour), 30.0, SceneLayer::scene});
}

// Rebuilds the whole scene for the current row; nothing is carried over from the last frame except
// the view angles. It is the common end of slider moves, trail and scale changes and refreshes, so
// it has to work from the shared playback and replay state alone.
void Flight3DReplayView::render_frame() {
    ReplayView3DWidget* ax = canvas_;
    if (!ax) return;
    const auto& df = replay.replay_df;
    if (!df || df->num_rows() == 0) {
        render_placeholder(tr("replay_unavailable"), tr("replay_missing"));
        return;
    }
    const int rows = static_cast<int>(df->num_rows());
    // The early return above guarantees at least one row, which std::clamp needs for its upper
    // bound not to fall below the lower one. An index of 250 with 200 rows draws row 199; the
    // stored index itself is not changed.
    const auto idx = static_cast<std::size_t>(std::clamp(playback.replay_current_index, 0, rows - 1));
    // Read before clear() and handed back at the end, so that clearing the scene cannot lose the
    // user's rotation.
    const ViewAngles angles = ax->view();
    ax->clear();
    Scene3D& scene = ax->scene();
    // The whole track first, so that the trail lies on it where they meet.
    scene.add_polyline(track_points(*df, df->num_rows()), rgba_from_hex(TRACK_COLOUR, 0.9), 1.0);
    if (trail_shown()) scene.add_polyline(track_points(*df, idx + 1), rgba_from_hex(TRAIL_COLOUR), 1.8);
    draw_model(idx);
    // The box is computed from the whole track and not from the trail, so the axes keep still
    // while the playback moves along.
    scene.box = base_replay_limits(replay_track_bounds(*df)).box;
    set_axis_labels(scene, tr("replay_axis_x"), tr("replay_axis_y"), tr("replay_axis_z"));
    scene.title = tr("replay_view_title").toStdString();
    ax->set_view(angles);  // a rotation made with the mouse survives each frame
    ax->request_redraw();
    update_status();
}

// Checks the table and clamps the index itself, in the same way as the renderers, so the text
// describes the row that is drawn.
void Flight3DReplayView::update_status() {
    const auto& df = replay.replay_df;
    if (!df || df->num_rows() == 0) {
        set_status_text(tr("replay_unavailable") + QStringLiteral("\n\n") + tr("replay_missing"));
        return;
    }
    const int rows = static_cast<int>(df->num_rows());
    const auto idx = static_cast<std::size_t>(std::clamp(playback.replay_current_index, 0, rows - 1));
    QStringList lines;
    for (const std::string& line : replay_status_lines(*df, idx, replay.replay_meta)) lines << qs(line);
    set_status_text(lines.join(QLatin1Char('\n')));
}

// Stops the playback, rebuilds the replay table from the current data and then brings slider,
// clock and scene in line with it, in that order. With preserve_index the shown row is kept as far
// as the new table reaches: row 300 becomes row 99 if only 100 rows are left. Without it the view
// starts at row 0.
void Flight3DReplayView::refresh(bool preserve_index) {
    if (!canvas_) return;
    // Taken before the stop and the rebuild, so that nothing they do to the index matters.
    const int keep = preserve_index ? playback.replay_current_index : 0;
    tab_.stop(false);
    tab_.rebuild_replay();

    QSlider* slider = replay_ui.replay_slider;
    const auto& df = replay.replay_df;
    if (!df || df->num_rows() == 0) {
        playback.replay_current_index = 0;
        if (slider) {
            // Changing the range can move the value. Unblocked, that would call
            // on_slider_changed() in the middle of the refresh.
            const QSignalBlocker block(slider);
            slider->setRange(0, 0);
            slider->setValue(0);
        }
        // The rebuild's own message and detail come from the metadata; the two keys name the texts
        // for when there are none.
        render_placeholder(meta_text("message", "replay_unavailable"), meta_text("detail", "replay_missing"));
        return;
    }
    const int rows = static_cast<int>(df->num_rows());
    // The index must be valid before the slider, the clock's time and the frame are derived from
    // it below.
    playback.replay_current_index = std::clamp(keep, 0, rows - 1);
    if (slider) {
        const QSignalBlocker block(slider);
        slider->setRange(0, rows - 1);
        slider->setValue(playback.replay_current_index);
    }
    // Play time and anchor both start at the shown row's time, and the wall clock start is
    // dropped, so no time from an earlier run is counted on top.
    playback.replay_play_time_s = time_at(playback.replay_current_index);
    playback.replay_anchor_time_s = playback.replay_play_time_s;
    playback.replay_wall_start_ts.reset();
    render_frame();
    const std::string source = replay.replay_meta.value("source_key", std::string());
    // The status is given as a function that looks its texts up with tr() when it is called. It
    // captures the row count and the source by value, so it does not depend on the replay table
    // still being the same by then.
    set_status([this, rows, source] {
        return tr("replay_ready",
                        {{"points", format_thousands(static_cast<std::int64_t>(rows))},
                         {"source", tr(source == "gps" ? "replay_source_gps" : "replay_source_integrated")
                                        .toStdString()}});
    });
}

// Moves the shown row to the slider's position and renders it. Without a replay the position is
// ignored. There is no upper limit here: refresh() keeps the slider's range within the table, and
// render_frame() clamps once more.
void Flight3DReplayView::on_slider_changed(int value) {
    if (!replay.replay_df) return;
    playback.replay_current_index = std::max(value, 0);
    // The playback clock's anchor stays: the next tick goes on from the clock's time.
    playback.replay_play_time_s = time_at(playback.replay_current_index);
    render_frame();
}

// Shows the current row on the slider without the signal. Otherwise on_slider_changed() would set
// the play time back to the row's own time and render the frame a second time.
void Flight3DReplayView::sync_slider() {
    QSlider* slider = replay_ui.replay_slider;
    if (!slider) return;
    const QSignalBlocker block(slider);
    slider->setValue(playback.replay_current_index);
}

// Replaces the status text only when there is nothing to replay and the caller wants an update;
// with rows, the text of the last shown row stays.
void Flight3DReplayView::after_stop(bool update_status) {
    const auto& df = replay.replay_df;
    if ((!df || df->num_rows() == 0) && update_status)
        set_status_text(tr("replay_unavailable") + QStringLiteral("\n\n") + tr("replay_missing"));
}

// Opens the replay page and starts playing. It refuses with a notice when no dataset is loaded,
// before the refresh could stop or rebuild anything. The shown row is kept, except at the end of
// the track.
void Flight3DReplayView::open_view() {
    if (const auto& df = session().dataset().df; !df || df->num_rows() == 0) {
        dialogs().information(window(), tr("notice"), tr("open_replay_view_no_file"));
        return;
    }
    try {
        refresh(true);
        tab_.show_page();
        const auto& df = replay.replay_df;
        if (df && df->num_rows() > 0) {
            // On the last row there would be nothing left to play, so it starts over: with 500
            // rows, index 499 goes back to 0 while 498 plays on.
            if (playback.replay_current_index >= static_cast<int>(df->num_rows()) - 1) {
                playback.replay_current_index = 0;
                playback.replay_play_time_s = 0.0;
                // The slider is moved with its signal blocked, so the frame has to be rendered
                // explicitly afterwards.
                sync_slider();
                render_frame();
            }
            tab_.set_playing(true);
        }
    } catch (const std::exception& error) {
        dialogs().error(window(), tr("error"), qs(error.what()));
    }
}


// --- the combined tab --------------------------------------------------------------------------

void CombinedReplayView::build() {
    QWidget* tab = &tab_;
    auto* grid = new QGridLayout(tab);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);

    FlowLayout* controls = build_transport_row(tab, grid);
    QWidget* row = controls_row_;
    replay_ui.replay_map_zoom_label = plain_label(row, "replay_map_zoom_label");
    controls->add(replay_ui.replay_map_zoom_label, 12);
    replay_ui.replay_map_zoom_combo = read_only_combo(row, "replay_map_zoom_combo", 7);
    fill_map_zoom_choices(replay_ui.replay_map_zoom_combo, tr("replay_map_zoom_auto"), "auto");
    on(replay_ui.replay_map_zoom_combo, &QComboBox::activated, guarded([this] { on_map_zoom_changed(false); }));
    controls->add(replay_ui.replay_map_zoom_combo, 6, FlowLayout::glue);
    replay_ui.replay_map_refresh_button = styled_button(row, "replay_map_refresh_button", "Secondary");
    on(replay_ui.replay_map_refresh_button, &QPushButton::clicked, guarded([this] { on_map_zoom_changed(true); }));
    controls->add(replay_ui.replay_map_refresh_button, 8, FlowLayout::glue);
    replay_ui.replay_trail_check = new QCheckBox(row);
    replay_ui.replay_trail_check->setObjectName(QStringLiteral("replay_trail_check"));
    replay_ui.replay_trail_check->setChecked(true);
    on(replay_ui.replay_trail_check, &QCheckBox::clicked, guarded([this] { render_frame(); }));
    controls->add(replay_ui.replay_trail_check, 12);

    build_progress_row(tab, grid);

    auto* pane = new QSplitter(Qt::Horizontal, tab);
    pane->setObjectName(QStringLiteral("replay_pane"));
    pane->setChildrenCollapsible(false);
    view_notebook_ = new QTabWidget(pane);
    view_notebook_->setObjectName(QStringLiteral("replay_view_notebook"));
    // The 3D view is page 0 and the map page 1. finish_language_pass() renames the tabs by these
    // positions, so the order has to stay.
    view_notebook_->addTab(build_3d_frame(view_notebook_),
                                             tr("replay_view_title"));
    replay_ui.replay_map_frame = new QGroupBox(view_notebook_);
    replay_ui.replay_map_frame->setObjectName(QStringLiteral("replay_map_frame"));
    auto* map_box = new QVBoxLayout(replay_ui.replay_map_frame);
    map_box->setContentsMargins(6, 14, 6, 6);
    replay_ui.replay_map_canvas = new ReplayMapWidget(map_tiles(), replay_ui.replay_map_frame);
    replay_ui.replay_map_canvas->setObjectName(QStringLiteral("replay_map_canvas"));
    map_box->addWidget(replay_ui.replay_map_canvas);
    view_notebook_->addTab(replay_ui.replay_map_frame, tr("tab_replay_map"));
    pane->addWidget(view_notebook_);
    pane->addWidget(build_status_frame(pane));
    pane->setStretchFactor(0, 5);
    pane->setStretchFactor(1, 1);
    grid->addWidget(pane, 2, 0);

    set_status_text(tr("replay_unavailable"));
    // Comes last because it draws into the 3D canvas and the map, which must both exist.
    render_placeholder(tr("replay_unavailable"), tr("replay_missing"));
}

// The map is rendered after the 3D view in every case, also when the base method found no rows and
// fell back to the placeholder.
void CombinedReplayView::render_frame() {
    Flight3DReplayView::render_frame();
    render_map_frame();
}

void CombinedReplayView::render_placeholder(const QString& title, const QString& detail) {
    Flight3DReplayView::render_placeholder(title, detail);
    // The map's own notice, whatever the reason.
    render_map_placeholder(tr("replay_map_unavailable"), tr("replay_map_requires_gps"));
}

// Gives the 2D map the current table, or empties it when there are no rows, so that no earlier
// track stays on it.
void CombinedReplayView::hand_replay_to_map() {
    ReplayMapWidget* map = replay_ui.replay_map_canvas;
    if (!map) return;
    if (!replay.replay_df || replay.replay_df->num_rows() == 0) {
        map->clear();
        return;
    }
    // The zoom choice has to be in place before set_replay(), which prepares the background; the
    // current row is set after it, once the map holds the table that the index refers to.
    map->set_zoom_choice(map_zoom_choice(replay_ui.replay_map_zoom_combo));
    map->set_trail_visible(trail_shown());
    map->set_replay(*replay.replay_df, replay.replay_meta);  // forgets the view, prepares the background
    map->set_current_index(playback.replay_current_index);
}

// The base refresh already renders while the map still holds its previous replay. Therefore the
// new one is handed over afterwards and the map is rendered once more.
void CombinedReplayView::refresh(bool preserve_index) {
    Flight3DReplayView::refresh(preserve_index);
    if (!canvas_) return;
    hand_replay_to_map();
    render_map_frame();
}

void CombinedReplayView::on_map_zoom_changed(bool /*force*/) {
    // The zoom choice and the refresh button do the same.
    prepare_map_background(true);
    render_map_frame();
}

void CombinedReplayView::finish_language_pass() {
    Flight3DReplayView::finish_language_pass();
    if (!replay_ui.replay_map_zoom_label) return;
    // Read before the list is refilled, which clears the selection. It is either a level or
    // "auto", neither of which depends on the language, so it can be found again in the new list.
    const std::string level = map_zoom_choice(replay_ui.replay_map_zoom_combo);
    replay_ui.replay_map_zoom_label->setText(tr("replay_map_zoom"));
    if (replay_ui.replay_map_zoom_combo)
        fill_map_zoom_choices(replay_ui.replay_map_zoom_combo, tr("replay_map_zoom_auto"), level);
    set_text_if(replay_ui.replay_map_refresh_button, tr("replay_map_refresh"));
    if (replay_ui.replay_map_frame) replay_ui.replay_map_frame->setTitle(tr("replay_map_title"));
    if (QTabWidget* inner = view_notebook_) {
        inner->setTabText(0, tr("replay_view_title"));
        if (inner->count() > 1) inner->setTabText(1, tr("tab_replay_map"));
    }
    render_map_frame();
}

// --- the ground map under the 3D view ----------------------------------------------------------

bool MapGround3DReplayView::ground_map_shown() const {
    return ground_map_check_ && ground_map_check_->isChecked();
}

// Adds the ground map's check box to the row that the combined view has built. The row is reached
// through the play button's parent; without its flow layout neither the box nor the link to the
// map's background is set up.
void MapGround3DReplayView::build() {
    CombinedReplayView::build();
    QWidget* row = replay_ui.replay_play_button ? replay_ui.replay_play_button->parentWidget() : nullptr;
    auto* controls = row ? dynamic_cast<FlowLayout*>(row->layout()) : nullptr;
    if (!controls) return;
    ground_map_check_ = new QCheckBox(row);
    ground_map_check_->setObjectName(QStringLiteral("replay_3d_ground_map_check"));
    ground_map_check_->setChecked(true);
    on(ground_map_check_, &QCheckBox::clicked, guarded([this] { render_frame(); }));
    controls->add(ground_map_check_, 12);
    // The background comes from a worker: the ground map follows when it arrives.
    if (ReplayMapWidget* map = replay_ui.replay_map_canvas)
        on(map, &ReplayMapWidget::backgroundReady, guarded([this] { render_frame(); }));
}

std::optional<LatLon> MapGround3DReplayView::latlon_origin() const {
    if (!replay.replay_df) return std::nullopt;
    return replay_latlon_origin(*replay.replay_df);
}

// Turns the map image's geographic edges into the local coordinates of the track, measured from
// the track's own origin, so that image and track can share one scene. Empty as long as the map
// has no extent or the replay has no origin.
std::optional<LocalExtent> MapGround3DReplayView::map_local_extent() const {
    const ReplayMapWidget* map = replay_ui.replay_map_canvas;
    if (!map || !map->map_extent()) return std::nullopt;
    const auto origin = latlon_origin();
    if (!origin) return std::nullopt;
    const MapExtent e = *map->map_extent();  // a copy: the widget hands out a temporary
    return replay_map_local_extent(e.west, e.east, e.south, e.north, *origin);
}

// Runs from draw_scene() for every frame. The panes are unfilled with zero alpha and the grid is
// faint, so the axes do not compete with the map image and the track.
void MapGround3DReplayView::style_axes() {
    ReplayView3DWidget* ax = canvas_;
    if (!ax) return;
    Axes3DStyle& style = ax->scene().style;
    style.face = {1, 1, 1, 1};
    style.pane_filled = false;
    style.pane_face = {1, 1, 1, 0};
    style.pane_edge = {0.82, 0.85, 0.90, 0.55};
    style.grid = {0.78, 0.82, 0.88, 0.22};
    style.grid_width = 0.6;
}

// Draws the same number of lines in both directions, computed from the two spans together, all at
// the height ground. They go into the floor layer, as the map's border does.
void MapGround3DReplayView::draw_floor_grid(double x_left, double x_right, double y_bottom, double y_top,
                                                double ground) {
    ReplayView3DWidget* ax = canvas_;
    if (!ax) return;
    const int count = floor_grid_line_count(x_right - x_left, y_top - y_bottom);
    const Rgba colour = rgba_from_hex("#cbd5e1", 0.75);
    Scene3D& scene = ax->scene();
    for (double x : even_positions(x_left, x_right, count))
        scene.add_polyline({{x, y_bottom, ground}, {x, y_top, ground}}, colour, 0.55, false, SceneLayer::floor);
    for (double y : even_positions(y_bottom, y_top, count))
        scene.add_polyline({{x_left, y, ground}, {x_right, y, ground}}, colour, 0.55, false, SceneLayer::floor);
}

// Returns true only when the image has really been put into the scene; every false comes before
// the first change to the scene. The caller relies on this to decide whether to draw the line and
// the mark under the model.
bool MapGround3DReplayView::draw_ground_map(double ground) {
    ReplayView3DWidget* ax = canvas_;
    const ReplayMapWidget* map = replay_ui.replay_map_canvas;
    if (!ax || !map || !ground_map_shown()) return false;
    const QImage& source = map->map_image();
    // An image is needed together with its extent, and with at least 2 pixels each way; anything
    // less counts as no map.
    if (source.isNull() || !map->map_extent() || source.width() < 2 || source.height() < 2) return false;
    const auto extent = map_local_extent();
    if (!extent) return false;
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    std::optional<SceneGroundImage> ground_image =
        thin_ground_image(rgb.constBits(), rgb.height(), rgb.width(), rgb.bytesPerLine());
    if (!ground_image) return false;

    Scene3D& scene = ax->scene();
    // The image and its border lie at this level, while the grid further down is drawn at ground
    // itself, so the two heights are kept apart.
    const double level = ground_map_level(ground, *extent);
    ground_image->opacity = 0.96;
    ground_image->x_left = extent->x_left;
    ground_image->x_right = extent->x_right;
    ground_image->y_bottom = extent->y_bottom;
    ground_image->y_top = extent->y_top;
    ground_image->level = level;
    // The image is moved out here, so its fields have to be complete by now; the code below uses
    // extent and level instead.
    scene.ground = std::move(*ground_image);
    // The first corner is repeated as the fifth point, since a polyline does not close by itself.
    scene.add_polyline({{extent->x_left, extent->y_bottom, level},
                        {extent->x_right, extent->y_bottom, level},
                        {extent->x_right, extent->y_top, level},
                        {extent->x_left, extent->y_top, level},
                        {extent->x_left, extent->y_bottom, level}},
                       rgba_from_hex("#64748b", 0.9), 0.8, false, SceneLayer::floor);
    draw_floor_grid(extent->x_left, extent->x_right, extent->y_bottom, extent->y_top, ground);
    // The attribution is added only here, so it appears exactly when the map image does.
    scene.texts.push_back(corner_note(tr("replay_3d_map_attribution").toStdString(), 0.01, 0.01, 7.0, 0.78, 0.18));
    return true;
}

// Adds everything that belongs to one row: ground, axes style, track, trail and model. It expects
// a canvas with a cleared scene, a table with rows and an idx within it, and checks none of these;
// the render_frame() methods do so before. The box, the labels and the title are left to them and
// to finish_frame().
bool MapGround3DReplayView::draw_scene(std::size_t idx, double ground, double track_alpha,
                                              double trail_width) {
    ReplayView3DWidget* ax = canvas_;
    const Table& df = *replay.replay_df;
    const bool ground_drawn = draw_ground_map(ground);
    style_axes();
    Scene3D& scene = ax->scene();
    scene.add_polyline(track_points(df, df.num_rows()), rgba_from_hex(TRACK_COLOUR, track_alpha), 1.0);
    if (trail_shown()) scene.add_polyline(track_points(df, idx + 1), rgba_from_hex(TRAIL_COLOUR), trail_width);
    if (ground_drawn) {
        const double x = replay_value(df, replay_cols::x_m, idx), y = replay_value(df, replay_cols::y_m, idx);
        const double z = replay_value(df, replay_cols::z_m, idx);
        // Links the model to the ground below it, which makes its height readable. At x = 120, y =
        // 40, z = 300 over a ground of -5 the line runs from (120, 40, -5) to (120, 40, 300).
        scene.add_polyline({{x, y, ground}, {x, y, z}}, rgba_from_hex("#64748b", 0.9), 1.0, true);
        // The mark on the ground needs x and y only, so a row without a valid height still gets
        // one.
        if (std::isfinite(x) && std::isfinite(y))
            scene.points.push_back({{x, y, ground}, rgba_from_hex("#0f172a", 0.45), 18.0, SceneLayer::scene});
    }
    draw_model(idx);
    return ground_drawn;
}

// The common end of a frame, after the scene has been drawn. It needs a canvas and does not check
// for it. The angles come from the caller, because they are either the user's rotation or a
// preset.
void MapGround3DReplayView::finish_frame(const ViewAngles& angles) {
    ReplayView3DWidget* ax = canvas_;
    Scene3D& scene = ax->scene();
    set_axis_labels(scene, tr("replay_axis_x"), tr("replay_axis_y"), tr("replay_axis_z"));
    scene.title = tr("replay_view_title").toStdString();
    ax->set_view(angles);
    ax->request_redraw();
    update_status();
    // The 2D map's marker follows the shown row too (it repaints only when visible).
    if (ReplayMapWidget* map = replay_ui.replay_map_canvas; map && map->has_replay())
        map->set_current_index(playback.replay_current_index);
}

// Replaces the combined view's method instead of extending it: the 3D scene is drawn with the
// ground map, and the 2D map only gets the new row through finish_frame().
void MapGround3DReplayView::render_frame() {
    ReplayView3DWidget* ax = canvas_;
    if (!ax) return;
    if (!replay.replay_df || replay.replay_df->num_rows() == 0) {
        render_placeholder(tr("replay_unavailable"), tr("replay_missing"));
        return;
    }
    const int rows = static_cast<int>(replay.replay_df->num_rows());
    const auto idx = static_cast<std::size_t>(std::clamp(playback.replay_current_index, 0, rows - 1));
    const ViewAngles angles = ax->view();
    ax->clear();
    // The box and the ground height come from one calculation over the whole track, so the floor
    // fits the box and neither moves during playback.
    const SceneLimits limits = map3d_replay_limits(replay_track_bounds(*replay.replay_df));
    draw_scene(idx, limits.ground_level, 0.9, 1.8);
    ax->scene().box = limits.box;
    finish_frame(angles);
}

// Within the combined refresh the 3D view is rendered before the map receives the new replay. Only
// this second frame can take the ground from the map's present state.
void MapGround3DReplayView::refresh(bool preserve_index) {
    CombinedReplayView::refresh(preserve_index);
    // The ground map is always the background of the current dataset.
    render_frame();
}

// render_frame() does not redraw the 2D map here, hence the two calls. The new background may
// still be on its way; its backgroundReady signal then renders the 3D view again.
void MapGround3DReplayView::on_map_zoom_changed(bool /*force*/) {
    prepare_map_background(true);
    render_map_frame();
    render_frame();
}

void MapGround3DReplayView::finish_language_pass() {
    CombinedReplayView::finish_language_pass();
    set_text_if(ground_map_check_, tr("replay_3d_ground_map"));
    render_frame();
}

// --- camera presets and zoom -------------------------------------------------------------------

std::vector<std::pair<std::string, QString>> Camera3DReplayView::camera_choices() const {
    std::vector<std::pair<std::string, QString>> choices;
    for (const CameraPreset& preset : replay_camera_presets())
        choices.emplace_back(std::string(preset.key), tr(preset.label_key));
    return choices;
}

// Finds the mode in steps: the one held during a language switch, the item's data, its text as a
// label, its text as a key, and at last "standard".
std::string Camera3DReplayView::current_camera_mode() const {
    if (camera_mode_during_language_) return *camera_mode_during_language_;
    if (!camera_combo_) return "standard";
    // The item data first: it stays valid while a language switch is relabelling.
    const std::string data = camera_combo_->currentData().toString().toStdString();
    // known_camera_key() gives a known key back unchanged, so equality means that the data is
    // usable as it stands.
    if (known_camera_key(data) == data) return data;
    const QString text = camera_combo_->currentText();
    for (const auto& [key, label] : camera_choices())
        if (text == label) return key;
    // A text that is itself a key counts as that key.
    for (const CameraPreset& preset : replay_camera_presets())
        if (text == qs(preset.key)) return std::string(preset.key);
    return "standard";
}

// Selects the entry without a signal and without rendering, so a caller that needs a new frame has
// to ask for it. A key that is not in the list selects the first entry.
void Camera3DReplayView::set_camera_mode(const std::string& key) {
    if (!camera_combo_) return;
    const std::string known(known_camera_key(key));
    const QSignalBlocker block(camera_combo_);
    const int index = camera_combo_->findData(qs(known));
    camera_combo_->setCurrentIndex(std::max(index, 0));
}

// The slider runs from 6 to 30, so the factor lies between 0.6 and 3.0; position 17 gives 1.7.
double Camera3DReplayView::zoom() const {
    return zoom_slider_ ? zoom_slider_->value() / 10.0 : 1.0;
}

void Camera3DReplayView::update_zoom_label() {
    set_text_if(zoom_value_label_, qs(replay_zoom_text(zoom())));
}

void Camera3DReplayView::on_zoom_changed() {
    update_zoom_label();
    render_frame();
}

void Camera3DReplayView::build() {
    MapGround3DReplayView::build();
    QWidget* row = replay_ui.replay_play_button ? replay_ui.replay_play_button->parentWidget() : nullptr;
    auto* controls = row ? dynamic_cast<FlowLayout*>(row->layout()) : nullptr;
    if (!controls) return;
    // The camera controls start the second line.
    camera_label_ = plain_label(row, "replay_camera_label");
    controls->add(camera_label_, -1, FlowLayout::line_break);
    camera_combo_ = read_only_combo(row, "replay_camera_combo", 12);
    {
        const QSignalBlocker block(camera_combo_);
        for (const auto& [key, label] : camera_choices()) camera_combo_->addItem(label, qs(key));
    }
    // The first item added has become the current one, so the start mode is chosen explicitly once
    // the list is full.
    set_camera_mode("standard");
    on(camera_combo_, &QComboBox::activated, guarded([this] { render_frame(); }));
    controls->add(camera_combo_, 8, FlowLayout::glue);
    zoom_label_ = plain_label(row, "replay_zoom_label");
    controls->add(zoom_label_, 12);
    zoom_slider_ = tenths_slider(row, "replay_zoom_scale", 6, 30);
    zoom_slider_->setFixedWidth(180);
    on(zoom_slider_, &QSlider::valueChanged, [this](int) { run_guarded([this] { on_zoom_changed(); }); });
    controls->add(zoom_slider_, 8, FlowLayout::glue);
    zoom_value_label_ = plain_label(row, "replay_zoom_value_label");
    controls->add(zoom_value_label_, 6, FlowLayout::glue);
    // The slider got its start value before it was connected, so nothing has filled the label yet.
    update_zoom_label();
}

void Camera3DReplayView::finish_language_pass() {
    const std::string mode = current_camera_mode();
    // The base pass refreshes and renders before the combo is relabelled. Holding the mode makes
    // all these frames use the camera chosen before the switch.
    camera_mode_during_language_ = mode;
    try {
        MapGround3DReplayView::finish_language_pass();
    } catch (...) {
        // The held mode must go on failure too: while it is set, current_camera_mode() ignores the
        // combo and the user's choice would have no effect.
        camera_mode_during_language_.reset();
        throw;
    }
    camera_mode_during_language_.reset();
    set_text_if(camera_label_, tr("replay_camera_label"));
    if (camera_combo_) {
        const QSignalBlocker block(camera_combo_);
        camera_combo_->clear();
        for (const auto& [key, label] : camera_choices()) camera_combo_->addItem(label, qs(key));
    }
    // Refilling the list has put the selection on its first entry, so the mode read at the start
    // is selected again.
    set_camera_mode(mode);
    set_text_if(zoom_label_, tr("replay_zoom_label"));
    update_zoom_label();
}

// Adds its tick settings to the ground map view's style, which therefore has to be applied first.
void Camera3DReplayView::style_axes() {
    MapGround3DReplayView::style_axes();
    ReplayView3DWidget* ax = canvas_;
    if (!ax) return;
    Axes3DStyle& style = ax->scene().style;
    style.tick_label_size = 8.0;
    style.tick_pad = {1.0, 1.0, 2.0};
}

// Same course as in the ground map view, with two differences: the angles depend on the camera
// mode, and the zoom factor goes into the limits, so it changes the box and not the viewing
// direction.
void Camera3DReplayView::render_frame() {
    ReplayView3DWidget* ax = canvas_;
    if (!ax) return;
    if (!replay.replay_df || replay.replay_df->num_rows() == 0) {
        render_placeholder(tr("replay_unavailable"), tr("replay_missing"));
        return;
    }
    const int rows = static_cast<int>(replay.replay_df->num_rows());
    const auto idx = static_cast<std::size_t>(std::clamp(playback.replay_current_index, 0, rows - 1));
    const std::string mode = current_camera_mode();
    // Only the "free" mode takes over the angles of the canvas. Any other mode sets its preset
    // again at each frame, so a rotation made with the mouse lasts until the next one.
    const ViewAngles angles = mode == "free" ? ax->view() : replay_camera_view(mode);
    ax->clear();
    const SceneLimits limits = camera3d_replay_limits(replay_track_bounds(*replay.replay_df), zoom());
    draw_scene(idx, limits.ground_level, 0.85, 1.9);
    Scene3D& scene = ax->scene();
    scene.box = limits.box;
    // Set after draw_scene(), which applies the axes style for the frame.
    scene.style.label_pad = {10.0, 10.0, 8.0};
    finish_frame(angles);
    scene.texts.push_back(corner_note(tr("replay_axis_note").toStdString(), 0.02, 0.03, 7.5, 0.82, 0.22));
}

}  // namespace zorvik
