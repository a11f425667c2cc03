/*
 * Gives the replay views their shared base behaviour and builds the concrete view for a display
 * kind. A view owns none of the replay data: its references point into the tab, so both see the
 * same replay, playback state and widgets, and the tab must outlive the view. Texts, dialogs,
 * status messages and guarded calls are forwarded to the tab's session and host.
 */
#include "ui/replay_view.hpp"

#include <utility>

#include "core/http.hpp"
#include "profiles/launch_context.hpp"
#include "replay/map_tiles.hpp"
#include "ui/qt_text.hpp"
#include "ui/replay_browser_variants.hpp"
#include "ui/replay_tab.hpp"
#include "ui/replay_variants.hpp"
#include "ui/replay_variants_3d.hpp"
#include "ui/window_session.hpp"

namespace zorvik {

ReplayView::ReplayView(ReplayTab& tab)
    : tab_(tab), replay(tab.replay_), playback(tab.playback_), replay_ui(tab.ui_) {}

ReplayView::~ReplayView() = default;

void ReplayView::refresh(bool /*preserve_index*/) {
    // Playback stops before its replay is replaced. Index and play time then go back to zero
    // together, because the old position belongs to the old replay.
    tab_.stop(false);
    tab_.rebuild_replay();
    playback.replay_current_index = 0;
    playback.replay_play_time_s = 0.0;
}

const WindowSession& ReplayView::session() const { return tab_.session_; }

ReplayServices& ReplayView::services() const { return tab_.services_; }

DialogService& ReplayView::dialogs() const { return tab_.session_.dialogs(); }

QWidget* ReplayView::window() const { return tab_.window(); }

QObject* ReplayView::context() const { return &tab_; }

QString ReplayView::tr(std::string_view key, const TrValues& values) const { return tab_.session_.text(key, values); }

QString ReplayView::meta_text(const char* key, const char* fallback_key) const {
    const auto& meta = replay.replay_meta;
    // Metadata that is no object, a missing key and a value that is not a string all lead to the
    // translated fallback.
    if (meta.is_object()) {
        const auto it = meta.find(key);
        if (it != meta.end() && it->is_string()) return qs(it->get<std::string>());
    }
    return tr(fallback_key);
}

void ReplayView::run_guarded(const std::function<void()>& work) const { tab_.host_.run_guarded(work); }

std::function<void()> ReplayView::guarded(std::function<void()> work) const {
    // The callable holds a plain pointer to this view, so it must not run after the view is gone.
    return [this, work = std::move(work)] { run_guarded(work); };
}

void ReplayView::set_status(const QString& text) const { tab_.host_.set_status(text); }

void ReplayView::set_status(std::function<QString()> text) const { tab_.host_.set_status(std::move(text)); }

void ReplayView::set_status_key(std::string_view key, TrValues values) const {
    tab_.host_.set_status_key(key, std::move(values));
}

std::shared_ptr<OsmTileCache> ReplayView::map_tiles() const {
    ReplayServices& s = services();
    // Created on first need and stored in the services, so later calls share one cache; a cache
    // already set there is kept.
    if (!s.map_tiles)
        s.map_tiles = std::make_shared<OsmTileCache>(std::make_shared<CurlHttpClient>(), s.launch.map_tile_endpoint,
                                                     map_tile_cache_dir(s.launch.paths.app_dir));
    return s.map_tiles;
}

std::unique_ptr<ReplayView> make_replay_view(ReplayViewKind kind, ReplayTab& tab) {
    switch (kind) {
        case ReplayViewKind::none: break;
        case ReplayViewKind::map2d: return std::make_unique<Map2DReplayView>(tab);
        case ReplayViewKind::base3d: return std::make_unique<Flight3DReplayView>(tab);
        case ReplayViewKind::combined3d: return std::make_unique<CombinedReplayView>(tab);
        case ReplayViewKind::map_ground3d: return std::make_unique<MapGround3DReplayView>(tab);
        case ReplayViewKind::camera3d: return std::make_unique<Camera3DReplayView>(tab);
        case ReplayViewKind::browser_page: return std::make_unique<BrowserPageReplayView>(tab);
        case ReplayViewKind::globe_page: return std::make_unique<GlobePageReplayView>(tab);
    }
    return std::make_unique<ReplayView>(tab);
}

}  // namespace zorvik
