/*
 * Extends the camera replay view in two ways: one view writes the replay as an interactive page
 * and opens it in the browser, the other offers the tab's package export and can write a globe
 * page. Each view lets the base class build its controls, then appends one button and a note,
 * whose texts arrive in the language pass. The page writers read the table, its metadata and the
 * current row straight from the replay state shared with the tab. They write the page into the
 * data folder, hand its path to the tab for opening and set the final status last. An exception on
 * the way ends in an error dialog.
 */
#include "ui/replay_browser_variants.hpp"

#include <QDesktopServices>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "exports/browser_replay_page.hpp"
#include "exports/globe_replay_page.hpp"
#include "ui/flow_layout.hpp"
#include "ui/map_support.hpp"
#include "ui/qt_text.hpp"
#include "ui/replay_tab.hpp"
#include "ui/window_style.hpp"

namespace zorvik {

namespace {

// On the camera line, after the zoom: the button and its note, kept together.
void add_control_with_note(FlowLayout* flow, QPushButton* button, QLabel* note) {
    flow->add(button, 16);
    flow->add(note, 8, FlowLayout::glue);
}

// The map background as RGB bytes, northern row first.
BrowserMapImage browser_map_image(const QImage& image) {
    BrowserMapImage out;
    // Whatever format the map image has, the copy holds exactly three bytes per pixel, which the
    // channel count and the row length below rely on.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    out.rows = static_cast<std::size_t>(rgb.height());
    out.columns = static_cast<std::size_t>(rgb.width());
    out.channels = 3;
    out.pixels.reserve(out.rows * out.columns * 3);
    for (int y = 0; y < rgb.height(); ++y) {
        // Qt pads each scan line to a multiple of four bytes, so rows are copied one by one
        // without the padding. An image 5 pixels wide has 15 colour bytes in a 16-byte line, and
        // only the 15 are taken.
        const uchar* line = rgb.constScanLine(y);
        out.pixels.insert(out.pixels.end(), line, line + static_cast<std::ptrdiff_t>(out.columns) * 3);
    }
    return out;
}

}  // namespace

// --- the interactive 3D page --------------------------------------------------------------------

void BrowserPageReplayView::build() {
    Camera3DReplayView::build();
    FlowLayout* flow = controls_flow();
    // Without a controls flow no button is made. Both pointers then stay null, and the language
    // pass skips them.
    if (!flow) return;
    QWidget* row = replay_ui.replay_play_button->parentWidget();
    open_page_button_ = styled_button(row, "replay_open_3d_viewer_button", "Primary");
    on(open_page_button_, &QPushButton::clicked, guarded([this] { open_interactive_page(); }));
    open_page_note_ = plain_label(row, "replay_open_3d_viewer_note", "SectionHint");
    add_control_with_note(flow, open_page_button_, open_page_note_);
}

// Also gives the button and note their texts, which build() leaves unset.
void BrowserPageReplayView::finish_language_pass() {
    Camera3DReplayView::finish_language_pass();
    set_text_if(open_page_button_, tr("replay_open_3d_viewer"));
    set_text_if(open_page_note_, tr("replay_open_3d_viewer_note"));
}

void BrowserPageReplayView::open_interactive_page() {
    if (!replay.replay_df || replay.replay_df->num_rows() == 0) {
        dialogs().information(window(), tr("notice"), tr("replay_open_3d_viewer_missing"));
        return;
    }
    set_status(qs(PLOTLY_PREPARING_STATUS));
    try {
        ReplayMapWidget* map = replay_ui.replay_map_canvas;
        // Metadata without a source key reads as an empty string and so counts as not GPS.
        const bool gps = replay.replay_meta.value("source_key", std::string()) == "gps";
        // A background is prepared only for a GPS replay whose map lacks an image or an extent. If
        // that fails, the exception is dropped here and the page is still written, without a
        // background if there is still no image.
        if (gps && map && (map->map_image().isNull() || !map->data_extent())) {
            try {
                prepare_map_background(false);
            } catch (const std::exception&) {
            }
        }
        // Declared outside the block that fills it because the input keeps only a pointer to it;
        // it has to live until the page is written.
        BrowserMapImage image;
        PlotlyPageInput input;
        input.replay_df = &*replay.replay_df;
        input.replay_meta = &replay.replay_meta;
        input.replay_current_index = playback.replay_current_index;
        input.model_size_factor = model_scale();
        input.motor_off_text = tr("replay_motor_off").toStdString();
        if (map && !map->map_image().isNull()) {
            image = browser_map_image(map->map_image());
            input.map_image = &image;
            // The grid spans what the image shows, which can differ from the track's padded box
            // (the image is cropped to the tiles that exist).
            input.map_extent = map->map_extent();
        }
        const std::filesystem::path page = write_plotly_replay_page(services().launch.paths.app_dir, input);
        tab_.open_browser_page(page);
        // Reached only when both writing and opening returned without an exception, so the done
        // text never follows a failed write.
        set_status_key("replay_open_3d_viewer_done");
    } catch (const std::exception& error) {
        dialogs().error(window(), tr("error"), tr("replay_open_3d_viewer_error") + QStringLiteral(":\n\n") +
                                               QString::fromUtf8(error.what()));
    }
}

// --- the globe trial view -----------------------------------------------------------------------

void GlobePageReplayView::build() {
    Camera3DReplayView::build();
    FlowLayout* flow = controls_flow();
    if (!flow) return;
    QWidget* row = replay_ui.replay_play_button->parentWidget();
    unity_export_button_ = styled_button(row, "replay_unity_export_button", "Primary");
    // The export itself lives in the tab, so this button adds no export logic of its own.
    on(unity_export_button_, &QPushButton::clicked, guarded([this] { tab_.export_unity_package(); }));
    export_unity_note_ = plain_label(row, "replay_export_unity_note", "SectionHint");
    add_control_with_note(flow, unity_export_button_, export_unity_note_);
}

void GlobePageReplayView::finish_language_pass() {
    Camera3DReplayView::finish_language_pass();
    set_text_if(unity_export_button_, tr("replay_export_unity"));
    set_text_if(export_unity_note_, tr("replay_export_unity_note"));
}

void GlobePageReplayView::open_globe_page() {
    if (!replay.replay_df || replay.replay_df->num_rows() == 0) {
        dialogs().information(window(), tr("notice"), tr("replay_open_cesium_viewer_missing"));
        return;
    }
    set_status(qs(CESIUM_PREPARING_STATUS));
    try {
        // The input borrows the table and metadata by pointer. They belong to the replay state,
        // which must stay unchanged until the writer returns.
        CesiumPageInput input;
        input.replay_df = &*replay.replay_df;
        input.replay_meta = &replay.replay_meta;
        input.replay_current_index = playback.replay_current_index;
        input.source_text = tr("replay_source_gps").toStdString();
        const std::filesystem::path page = write_cesium_replay_page(services().launch.paths.app_dir, input);
        tab_.open_browser_page(page);
        set_status_key("replay_open_cesium_viewer_done");
    } catch (const std::exception& error) {
        dialogs().error(window(), tr("error"), tr("replay_open_cesium_viewer_error") + QStringLiteral(":\n\n") +
                                               QString::fromUtf8(error.what()));
    }
}

}  // namespace zorvik
