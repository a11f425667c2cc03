// Texts of the browser replay pages (the interactive 3D page and the globe page) and of the
// controls that open them. The pages themselves are German in every language.

#include "core/texts/texts.hpp"

namespace zorvik {

// Fills the same eleven keys for German, English and Spanish. The three calls write to different
// languages, so their order among themselves has no effect. A key added to one block needs its
// counterpart in the other two to keep the sets equal.
void add_texts_browser(Translations& table) {
    // Each viewer has a label under its base key and four companions: _note for the hint, _error
    // for a failed creation, _missing for a dataset that lacks the needed data, and _done for
    // success. The Unity export has only its note in this block. In a raw string a closing
    // parenthesis followed by a quote ends the text, so that pair cannot occur inside one.
    apply_texts(table, "de", {
        {"replay_open_3d_viewer", R"(Interaktiven 3D-Viewer öffnen)"},
        {"replay_open_3d_viewer_note", R"(Bessere 3D-Bedienung im Browser)"},
        {"replay_open_3d_viewer_error", R"(Der interaktive 3D-Viewer konnte nicht erzeugt werden)"},
        {"replay_open_3d_viewer_missing", R"(Für diesen Datensatz ist kein 3D-Replay verfügbar.)"},
        {"replay_open_3d_viewer_done", R"(Interaktiver 3D-Viewer geöffnet)"},
        {"replay_export_unity_note", R"(Export für Unity + Cesium for Unity)"},
        {"replay_open_cesium_viewer", R"(Cesium-Viewer öffnen)"},
        {"replay_open_cesium_viewer_note", R"(3D-Globus / Kartenbasis im Browser)"},
        {"replay_open_cesium_viewer_error", R"(Der Cesium-Viewer konnte nicht erzeugt werden)"},
        {"replay_open_cesium_viewer_missing", R"(Für den Cesium-Viewer werden gültige GPS-Daten benötigt.)"},
        {"replay_open_cesium_viewer_done", R"(Cesium-Viewer geöffnet)"},
    });
    // The two _missing texts name different conditions and cannot stand in for each other: the 3D
    // viewer needs a 3D replay of the dataset, the Cesium viewer needs valid GPS data.
    apply_texts(table, "en", {
        {"replay_open_3d_viewer", R"(Open interactive 3D viewer)"},
        {"replay_open_3d_viewer_note", R"(Better 3D controls in browser)"},
        {"replay_open_3d_viewer_error", R"(The interactive 3D viewer could not be created)"},
        {"replay_open_3d_viewer_missing", R"(No 3D replay is available for this dataset.)"},
        {"replay_open_3d_viewer_done", R"(Interactive 3D viewer opened)"},
        {"replay_export_unity_note", R"(Export for Unity + Cesium for Unity)"},
        {"replay_open_cesium_viewer", R"(Open Cesium viewer)"},
        {"replay_open_cesium_viewer_note", R"(3D globe / map-based browser view)"},
        {"replay_open_cesium_viewer_error", R"(The Cesium viewer could not be created)"},
        {"replay_open_cesium_viewer_missing", R"(Valid GPS data is required for the Cesium viewer.)"},
        {"replay_open_cesium_viewer_done", R"(Cesium viewer opened)"},
    });
    // As in the other languages, the _missing texts are full sentences with a full stop, while
    // labels, notes, _error and _done texts have none.
    apply_texts(table, "es", {
        {"replay_open_3d_viewer", R"(Abrir visor 3D interactivo)"},
        {"replay_open_3d_viewer_note", R"(Mejor control 3D en el navegador)"},
        {"replay_open_3d_viewer_error", R"(No se pudo crear el visor 3D interactivo)"},
        {"replay_open_3d_viewer_missing", R"(No hay un replay 3D disponible para este conjunto de datos.)"},
        {"replay_open_3d_viewer_done", R"(Visor 3D interactivo abierto)"},
        {"replay_export_unity_note", R"(Exportar para Unity + Cesium for Unity)"},
        {"replay_open_cesium_viewer", R"(Abrir visor Cesium)"},
        {"replay_open_cesium_viewer_note", R"(Globo 3D / mapa en el navegador)"},
        {"replay_open_cesium_viewer_error", R"(No se pudo crear el visor Cesium)"},
        {"replay_open_cesium_viewer_missing", R"(Se requieren datos GPS válidos para el visor Cesium.)"},
        {"replay_open_cesium_viewer_done", R"(Visor Cesium abierto)"},
    });
}

}  // namespace zorvik
