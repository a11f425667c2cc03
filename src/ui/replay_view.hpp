#pragma once
// What the replay tab shows: one display (2D map, 3D view, combined, browser page, globe page)
// behind one interface. The tab owns the replay, the playback clock and the shared widgets; a view
// lays out the page, draws the shown row and adds the controls only it has.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/i18n.hpp"
#include "ui/replay_state.hpp"

namespace zorvik {

class DialogService;
class OsmTileCache;
class ReplayTab;
class WindowSession;
struct ReplayServices;

// The displays a window class can show; `none` leaves the page empty.
enum class ReplayViewKind { none, map2d, base3d, combined3d, map_ground3d, camera3d, browser_page, globe_page };

class ReplayView {
public:
    explicit ReplayView(ReplayTab& tab);
    virtual ~ReplayView();

    ReplayView(const ReplayView&) = delete;
    ReplayView& operator=(const ReplayView&) = delete;

    virtual ReplayViewKind kind() const { return ReplayViewKind::none; }
    // Whether the header offers its flight-view button for this display.
    virtual bool has_flight_view() const { return true; }

    // Lays out the tab's page: controls, position row and the display.
    virtual void build() {}
    // The view's labels within the window's language pass, and its work after the pass.
    virtual void retranslate() {}
    virtual void finish_language_pass() {}
    // A new replay for the current dataset, shown at row 0 or, with `preserve_index`, at the row
    // shown before.
    virtual void refresh(bool preserve_index);
    virtual void render_frame() {}
    virtual void sync_slider() {}
    virtual void update_time_label() {}
    // After the tab stopped the playback.
    virtual void after_stop(bool /*update_status*/) {}
    // The header's flight-view button.
    virtual void open_view() {}

protected:
    ReplayTab& tab_;
    ReplayDatasetState& replay;
    PlaybackState& playback;
    ReplayTabWidgets& replay_ui;

    const WindowSession& session() const;
    ReplayServices& services() const;
    DialogService& dialogs() const;
    // The window the tab sits in (the parent of boxes and dialogs).
    QWidget* window() const;
    QString tr(std::string_view key, const TrValues& values = {}) const;
    // The replay metadata's text under `key` (a failure record's message or detail), else the
    // text of the fallback key.
    QString meta_text(const char* key, const char* fallback_key) const;
    void run_guarded(const std::function<void()>& work) const;
    std::function<void()> guarded(std::function<void()> work) const;
    void set_status(const QString& text) const;
    void set_status(std::function<QString()> text) const;
    void set_status_key(std::string_view key, TrValues values = {}) const;
    // The map's tiles: the test's, else the launcher's tile server with its cache in the data folder.
    std::shared_ptr<OsmTileCache> map_tiles() const;
    // A connection that lives as long as the tab.
    template <class Sender, class Signal, class Slot>
    void on(Sender* sender, Signal signal, Slot slot) const {
        QObject::connect(sender, signal, context(), std::move(slot));
    }
    template <class Sender, class Signal, class Slot>
    void on(const QPointer<Sender>& sender, Signal signal, Slot slot) const {
        on(sender.data(), signal, std::move(slot));
    }

private:
    QObject* context() const;
};

// The view of that kind over the tab.
std::unique_ptr<ReplayView> make_replay_view(ReplayViewKind kind, ReplayTab& tab);

}  // namespace zorvik
