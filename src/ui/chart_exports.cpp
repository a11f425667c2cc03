// The chart's two exports: the figure as PNG and the rows of the visible X range as CSV or XLSX.
// Both write a temporary file beside the target and rename it, so a failure leaves an earlier
// file as it was.

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QApplication>

#include <qcustomplot.h>

#include "exports/table_export.hpp"
#include "ui/chart_tab.hpp"
#include "ui/dialog_service.hpp"
#include "ui/localized_toolbar.hpp"
#include "ui/qt_text.hpp"
#include "ui/window_session.hpp"
#include "ui/window_state.hpp"

namespace zorvik {

namespace {

// The current file's name without folder and extension, or `fallback`.
std::string file_stem_or(const std::optional<std::string>& file, const char* fallback) {
    // An absent name and an empty one both end here; a name such as "data/run1.csv" goes on and
    // becomes "run1".
    if (!file || file->empty()) return fallback;
    // stem() drops just the last extension, so "a/run.tar.gz" proposes "run.tar".
    const std::string stem = std::filesystem::path(*file).stem().string();
    return stem.empty() ? std::string(fallback) : stem;
}

// The wait cursor while it lives.
struct BusyCursor {
    // Qt keeps override cursors on a stack, so each push needs exactly one pop. The destructor
    // does the pop and therefore also runs when an exception leaves the block.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would pop the cursor a second time when it is destroyed, which could take away a
    // cursor set by someone else.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// 150 dots per inch for a figure drawn at 100.
constexpr double PNG_SCALE = 1.5;
// Has to change together with PNG_SCALE: 100 x 1.5 gives 150, and a scale of 2 would need 200
// here.
constexpr int PNG_DPI = 150;

}  // namespace

// Needs a loaded table but no drawn line, so an empty chart can be exported as well. The status
// line changes after a successful save; a cancel or a failure leaves it as it was.
void ChartTab::export_plot_png() {
    // 1.
    if (!session_.dataset().df) {
        session_.dialogs().information(window(), tr("notice"), tr("msg_load_file_first"));
        return;
    }
    // 2.
    const QString proposed = qs(file_stem_or(session_.dataset().current_file, "diagramm")) + QStringLiteral(".png");
    const QStringList filters{tr("ft_png") + QStringLiteral(" (*.png)")};
    const QString path =
        session_.dialogs().save_file_name(window(), tr("save_png_title"), filters, proposed, QStringLiteral("png"));
    // An empty path ends the export without a message.
    if (path.isEmpty()) return;
    // 3.
    try {
        // Replots at once instead of waiting for the event loop, so a change whose redraw is still
        // queued is laid out before the picture is taken.
        if (ui_.canvas) ui_.canvas->replot(QCustomPlot::rpImmediateRefresh);
        save_canvas_image(ui_.canvas, path, PNG_SCALE, PNG_DPI, true);
    } catch (const std::exception& error) {
        session_.dialogs().error(window(), tr("error"),
                                 tr("msg_export_failed", {{"error", std::string(error.what())}}));
        return;
    }
    // 4.
    host_.set_status_key("status_plot_exported", {{"path", path.toStdString()}});
}

// Collects the visible series first, then the rows inside the X view, and asks for a path when
// both lists have something in them. The table is built after that, so a cancel costs no copying
// of cells.
void ChartTab::export_visible_plot_data() {
    // 1.
    if (!plot_.state()._active_plot_df || !plot_.state()._active_plot_x_series ||
        plot_.state()._plot_line_map.empty()) {
        session_.dialogs().information(window(), tr("notice"), tr("msg_create_plot_first"));
        return;
    }
    const Table& rows = *plot_.state()._active_plot_df;
    const Column& x_values = *plot_.state()._active_plot_x_series;

    // 2.
    std::vector<std::string> series;
    // Walks the list of drawn columns rather than the line map, which fixes the column order of
    // the file. A series is left out when its line is hidden or gone or the table lacks its
    // column: A, B, C with B hidden gives A, C.
    for (const std::string& name : plot_.state()._last_plot_columns) {
        const QPointer<QCPAbstractPlottable>* line = plot_.state()._plot_line_map.find(name);
        if (line && *line && (*line)->visible() && rows.has_column(name)) series.push_back(name);
    }
    if (series.empty()) {
        session_.dialogs().information(window(), tr("notice"), tr("msg_no_visible_series"));
        return;
    }

    // 3.-4.
    const std::string mode =
        plot_.state()._current_x_is_datetime ? "datetime" : (x_values.is_number() ? "numeric" : "index");
    // The same label goes to the mask and heads the X column, so an unnamed axis appears as
    // "Timeline" in both.
    const std::string x_label =
        plot_.state()._last_plot_x_label.empty() ? std::string("Timeline") : plot_.state()._last_plot_x_label;
    const ZoomMask mask = ranges_.zoom_mask_for_series(x_values, mode, x_label);

    // 5.-6. The rows first; the table is made once the user has chosen where it goes.
    std::vector<std::size_t> positions;
    // Rows beyond the shorter of the two have no X value or no cells: 100 rows with 98 X values
    // leave rows 0 to 97 to test.
    const std::size_t count = std::min(rows.num_rows(), x_values.size());
    // No mask means that each row counts. A mask shorter than the row count excludes the rest:
    // {no, yes, yes} over 4 rows gives positions 1 and 2.
    for (std::size_t r = 0; r < count; ++r)
        if (!mask.rows || (r < mask.rows->size() && (*mask.rows)[r])) positions.push_back(r);
    if (positions.empty()) {
        session_.dialogs().information(window(), tr("notice"), tr("msg_no_exportable_data"));
        return;
    }

    // 7.
    const QString proposed =
        qs(file_stem_or(session_.dataset().current_file, "diagramm")) + QStringLiteral("_sichtbar");
    const QStringList filters{tr("ft_csv") + QStringLiteral(" (*.csv)"), tr("ft_excel") + QStringLiteral(" (*.xlsx)")};
    const QString path = session_.dialogs().save_file_name(window(), tr("save_visible_data_title"), filters, proposed,
                                                           QStringLiteral("csv"));
    if (path.isEmpty()) return;

    // 8.-10. A large range takes a moment: the pointer and the status line say so meanwhile.
    std::optional<std::string> failure;
    // Taken before the busy message replaces the status text; taken later, it would bring back the
    // busy message instead of the earlier one.
    const std::function<void()> restore_status = commands_.hold_status();
    {
        // Tied to this block, so the normal pointer is back before the error dialog below opens.
        const BusyCursor busy;
        host_.set_status_key("status_exporting_visible_data", {{"path", path.toStdString()}});
        try {
            ShownTable table;
            const auto& numbers = plot_.state()._active_plot_row_numbers;
            // The numbers are looked up by table row, so they are used just when there is one per
            // row. Otherwise the "#" column is left out and X comes first.
            if (numbers && numbers->size() == rows.num_rows()) {
                std::vector<Cell> cells;
                cells.reserve(positions.size());
                // Indexed by the source row, not by the place in the output: positions 4 and 7
                // write the numbers stored at 4 and 7.
                for (std::size_t r : positions) cells.emplace_back((*numbers)[r]);
                table.headings.push_back("#");
                table.columns.push_back(std::move(cells));
            }
            // Each column is filled from the same positions, so the columns have equal length and
            // their cells line up row by row.
            auto add_column = [&](const std::string& heading, const Column& column) {
                std::vector<Cell> cells;
                cells.reserve(positions.size());
                for (std::size_t r : positions) cells.push_back(cell_of(column, r));
                table.headings.push_back(heading);
                table.columns.push_back(std::move(cells));
            };
            // The order of these calls is the column order of the file: "#" if present, X, then
            // the series.
            add_column(x_label, x_values);
            for (const std::string& name : series) add_column(name, rows.column(name));
            export_table(table, std::filesystem::path(path.toStdString()));
        } catch (const std::exception& error) {
            // Just keeps the text; the dialog has to wait until the busy pointer is gone.
            failure = error.what();
        }
    }
    if (failure) {
        // Nothing was written: the status line goes back to what it said.
        restore_status();
        session_.dialogs().error(window(), tr("error"), tr("msg_export_failed", {{"error", *failure}}));
        return;
    }
    // Path and range are captured by value because the function can be called after this method
    // has returned. Translating inside it gives the text in the language in use at that moment.
    set_status([this, path = path.toStdString(), range = mask.range_text] {
        return tr("status_visible_data_exported",
                  {{"path", path}, {"range", session_.range_text(range).toStdString()}});
    });
}

}  // namespace zorvik
