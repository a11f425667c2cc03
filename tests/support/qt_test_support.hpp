#pragma once
// Helpers of the GUI tests: one application object, waiting on the event loop, a dialog service
// that records what the window asks and answers from a script.

#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QString>
#include <QStringList>

#include "core/table.hpp"
#include "product/launcher.hpp"
#include "support/test_support.hpp"
#include "ui/dialog_service.hpp"

namespace zorvik {
class CSVZorvikApp;
class OsmTileCache;
}  // namespace zorvik

namespace zorvik::testing {

// Created on first use (ctest sets QT_QPA_PLATFORM=offscreen); lives until the program ends.
QApplication& test_app();

// Runs the event loop for about `ms` milliseconds (timers fire, deferred deletes run).
void wait_ms(int ms);

// Selects exactly these Y columns without a signal per item, then lets the window react once, as
// one user selection does.
void select_y_entries(CSVZorvikApp& window, const std::vector<std::string>& names);

// A straight climb at one GPS fix per second: Time_s, Latitude, Longitude, Speed, Altitude.
Table gps_climb_table(std::size_t rows);

// A launch context whose data folder is the given temporary folder.
LaunchContext temp_launch_context(const TempDir& dir);

// A tile server that never answers: every request waits until the map gives it up (on a new
// replay, a new zoom, or when the map goes), so no map background ever arrives during a test.
// Set it as the window's `services.map_tiles` before `initialize()`.
std::shared_ptr<OsmTileCache> silent_tile_source(const TempDir& dir);

// Records every box and dialog; answers from the queues (empty queue: no / cancelled).
class RecordingDialogs : public DialogService {
public:
    struct Shown {
        std::string kind;  // "information", "warning", "error", "yes_no", "open", "save", "folder"
        QString title;
        QString text;      // message, or the dialog's filters joined by ";;"
        QString proposed;  // the name a save dialog proposes
    };

    std::vector<Shown> shown;
    std::deque<bool> yes_no_answers;
    std::deque<QStringList> open_answers;
    std::deque<QString> save_answers;
    std::deque<QString> folder_answers;

    void information(QWidget*, const QString& title, const QString& text) override;
    void warning(QWidget*, const QString& title, const QString& text) override;
    void error(QWidget*, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget*, const QString& title, const QString& text) override;
    QStringList open_file_names(QWidget*, const QString& title, const QStringList& filters,
                                const QString& directory = {}) override;
    QString save_file_name(QWidget*, const QString& title, const QStringList& filters, const QString& initial_name = {},
                           const QString& default_suffix = {}) override;
    QString existing_directory(QWidget*, const QString& title, const QString& directory = {}) override;

    // The shown entries of one kind.
    std::vector<Shown> of_kind(const std::string& kind) const;
};

}  // namespace zorvik::testing
