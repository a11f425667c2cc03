#pragma once
// The window classes that the editions launch.

#include "ui/main_window.hpp"

namespace zorvik {

// The class every edition names. It will gain the 2D replay map between itself and the main
// window; until then it is the main window as it stands.
class CSVZorvikReplay2DOnlyApp : public CSVZorvikApp {
public:
    using CSVZorvikApp::CSVZorvikApp;
};

}  // namespace zorvik
