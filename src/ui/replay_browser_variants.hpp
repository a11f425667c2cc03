#pragma once
// The camera view with a browser page of the replay: the interactive 3D page, and the globe trial
// view whose control exports the Unity test package (its globe page has no control). And the
// window classes that name them.

#include <QPointer>

#include "ui/replay_variants_3d.hpp"

class QLabel;
class QPushButton;

namespace zorvik {

class BrowserPageReplayView : public Camera3DReplayView {
public:
    using Camera3DReplayView::Camera3DReplayView;

    ReplayViewKind kind() const override { return ReplayViewKind::browser_page; }
    void build() override;
    void finish_language_pass() override;
    // Writes the interactive 3D page of the replay into the data folder and opens it.
    virtual void open_interactive_page();

private:
    QPointer<QPushButton> open_page_button_;
    QPointer<QLabel> open_page_note_;
};

class GlobePageReplayView : public Camera3DReplayView {
public:
    using Camera3DReplayView::Camera3DReplayView;

    ReplayViewKind kind() const override { return ReplayViewKind::globe_page; }
    void build() override;
    void finish_language_pass() override;
    // Writes the globe page of the replay into the data folder and opens it.
    virtual void open_globe_page();

private:
    QPointer<QLabel> export_unity_note_;
};

class CSVZorvikReplayPlotlyApp : public CSVZorvikReplayCamera3DApp {
public:
    using CSVZorvikReplayCamera3DApp::CSVZorvikReplayCamera3DApp;
    ReplayViewKind _replay_view_kind() const override { return ReplayViewKind::browser_page; }
};

class CSVZorvikCesiumTrialApp : public CSVZorvikReplayCamera3DApp {
public:
    using CSVZorvikReplayCamera3DApp::CSVZorvikReplayCamera3DApp;
    ReplayViewKind _replay_view_kind() const override { return ReplayViewKind::globe_page; }
};

}  // namespace zorvik
