/*
 * Lets a test drive a real window without a user, a network or blocking dialogs. Everything rests
 * on test_app(), because Qt widgets and event loops need an application object first; wait_ms()
 * then lets queued work run on it. The dialog double logs every question in `shown` and takes its
 * reply from the front of a queue the test fills beforehand, so replies must be queued in the
 * order the window asks. The map source replaces the network with a client whose stoppable
 * requests end only through their stop token.
 */
#include "support/qt_test_support.hpp"

#include "ui/control_panel.hpp"
#include "ui/main_window.hpp"

#include "core/http.hpp"
#include "replay/map_tiles.hpp"

#include <clocale>
#include <condition_variable>
#include <mutex>

#include <QEventLoop>
#include <QTimer>

namespace zorvik::testing {

QApplication& test_app() {
    // QApplication keeps referring to argc and argv for its whole life, so these are static rather
    // than locals.
    static int argc = 1;
    static char name[] = "zorvik_ui_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* created = new QApplication(argc, argv);
        // On Unix the QApplication constructor adopts the user's locale, which may write a decimal
        // comma, so the C number format has to be set after it, not before.
        std::setlocale(LC_NUMERIC, "C");
        return created;
    }();
    return *app;
}

void wait_ms(int ms) {
    test_app();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void select_y_entries(CSVZorvikApp& window, const std::vector<std::string>& names) {
    window.control_panel()->select_y_columns(names);
}

Table gps_climb_table(std::size_t rows) {
    std::vector<double> t, lat, lon, speed, alt;
    // Row 10 gives time 10, latitude 48.001, longitude 11.001 and altitude 110; zero rows give the
    // five columns without values.
    for (std::size_t i = 0; i < rows; ++i) {
        const double k = static_cast<double>(i);
        t.push_back(k);
        lat.push_back(48.0 + 1e-4 * k);
        lon.push_back(11.0 + 1e-4 * k);
        speed.push_back(40.0);
        alt.push_back(100.0 + k);
    }
    Table df;
    df.append("Time_s", Column::floats(t));
    df.append("Latitude", Column::floats(lat));
    df.append("Longitude", Column::floats(lon));
    df.append("Speed", Column::floats(speed));
    df.append("Altitude", Column::floats(alt));
    return df;
}

LaunchContext temp_launch_context(const TempDir& dir) { return LaunchContext{AppPaths{dir.path()}, dir.path()}; }

namespace {

class SilentHttpClient final : public HttpClient {
public:
    HttpResult get(const std::string&, std::string_view, std::chrono::milliseconds) override {
        HttpResult result;
        result.error = "no answer";
        return result;
    }
    HttpResult get_or_stop(const std::string& url, std::string_view user_agent, std::chrono::milliseconds timeout,
                           std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        // The predicate is always false and nothing notifies wake_, so only a stop request ends
        // the wait; with a token that cannot be stopped it would block for good. The lock is
        // released while waiting, so several requests can wait at once.
        wake_.wait(lock, stop, [] { return false; });
        return get(url, user_agent, timeout);
    }

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
};

}  // namespace

std::shared_ptr<OsmTileCache> silent_tile_source(const TempDir& dir) {
    MapTileEndpoint endpoint;
    endpoint.base_url = "http://127.0.0.1:9";  // never asked
    return std::make_shared<OsmTileCache>(std::make_shared<SilentHttpClient>(), endpoint,
                                          map_tile_cache_dir(dir.path()));
}

void RecordingDialogs::information(QWidget*, const QString& title, const QString& text) {
    shown.push_back({"information", title, text, {}});
}

void RecordingDialogs::warning(QWidget*, const QString& title, const QString& text) {
    shown.push_back({"warning", title, text, {}});
}

void RecordingDialogs::error(QWidget*, const QString& title, const QString& text) {
    shown.push_back({"error", title, text, {}});
}

bool RecordingDialogs::ask_yes_no(QWidget*, const QString& title, const QString& text) {
    shown.push_back({"yes_no", title, text, {}});
    // The question is logged even when no answer is queued. front() on an empty deque is
    // undefined, so this check has to come first.
    if (yes_no_answers.empty()) return false;
    const bool answer = yes_no_answers.front();
    yes_no_answers.pop_front();
    return answer;
}

QStringList RecordingDialogs::open_file_names(QWidget*, const QString& title, const QStringList& filters,
                                              const QString&) {
    shown.push_back({"open", title, filters.join(";;"), {}});
    if (open_answers.empty()) return {};
    QStringList answer = open_answers.front();
    open_answers.pop_front();
    return answer;
}

QString RecordingDialogs::save_file_name(QWidget*, const QString& title, const QStringList& filters,
                                         const QString& initial_name, const QString&) {
    shown.push_back({"save", title, filters.join(";;"), initial_name});
    if (save_answers.empty()) return {};
    QString answer = save_answers.front();
    save_answers.pop_front();
    return answer;
}

QString RecordingDialogs::existing_directory(QWidget*, const QString& title, const QString&) {
    shown.push_back({"folder", title, QString(), {}});
    if (folder_answers.empty()) return {};
    QString answer = folder_answers.front();
    folder_answers.pop_front();
    return answer;
}

std::vector<RecordingDialogs::Shown> RecordingDialogs::of_kind(const std::string& kind) const {
    std::vector<Shown> out;
    // Entries are copied in the order they were shown, so a result kept by a test does not grow
    // with later dialogs.
    for (const auto& entry : shown)
        if (entry.kind == kind) out.push_back(entry);
    return out;
}

}  // namespace zorvik::testing
