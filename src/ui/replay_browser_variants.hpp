#pragma once
// The camera window with a browser page of the replay: the interactive 3D page, and the globe
// trial window whose control exports the Unity test package (its globe page has no control).

#include <QPointer>

#include "ui/replay_variants_3d.hpp"

class QLabel;
class QPushButton;

namespace zorvik {

class CSVZorvikReplayPlotlyApp : public CSVZorvikReplayCamera3DApp {
public:
    using CSVZorvikReplayCamera3DApp::CSVZorvikReplayCamera3DApp;

    void _build_replay_tab() override;
    void _apply_language() override;
    // Writes the interactive 3D page of the replay into the data folder and opens it.
    virtual void _open_plotly_replay_view();

    QPointer<QPushButton> replay_open_3d_viewer_button;
    QPointer<QLabel> replay_open_3d_viewer_note;
};

class CSVZorvikCesiumTrialApp : public CSVZorvikReplayCamera3DApp {
public:
    using CSVZorvikReplayCamera3DApp::CSVZorvikReplayCamera3DApp;

    void _build_replay_tab() override;
    void _apply_language() override;
    // Writes the globe page of the replay into the data folder and opens it.
    virtual void _open_cesium_replay_view();

    QPointer<QLabel> replay_export_unity_note;
};

}  // namespace zorvik
