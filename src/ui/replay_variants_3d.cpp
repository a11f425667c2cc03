// The replay tabs with the 3D flight view: the base tab, the combined tab with the 2D map, the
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
#include "ui/replay_view3d.hpp"
#include "ui/window_style.hpp"

namespace zorvik {

namespace {

// A dark note in a light box at a corner of the axes (fractions of its size).
SceneCornerText corner_note(std::string text, double fx, double fy, double font_size, double alpha, double padding) {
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


constexpr std::string_view TRACK_COLOUR = "#cbd5e1";
constexpr std::string_view TRAIL_COLOUR = "#2563eb";

std::vector<Vec3> track_points(const Table& df, std::size_t end) {
    std::vector<Vec3> pts;
    end = std::min(end, df.num_rows());
    pts.reserve(end);
    for (std::size_t row = 0; row < end; ++row)
        pts.push_back({replay_value(df, replay_cols::x_m, row), replay_value(df, replay_cols::y_m, row),
                       replay_value(df, replay_cols::z_m, row)});
    return pts;
}

void set_axis_labels(Scene3D& scene, const CSVZorvikApp& window) {
    scene.axis_labels = {window.tr("replay_axis_x").toStdString(), window.tr("replay_axis_y").toStdString(),
                         window.tr("replay_axis_z").toStdString()};
}

// The zoom choice's entries: automatic first, then the levels; shows the level or automatic.
void fill_map_zoom_choices(QComboBox* combo, const QString& auto_text, const std::string& level) {
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItem(auto_text, QStringLiteral("auto"));
    for (std::string_view z : REPLAY_ZOOM_LEVELS) combo->addItem(qs(z), qs(z));
    const int index = is_map_zoom_level(level) ? combo->findData(qs(level)) : 0;
    combo->setCurrentIndex(std::max(index, 0));
}

std::string map_zoom_choice(const QComboBox* combo) {
    if (!combo) return "auto";
    const std::string text = combo->currentText().toStdString();
    return is_map_zoom_level(text) ? text : std::string("auto");
}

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

template <class Base>
double ReplayView3DMixin<Base>::replay_model_scale_var() const {
    return replay3d_ui.replay_model_scale_scale ? replay3d_ui.replay_model_scale_scale->value() / 10.0 : 1.0;
}

template <class Base>
bool ReplayView3DMixin<Base>::replay_trail_var() const {
    return !this->replay_ui.replay_trail_check || this->replay_ui.replay_trail_check->isChecked();
}

template <class Base>
FlowLayout* ReplayView3DMixin<Base>::_build_replay_transport_row(QWidget* tab, QGridLayout* grid) {
    auto* row = new QWidget(tab);
    row->setObjectName(QStringLiteral("replay_controls_row"));
    replay3d_ui.controls_row = row;
    // The controls wrap where the tab is narrow; a label stays with its control.
    auto* controls = new FlowLayout(row, 8, 8);
    grid->addWidget(row, 0, 0);

    auto& ui = this->replay_ui;
    ui.replay_play_button = styled_button(row, "replay_play_button", "Secondary");
    this->connect(ui.replay_play_button, &QPushButton::clicked, this, this->guarded([this] { this->_toggle_replay(); }));
    controls->add(ui.replay_play_button);
    ui.replay_stop_button = styled_button(row, "replay_stop_button", "Secondary");
    this->connect(ui.replay_stop_button, &QPushButton::clicked, this, this->guarded([this] { _stop_replay(true); }));
    controls->add(ui.replay_stop_button, 8);
    ui.replay_speed_label = plain_label(row, "replay_speed_label");
    controls->add(ui.replay_speed_label, 12);
    ui.replay_speed_combo = read_only_combo(row, "replay_speed_combo", 8);
    for (std::string_view speed : REPLAY_SPEED_CHOICES) ui.replay_speed_combo->addItem(qs(speed));
    ui.replay_speed_combo->setCurrentText(qs(REPLAY_DEFAULT_SPEED));
    // The playback clock reads the choice at each tick.
    this->connect(ui.replay_speed_combo, &QComboBox::activated, this,
                  this->guarded([this] { this->_on_replay_speed_changed(); }));
    controls->add(ui.replay_speed_combo, 6, FlowLayout::glue);
    replay3d_ui.replay_model_scale_label = plain_label(row, "replay_model_scale_label");
    controls->add(replay3d_ui.replay_model_scale_label, 12);
    replay3d_ui.replay_model_scale_scale = tenths_slider(row, "replay_model_scale_scale", 5, 30);
    replay3d_ui.replay_model_scale_scale->setMinimumWidth(120);
    this->connect(replay3d_ui.replay_model_scale_scale, &QSlider::valueChanged, this,
                  [this](int) { this->run_guarded([this] { _render_replay_frame(); }); });
    controls->add(replay3d_ui.replay_model_scale_scale, 6, FlowLayout::glue);
    return controls;
}

template <class Base>
void ReplayView3DMixin<Base>::_build_replay_progress_row(QWidget* tab, QGridLayout* grid) {
    auto* progress = new QHBoxLayout();
    progress->setContentsMargins(0, 8, 0, 8);
    progress->setSpacing(8);
    auto& ui = this->replay_ui;
    ui.replay_progress_label = plain_label(tab, "replay_progress_label");
    progress->addWidget(ui.replay_progress_label);
    ui.replay_slider = new QSlider(Qt::Horizontal, tab);
    ui.replay_slider->setObjectName(QStringLiteral("replay_slider"));
    ui.replay_slider->setRange(0, 0);
    this->connect(ui.replay_slider, &QSlider::valueChanged, this,
                  [this](int value) { this->run_guarded([this, value] { _on_replay_slider_changed(value); }); });
    progress->addWidget(ui.replay_slider, 1);
    grid->addLayout(progress, 1, 0);
}

template <class Base>
QGroupBox* ReplayView3DMixin<Base>::_build_replay_3d_frame(QWidget* parent) {
    auto* frame = new QGroupBox(parent);
    frame->setObjectName(QStringLiteral("replay_frame"));
    auto* box = new QVBoxLayout(frame);
    box->setContentsMargins(6, 14, 6, 6);
    replay3d_ui.replay_canvas = new ReplayView3DWidget(frame);
    replay3d_ui.replay_canvas->setObjectName(QStringLiteral("replay_canvas"));
    box->addWidget(replay3d_ui.replay_canvas);
    replay3d_ui.replay_frame = frame;
    return frame;
}

template <class Base>
QGroupBox* ReplayView3DMixin<Base>::_build_replay_status_frame(QWidget* parent) {
    auto* frame = new QGroupBox(parent);
    frame->setObjectName(QStringLiteral("replay_status_frame"));
    auto* box = new QVBoxLayout(frame);
    box->setContentsMargins(0, 12, 0, 0);
    auto* label = plain_label(frame, "replay_status_label");
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setMargin(8);
    label->setMaximumWidth(320 + 16);
    box->addWidget(label, 1);
    replay3d_ui.replay_status_frame = frame;
    replay3d_ui.replay_status_label = label;
    return frame;
}

template <class Base>
void ReplayView3DMixin<Base>::_build_replay_tab() {
    this->replay_ui.tab = this->_add_tab_page("replay_tab", tr_key("tab_replay"));
    QWidget* tab = this->replay_ui.tab;
    auto* grid = new QGridLayout(tab);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);

    FlowLayout* controls = _build_replay_transport_row(tab, grid);
    QWidget* row = replay3d_ui.controls_row;
    auto& ui = this->replay_ui;
    ui.replay_trail_check = new QCheckBox(row);
    ui.replay_trail_check->setObjectName(QStringLiteral("replay_trail_check"));
    ui.replay_trail_check->setChecked(true);
    this->connect(ui.replay_trail_check, &QCheckBox::clicked, this, this->guarded([this] { _render_replay_frame(); }));
    controls->add(ui.replay_trail_check, 12);
    replay3d_ui.replay_unity_export_button = styled_button(row, "replay_unity_export_button", "Secondary");
    this->connect(replay3d_ui.replay_unity_export_button, &QPushButton::clicked, this,
                  this->guarded([this] { this->_export_unity_test_package(); }));
    controls->add(replay3d_ui.replay_unity_export_button, 8);
    ui.replay_mapping_button = styled_button(row, "replay_mapping_button", "Secondary");
    this->connect(ui.replay_mapping_button, &QPushButton::clicked, this,
                  this->guarded([this] { this->_open_replay_mapping_dialog(); }));
    controls->add(ui.replay_mapping_button, 8);

    _build_replay_progress_row(tab, grid);

    auto* pane = new QSplitter(Qt::Horizontal, tab);
    pane->setObjectName(QStringLiteral("replay_pane"));
    pane->setChildrenCollapsible(false);
    pane->addWidget(_build_replay_3d_frame(pane));
    pane->addWidget(_build_replay_status_frame(pane));
    pane->setStretchFactor(0, 5);
    pane->setStretchFactor(1, 1);
    grid->addWidget(pane, 2, 0);

    _set_replay_status_text(this->tr("replay_unavailable"));
    _render_replay_placeholder(this->tr("replay_unavailable"), this->tr("replay_missing"));
}

template <class Base>
void ReplayView3DMixin<Base>::_apply_replay_tab_language() {
    Base::_apply_replay_tab_language();
    set_text_if(replay3d_ui.replay_model_scale_label, this->tr("replay_model_scale"));
    set_text_if(replay3d_ui.replay_unity_export_button, this->tr("replay_export_unity"));
    if (replay3d_ui.replay_frame) replay3d_ui.replay_frame->setTitle(this->tr("replay_view_title"));
    if (replay3d_ui.replay_status_frame) {
        replay3d_ui.replay_status_frame->setTitle(this->tr("replay_status_title"));
        fit_group_title(replay3d_ui.replay_status_frame);
    }
}

template <class Base>
void ReplayView3DMixin<Base>::_apply_language() {
    Base::_apply_language();
    // In these windows a language switch rebuilds the replay, the shown row kept.
    if (replay3d_ui.replay_canvas) _refresh_replay_tab(true);
}

template <class Base>
void ReplayView3DMixin<Base>::_set_replay_status_text(const QString& text) {
    replay_status_text_ = text;
    if (replay3d_ui.replay_status_label) replay3d_ui.replay_status_label->setText(text);
}

template <class Base>
QString ReplayView3DMixin<Base>::_replay_meta_text(const char* key, const char* fallback_key) const {
    const auto& meta = this->replay.replay_meta;
    if (meta.is_object()) {
        const auto it = meta.find(key);
        if (it != meta.end() && it->is_string()) return qs(it->template get<std::string>());
    }
    return this->tr(fallback_key);
}

template <class Base>
double ReplayView3DMixin<Base>::_replay_time_at(int index) const {
    const std::vector<double> times = this->_get_replay_time_values();
    if (index < 0 || static_cast<std::size_t>(index) >= times.size()) return 0.0;
    const double t = times[static_cast<std::size_t>(index)];
    return std::isfinite(t) ? t : 0.0;
}

template <class Base>
void ReplayView3DMixin<Base>::_render_replay_placeholder(const QString& title, const QString& detail) {
    ReplayView3DWidget* ax = replay3d_ui.replay_canvas;
    if (!ax) return;
    ax->clear();
    ax->scene().title = title.toStdString();
    set_axis_labels(ax->scene(), *this);
    ax->request_redraw();
    _set_replay_status_text(title + QStringLiteral("\n\n") + detail);
}

template <class Base>
void ReplayView3DMixin<Base>::_draw_replay_model(std::size_t row) {
    ReplayView3DWidget* ax = replay3d_ui.replay_canvas;
    if (!ax || !this->replay.replay_df || row >= this->replay.replay_df->num_rows()) return;
    double base_size = 12.0;
    const auto& meta = this->replay.replay_meta;
    if (meta.is_object()) {
        const auto it = meta.find("base_model_size");
        if (it != meta.end() && it->is_number() && std::isfinite(it->template get<double>()))
            base_size = it->template get<double>();
    }
    const ModelPose pose = replay_model_pose(*this->replay.replay_df, row);
    const ModelDrawing model = replay_model_drawing(pose, base_size * replay_model_scale_var());
    Scene3D& scene = ax->scene();
    for (const ModelLine& line : model.lines)
        scene.add_polyline({line.from, line.to}, rgba_from_hex(line.colour), line.width);
    scene.points.push_back({pose.position, rgba_from_hex(model.colour), 30.0, SceneLayer::scene});
}

template <class Base>
void ReplayView3DMixin<Base>::_render_replay_frame() {
    ReplayView3DWidget* ax = replay3d_ui.replay_canvas;
    if (!ax) return;
    const auto& df = this->replay.replay_df;
    if (!df || df->num_rows() == 0) {
        _render_replay_placeholder(this->tr("replay_unavailable"), this->tr("replay_missing"));
        return;
    }
    const int rows = static_cast<int>(df->num_rows());
    const auto idx = static_cast<std::size_t>(std::clamp(this->playback.replay_current_index, 0, rows - 1));
    const ViewAngles angles = ax->view();
    ax->clear();
    Scene3D& scene = ax->scene();
    // The whole track first, so that the trail lies on it where they meet.
    scene.add_polyline(track_points(*df, df->num_rows()), rgba_from_hex(TRACK_COLOUR, 0.9), 1.0);
    if (replay_trail_var()) scene.add_polyline(track_points(*df, idx + 1), rgba_from_hex(TRAIL_COLOUR), 1.8);
    _draw_replay_model(idx);
    scene.box = base_replay_limits(replay_track_bounds(*df)).box;
    set_axis_labels(scene, *this);
    scene.title = this->tr("replay_view_title").toStdString();
    ax->set_view(angles);  // a rotation made with the mouse survives each frame
    ax->request_redraw();
    _update_replay_status();
}

template <class Base>
void ReplayView3DMixin<Base>::_update_replay_status() {
    const auto& df = this->replay.replay_df;
    if (!df || df->num_rows() == 0) {
        _set_replay_status_text(this->tr("replay_unavailable") + QStringLiteral("\n\n") + this->tr("replay_missing"));
        return;
    }
    const int rows = static_cast<int>(df->num_rows());
    const auto idx = static_cast<std::size_t>(std::clamp(this->playback.replay_current_index, 0, rows - 1));
    QStringList lines;
    for (const std::string& line : replay_status_lines(*df, idx, this->replay.replay_meta)) lines << qs(line);
    _set_replay_status_text(lines.join(QLatin1Char('\n')));
}

template <class Base>
void ReplayView3DMixin<Base>::_refresh_replay_tab(bool preserve_index) {
    if (!replay3d_ui.replay_canvas) return;
    const int keep = preserve_index ? this->playback.replay_current_index : 0;
    _stop_replay(false);
    ReplayBuildResult result = this->_build_replay_dataset();
    this->replay.replay_df = std::move(result.replay_df);
    this->replay.replay_meta = std::visit([](const auto& meta) { return meta.to_json(); }, result.meta);

    QSlider* slider = this->replay_ui.replay_slider;
    const auto& df = this->replay.replay_df;
    if (!df || df->num_rows() == 0) {
        this->playback.replay_current_index = 0;
        if (slider) {
            const QSignalBlocker block(slider);
            slider->setRange(0, 0);
            slider->setValue(0);
        }
        _render_replay_placeholder(_replay_meta_text("message", "replay_unavailable"),
                                   _replay_meta_text("detail", "replay_missing"));
        return;
    }
    const int rows = static_cast<int>(df->num_rows());
    this->playback.replay_current_index = std::clamp(keep, 0, rows - 1);
    if (slider) {
        const QSignalBlocker block(slider);
        slider->setRange(0, rows - 1);
        slider->setValue(this->playback.replay_current_index);
    }
    this->playback.replay_play_time_s = _replay_time_at(this->playback.replay_current_index);
    this->playback.replay_anchor_time_s = this->playback.replay_play_time_s;
    this->playback.replay_wall_start_ts.reset();
    _render_replay_frame();
    const std::string source = this->replay.replay_meta.value("source_key", std::string());
    this->set_status([this, rows, source] {
        return this->tr("replay_ready",
                        {{"points", format_thousands(static_cast<std::int64_t>(rows))},
                         {"source", this->tr(source == "gps" ? "replay_source_gps" : "replay_source_integrated")
                                        .toStdString()}});
    });
}

template <class Base>
void ReplayView3DMixin<Base>::_on_replay_slider_changed(int value) {
    if (!this->replay.replay_df) return;
    this->playback.replay_current_index = std::max(value, 0);
    // The playback clock's anchor stays: the next tick goes on from the clock's time.
    this->playback.replay_play_time_s = _replay_time_at(this->playback.replay_current_index);
    _render_replay_frame();
}

template <class Base>
void ReplayView3DMixin<Base>::_sync_replay_slider() {
    QSlider* slider = this->replay_ui.replay_slider;
    if (!slider) return;
    const QSignalBlocker block(slider);
    slider->setValue(this->playback.replay_current_index);
}

template <class Base>
void ReplayView3DMixin<Base>::_stop_replay(bool update_status) {
    Base::_stop_replay(update_status);
    const auto& df = this->replay.replay_df;
    if ((!df || df->num_rows() == 0) && update_status)
        _set_replay_status_text(this->tr("replay_unavailable") + QStringLiteral("\n\n") + this->tr("replay_missing"));
}

template <class Base>
void ReplayView3DMixin<Base>::open_replay_view() {
    if (!this->dataset.df || this->dataset.df->num_rows() == 0) {
        this->dialogs().information(this, this->tr("notice"), this->tr("open_replay_view_no_file"));
        return;
    }
    try {
        _refresh_replay_tab(true);
        if (this->tabs.notebook) this->tabs.notebook->setCurrentIndex(TAB_REPLAY);
        const auto& df = this->replay.replay_df;
        if (df && df->num_rows() > 0) {
            if (this->playback.replay_current_index >= static_cast<int>(df->num_rows()) - 1) {
                this->playback.replay_current_index = 0;
                this->playback.replay_play_time_s = 0.0;
                _sync_replay_slider();
                _render_replay_frame();
            }
            this->_set_replay_playing(true);
        }
    } catch (const std::exception& error) {
        this->dialogs().error(this, this->tr("error"), qs(error.what()));
    }
}

template class ReplayView3DMixin<CSVZorvikApp>;
template class ReplayView3DMixin<CSVZorvikMapApp>;

// --- the combined tab --------------------------------------------------------------------------

void CSVZorvikCombinedReplayApp::_build_replay_tab() {
    replay_ui.tab = _add_tab_page("replay_tab", tr_key("tab_replay"));
    QWidget* tab = replay_ui.tab;
    auto* grid = new QGridLayout(tab);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);

    FlowLayout* controls = _build_replay_transport_row(tab, grid);
    QWidget* row = replay3d_ui.controls_row;
    replay_ui.replay_map_zoom_label = plain_label(row, "replay_map_zoom_label");
    controls->add(replay_ui.replay_map_zoom_label, 12);
    replay_ui.replay_map_zoom_combo = read_only_combo(row, "replay_map_zoom_combo", 7);
    fill_map_zoom_choices(replay_ui.replay_map_zoom_combo, tr("replay_map_zoom_auto"), "auto");
    connect(replay_ui.replay_map_zoom_combo, &QComboBox::activated, this,
            guarded([this] { _on_replay_map_zoom_changed(false); }));
    controls->add(replay_ui.replay_map_zoom_combo, 6, FlowLayout::glue);
    replay_ui.replay_map_refresh_button = styled_button(row, "replay_map_refresh_button", "Secondary");
    connect(replay_ui.replay_map_refresh_button, &QPushButton::clicked, this,
            guarded([this] { _on_replay_map_zoom_changed(true); }));
    controls->add(replay_ui.replay_map_refresh_button, 8, FlowLayout::glue);
    replay_ui.replay_trail_check = new QCheckBox(row);
    replay_ui.replay_trail_check->setObjectName(QStringLiteral("replay_trail_check"));
    replay_ui.replay_trail_check->setChecked(true);
    connect(replay_ui.replay_trail_check, &QCheckBox::clicked, this, guarded([this] { _render_replay_frame(); }));
    controls->add(replay_ui.replay_trail_check, 12);

    _build_replay_progress_row(tab, grid);

    auto* pane = new QSplitter(Qt::Horizontal, tab);
    pane->setObjectName(QStringLiteral("replay_pane"));
    pane->setChildrenCollapsible(false);
    replay3d_ui.replay_view_notebook = new QTabWidget(pane);
    replay3d_ui.replay_view_notebook->setObjectName(QStringLiteral("replay_view_notebook"));
    replay3d_ui.replay_view_notebook->addTab(_build_replay_3d_frame(replay3d_ui.replay_view_notebook),
                                             tr("replay_view_title"));
    replay_ui.replay_map_frame = new QGroupBox(replay3d_ui.replay_view_notebook);
    replay_ui.replay_map_frame->setObjectName(QStringLiteral("replay_map_frame"));
    auto* map_box = new QVBoxLayout(replay_ui.replay_map_frame);
    map_box->setContentsMargins(6, 14, 6, 6);
    replay_ui.replay_map_canvas = new ReplayMapWidget(_replay_map_tiles(), replay_ui.replay_map_frame);
    replay_ui.replay_map_canvas->setObjectName(QStringLiteral("replay_map_canvas"));
    map_box->addWidget(replay_ui.replay_map_canvas);
    replay3d_ui.replay_view_notebook->addTab(replay_ui.replay_map_frame, tr("tab_replay_map"));
    pane->addWidget(replay3d_ui.replay_view_notebook);
    pane->addWidget(_build_replay_status_frame(pane));
    pane->setStretchFactor(0, 5);
    pane->setStretchFactor(1, 1);
    grid->addWidget(pane, 2, 0);

    _bind_replay_map_canvas_events();
    _set_replay_status_text(tr("replay_unavailable"));
    _render_replay_placeholder(tr("replay_unavailable"), tr("replay_missing"));
}

void CSVZorvikCombinedReplayApp::_render_replay_frame() {
    ReplayView3DMixin<CSVZorvikMapApp>::_render_replay_frame();
    _render_replay_map_frame();
}

void CSVZorvikCombinedReplayApp::_render_replay_placeholder(const QString& title, const QString& detail) {
    ReplayView3DMixin<CSVZorvikMapApp>::_render_replay_placeholder(title, detail);
    // The map's own notice, whatever the reason.
    _render_replay_map_placeholder(tr("replay_map_unavailable"), tr("replay_map_requires_gps"));
}

void CSVZorvikCombinedReplayApp::_hand_replay_to_map() {
    ReplayMapWidget* map = replay_ui.replay_map_canvas;
    if (!map) return;
    if (!replay.replay_df || replay.replay_df->num_rows() == 0) {
        map->clear();
        return;
    }
    map->set_zoom_choice(map_zoom_choice(replay_ui.replay_map_zoom_combo));
    map->set_trail_visible(replay_trail_var());
    map->set_replay(*replay.replay_df, replay.replay_meta);  // forgets the view, prepares the background
    map->set_current_index(playback.replay_current_index);
}

void CSVZorvikCombinedReplayApp::_refresh_replay_tab(bool preserve_index) {
    ReplayView3DMixin<CSVZorvikMapApp>::_refresh_replay_tab(preserve_index);
    if (!replay3d_ui.replay_canvas) return;
    _hand_replay_to_map();
    _render_replay_map_frame();
}

void CSVZorvikCombinedReplayApp::_on_replay_map_zoom_changed(bool /*force*/) {
    // The zoom choice and the refresh button do the same.
    _prepare_replay_map_background(true);
    _render_replay_map_frame();
}

void CSVZorvikCombinedReplayApp::_apply_language() {
    ReplayView3DMixin<CSVZorvikMapApp>::_apply_language();
    if (!replay_ui.replay_map_zoom_label) return;
    const std::string level = map_zoom_choice(replay_ui.replay_map_zoom_combo);
    replay_ui.replay_map_zoom_label->setText(tr("replay_map_zoom"));
    if (replay_ui.replay_map_zoom_combo)
        fill_map_zoom_choices(replay_ui.replay_map_zoom_combo, tr("replay_map_zoom_auto"), level);
    set_text_if(replay_ui.replay_map_refresh_button, tr("replay_map_refresh"));
    if (replay_ui.replay_map_frame) replay_ui.replay_map_frame->setTitle(tr("replay_map_title"));
    if (QTabWidget* inner = replay3d_ui.replay_view_notebook) {
        inner->setTabText(0, tr("replay_view_title"));
        if (inner->count() > 1) inner->setTabText(1, tr("tab_replay_map"));
    }
    _render_replay_map_frame();
}

// --- the ground map under the 3D view ----------------------------------------------------------

bool CSVZorvikMap3DApp::replay_3d_ground_map_var() const {
    return replay_3d_ground_map_check && replay_3d_ground_map_check->isChecked();
}

void CSVZorvikMap3DApp::_build_replay_tab() {
    CSVZorvikCombinedReplayApp::_build_replay_tab();
    QWidget* row = replay_ui.replay_play_button ? replay_ui.replay_play_button->parentWidget() : nullptr;
    auto* controls = row ? dynamic_cast<FlowLayout*>(row->layout()) : nullptr;
    if (!controls) return;
    replay_3d_ground_map_check = new QCheckBox(row);
    replay_3d_ground_map_check->setObjectName(QStringLiteral("replay_3d_ground_map_check"));
    replay_3d_ground_map_check->setChecked(true);
    connect(replay_3d_ground_map_check, &QCheckBox::clicked, this, guarded([this] { _render_replay_frame(); }));
    controls->add(replay_3d_ground_map_check, 12);
    // The background comes from a worker: the ground map follows when it arrives.
    if (ReplayMapWidget* map = replay_ui.replay_map_canvas)
        connect(map, &ReplayMapWidget::backgroundReady, this, guarded([this] { _render_replay_frame(); }));
}

std::optional<LatLon> CSVZorvikMap3DApp::_get_replay_latlon_origin() const {
    if (!replay.replay_df) return std::nullopt;
    return replay_latlon_origin(*replay.replay_df);
}

std::pair<double, double> CSVZorvikMap3DApp::_lonlat_to_local_xy_single(double lat, double lon,
                                                                        const LatLon& origin) const {
    return lonlat_to_local_xy(lat, lon, origin);
}

std::optional<LocalExtent> CSVZorvikMap3DApp::_get_replay_map_local_extent() const {
    const ReplayMapWidget* map = replay_ui.replay_map_canvas;
    if (!map || !map->map_extent()) return std::nullopt;
    const auto origin = _get_replay_latlon_origin();
    if (!origin) return std::nullopt;
    const MapExtent e = *map->map_extent();  // a copy: the widget hands out a temporary
    return replay_map_local_extent(e.west, e.east, e.south, e.north, *origin);
}

void CSVZorvikMap3DApp::_style_replay_3d_axes() {
    ReplayView3DWidget* ax = replay3d_ui.replay_canvas;
    if (!ax) return;
    Axes3DStyle& style = ax->scene().style;
    style.face = {1, 1, 1, 1};
    style.pane_filled = false;
    style.pane_face = {1, 1, 1, 0};
    style.pane_edge = {0.82, 0.85, 0.90, 0.55};
    style.grid = {0.78, 0.82, 0.88, 0.22};
    style.grid_width = 0.6;
}

void CSVZorvikMap3DApp::_draw_replay_floor_grid(double x_left, double x_right, double y_bottom, double y_top,
                                                double ground) {
    ReplayView3DWidget* ax = replay3d_ui.replay_canvas;
    if (!ax) return;
    const int count = floor_grid_line_count(x_right - x_left, y_top - y_bottom);
    const Rgba colour = rgba_from_hex("#cbd5e1", 0.75);
    Scene3D& scene = ax->scene();
    for (double x : even_positions(x_left, x_right, count))
        scene.add_polyline({{x, y_bottom, ground}, {x, y_top, ground}}, colour, 0.55, false, SceneLayer::floor);
    for (double y : even_positions(y_bottom, y_top, count))
        scene.add_polyline({{x_left, y, ground}, {x_right, y, ground}}, colour, 0.55, false, SceneLayer::floor);
}

bool CSVZorvikMap3DApp::_draw_replay_3d_ground_map(double ground) {
    ReplayView3DWidget* ax = replay3d_ui.replay_canvas;
    const ReplayMapWidget* map = replay_ui.replay_map_canvas;
    if (!ax || !map || !replay_3d_ground_map_var()) return false;
    const QImage& source = map->map_image();
    if (source.isNull() || !map->map_extent() || source.width() < 2 || source.height() < 2) return false;
    const auto extent = _get_replay_map_local_extent();
    if (!extent) return false;
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    std::optional<SceneGroundImage> ground_image =
        thin_ground_image(rgb.constBits(), rgb.height(), rgb.width(), rgb.bytesPerLine());
    if (!ground_image) return false;

    Scene3D& scene = ax->scene();
    const double level = ground_map_level(ground, *extent);
    ground_image->opacity = 0.96;
    ground_image->x_left = extent->x_left;
    ground_image->x_right = extent->x_right;
    ground_image->y_bottom = extent->y_bottom;
    ground_image->y_top = extent->y_top;
    ground_image->level = level;
    scene.ground = std::move(*ground_image);
    scene.add_polyline({{extent->x_left, extent->y_bottom, level},
                        {extent->x_right, extent->y_bottom, level},
                        {extent->x_right, extent->y_top, level},
                        {extent->x_left, extent->y_top, level},
                        {extent->x_left, extent->y_bottom, level}},
                       rgba_from_hex("#64748b", 0.9), 0.8, false, SceneLayer::floor);
    _draw_replay_floor_grid(extent->x_left, extent->x_right, extent->y_bottom, extent->y_top, ground);
    scene.texts.push_back(corner_note(tr("replay_3d_map_attribution").toStdString(), 0.01, 0.01, 7.0, 0.78, 0.18));
    return true;
}

bool CSVZorvikMap3DApp::_draw_replay_3d_scene(std::size_t idx, double ground, double track_alpha,
                                              double trail_width) {
    ReplayView3DWidget* ax = replay3d_ui.replay_canvas;
    const Table& df = *replay.replay_df;
    const bool ground_drawn = _draw_replay_3d_ground_map(ground);
    _style_replay_3d_axes();
    Scene3D& scene = ax->scene();
    scene.add_polyline(track_points(df, df.num_rows()), rgba_from_hex(TRACK_COLOUR, track_alpha), 1.0);
    if (replay_trail_var()) scene.add_polyline(track_points(df, idx + 1), rgba_from_hex(TRAIL_COLOUR), trail_width);
    if (ground_drawn) {
        const double x = replay_value(df, replay_cols::x_m, idx), y = replay_value(df, replay_cols::y_m, idx);
        const double z = replay_value(df, replay_cols::z_m, idx);
        scene.add_polyline({{x, y, ground}, {x, y, z}}, rgba_from_hex("#64748b", 0.9), 1.0, true);
        if (std::isfinite(x) && std::isfinite(y))
            scene.points.push_back({{x, y, ground}, rgba_from_hex("#0f172a", 0.45), 18.0, SceneLayer::scene});
    }
    _draw_replay_model(idx);
    return ground_drawn;
}

void CSVZorvikMap3DApp::_finish_replay_3d_frame(const ViewAngles& angles) {
    ReplayView3DWidget* ax = replay3d_ui.replay_canvas;
    Scene3D& scene = ax->scene();
    set_axis_labels(scene, *this);
    scene.title = tr("replay_view_title").toStdString();
    ax->set_view(angles);
    ax->request_redraw();
    _update_replay_status();
    // The 2D map's marker follows the shown row too (it repaints only when visible).
    if (ReplayMapWidget* map = replay_ui.replay_map_canvas; map && map->has_replay())
        map->set_current_index(playback.replay_current_index);
}

void CSVZorvikMap3DApp::_render_replay_frame() {
    ReplayView3DWidget* ax = replay3d_ui.replay_canvas;
    if (!ax) return;
    if (!replay.replay_df || replay.replay_df->num_rows() == 0) {
        _render_replay_placeholder(tr("replay_unavailable"), tr("replay_missing"));
        return;
    }
    const int rows = static_cast<int>(replay.replay_df->num_rows());
    const auto idx = static_cast<std::size_t>(std::clamp(playback.replay_current_index, 0, rows - 1));
    const ViewAngles angles = ax->view();
    ax->clear();
    const SceneLimits limits = map3d_replay_limits(replay_track_bounds(*replay.replay_df));
    _draw_replay_3d_scene(idx, limits.ground_level, 0.9, 1.8);
    ax->scene().box = limits.box;
    _finish_replay_3d_frame(angles);
}

void CSVZorvikMap3DApp::_refresh_replay_tab(bool preserve_index) {
    CSVZorvikCombinedReplayApp::_refresh_replay_tab(preserve_index);
    // The ground map is always the background of the current dataset.
    _render_replay_frame();
}

void CSVZorvikMap3DApp::_on_replay_map_zoom_changed(bool /*force*/) {
    _prepare_replay_map_background(true);
    _render_replay_map_frame();
    _render_replay_frame();
}

void CSVZorvikMap3DApp::_apply_language() {
    CSVZorvikCombinedReplayApp::_apply_language();
    set_text_if(replay_3d_ground_map_check, tr("replay_3d_ground_map"));
    _render_replay_frame();
}

// --- camera presets and zoom -------------------------------------------------------------------

std::vector<std::pair<std::string, QString>> CSVZorvikReplayCamera3DApp::_replay_camera_choices() const {
    std::vector<std::pair<std::string, QString>> choices;
    for (const CameraPreset& preset : replay_camera_presets())
        choices.emplace_back(std::string(preset.key), tr(preset.label_key));
    return choices;
}

std::string CSVZorvikReplayCamera3DApp::_current_replay_camera_mode() const {
    if (camera_mode_during_language_) return *camera_mode_during_language_;
    if (!replay_camera_combo) return "standard";
    // The item data first: it stays valid while a language switch is relabelling.
    const std::string data = replay_camera_combo->currentData().toString().toStdString();
    if (known_camera_key(data) == data) return data;
    const QString text = replay_camera_combo->currentText();
    for (const auto& [key, label] : _replay_camera_choices())
        if (text == label) return key;
    // A text that is itself a key counts as that key.
    for (const CameraPreset& preset : replay_camera_presets())
        if (text == qs(preset.key)) return std::string(preset.key);
    return "standard";
}

void CSVZorvikReplayCamera3DApp::_set_replay_camera_mode(const std::string& key) {
    if (!replay_camera_combo) return;
    const std::string known(known_camera_key(key));
    const QSignalBlocker block(replay_camera_combo);
    const int index = replay_camera_combo->findData(qs(known));
    replay_camera_combo->setCurrentIndex(std::max(index, 0));
}

ViewAngles CSVZorvikReplayCamera3DApp::_get_replay_camera_view(const std::string& key) const {
    return replay_camera_view(key);
}

double CSVZorvikReplayCamera3DApp::replay_zoom_var() const {
    return replay_zoom_scale ? replay_zoom_scale->value() / 10.0 : 1.0;
}

void CSVZorvikReplayCamera3DApp::_update_replay_zoom_label() {
    set_text_if(replay_zoom_value_label, qs(replay_zoom_text(replay_zoom_var())));
}

void CSVZorvikReplayCamera3DApp::_on_replay_zoom_changed() {
    _update_replay_zoom_label();
    _render_replay_frame();
}

void CSVZorvikReplayCamera3DApp::_on_replay_camera_changed() { _render_replay_frame(); }

void CSVZorvikReplayCamera3DApp::_build_replay_tab() {
    CSVZorvikMap3DApp::_build_replay_tab();
    QWidget* row = replay_ui.replay_play_button ? replay_ui.replay_play_button->parentWidget() : nullptr;
    auto* controls = row ? dynamic_cast<FlowLayout*>(row->layout()) : nullptr;
    if (!controls) return;
    // The camera controls start the second line.
    replay_camera_label = plain_label(row, "replay_camera_label");
    controls->add(replay_camera_label, -1, FlowLayout::line_break);
    replay_camera_combo = read_only_combo(row, "replay_camera_combo", 12);
    {
        const QSignalBlocker block(replay_camera_combo);
        for (const auto& [key, label] : _replay_camera_choices()) replay_camera_combo->addItem(label, qs(key));
    }
    _set_replay_camera_mode("standard");
    connect(replay_camera_combo, &QComboBox::activated, this, guarded([this] { _on_replay_camera_changed(); }));
    controls->add(replay_camera_combo, 8, FlowLayout::glue);
    replay_zoom_label = plain_label(row, "replay_zoom_label");
    controls->add(replay_zoom_label, 12);
    replay_zoom_scale = tenths_slider(row, "replay_zoom_scale", 6, 30);
    replay_zoom_scale->setFixedWidth(180);
    connect(replay_zoom_scale, &QSlider::valueChanged, this,
            [this](int) { run_guarded([this] { _on_replay_zoom_changed(); }); });
    controls->add(replay_zoom_scale, 8, FlowLayout::glue);
    replay_zoom_value_label = plain_label(row, "replay_zoom_value_label");
    controls->add(replay_zoom_value_label, 6, FlowLayout::glue);
    _update_replay_zoom_label();
}

void CSVZorvikReplayCamera3DApp::_apply_language() {
    const std::string mode = _current_replay_camera_mode();
    camera_mode_during_language_ = mode;
    try {
        CSVZorvikMap3DApp::_apply_language();
    } catch (...) {
        camera_mode_during_language_.reset();
        throw;
    }
    camera_mode_during_language_.reset();
    set_text_if(replay_camera_label, tr("replay_camera_label"));
    if (replay_camera_combo) {
        const QSignalBlocker block(replay_camera_combo);
        replay_camera_combo->clear();
        for (const auto& [key, label] : _replay_camera_choices()) replay_camera_combo->addItem(label, qs(key));
    }
    _set_replay_camera_mode(mode);
    set_text_if(replay_zoom_label, tr("replay_zoom_label"));
    _update_replay_zoom_label();
}

void CSVZorvikReplayCamera3DApp::_style_replay_3d_axes() {
    CSVZorvikMap3DApp::_style_replay_3d_axes();
    ReplayView3DWidget* ax = replay3d_ui.replay_canvas;
    if (!ax) return;
    Axes3DStyle& style = ax->scene().style;
    style.tick_label_size = 8.0;
    style.tick_pad = {1.0, 1.0, 2.0};
}

void CSVZorvikReplayCamera3DApp::_render_replay_frame() {
    ReplayView3DWidget* ax = replay3d_ui.replay_canvas;
    if (!ax) return;
    if (!replay.replay_df || replay.replay_df->num_rows() == 0) {
        _render_replay_placeholder(tr("replay_unavailable"), tr("replay_missing"));
        return;
    }
    const int rows = static_cast<int>(replay.replay_df->num_rows());
    const auto idx = static_cast<std::size_t>(std::clamp(playback.replay_current_index, 0, rows - 1));
    const std::string mode = _current_replay_camera_mode();
    const ViewAngles angles = mode == "free" ? ax->view() : _get_replay_camera_view(mode);
    ax->clear();
    const SceneLimits limits = camera3d_replay_limits(replay_track_bounds(*replay.replay_df), replay_zoom_var());
    _draw_replay_3d_scene(idx, limits.ground_level, 0.85, 1.9);
    Scene3D& scene = ax->scene();
    scene.box = limits.box;
    scene.style.label_pad = {10.0, 10.0, 8.0};
    _finish_replay_3d_frame(angles);
    scene.texts.push_back(corner_note(tr("replay_axis_note").toStdString(), 0.02, 0.03, 7.5, 0.82, 0.22));
}

}  // namespace zorvik
