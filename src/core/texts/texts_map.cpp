// Texts of the replay map: its frame, zoom choice, notices, value box and attribution.

#include "core/texts/texts.hpp"

namespace zorvik {

// Registers fifteen map texts per language under identical keys, one apply_texts call each for
// German, English and Spanish. None of them has a placeholder, so the texts can be shown as they
// stand. The three notices cover different situations: no map view for the dataset, no GPS
// coordinates, and a map background that failed to load. Merging them would lose that distinction.
void add_texts_map(Translations& table) {
    // replay_map_attribution credits the OpenStreetMap contributors, which the use of their map
    // data calls for, so a rewording has to keep the credit in each language.
    apply_texts(table, "de", {
        {"replay_map_title", R"(2D-Kartenansicht (OSM))"},
        {"replay_map_zoom", R"(Kartenzoom:)"},
        {"replay_map_zoom_auto", R"(Auto)"},
        {"replay_map_refresh", R"(Karte aktualisieren)"},
        {"replay_map_unavailable", R"(Für diesen Datensatz ist keine Kartenansicht verfügbar.)"},
        {"replay_map_requires_gps", R"(Die Kartenansicht benötigt GPS-Koordinaten.)"},
        {"replay_map_attribution", R"(Kartendaten © OpenStreetMap-Mitwirkende)"},
        {"replay_map_fetch_error", R"(Kartenhintergrund konnte nicht geladen werden)"},
        {"replay_status_time", R"(Zeit)"},
        {"replay_status_speed", R"(Geschwindigkeit)"},
        {"replay_status_altitude", R"(Höhe)"},
        {"replay_status_course", R"(Richtung)"},
        {"replay_status_gps", R"(GPS)"},
        {"replay_metric_na", R"(-)"},
        {"tab_replay_map", R"(Karte)"},
    });
    // The status labels carry no colon, unlike "Map zoom:", so a colon in the value box cannot
    // come from these texts.
    apply_texts(table, "en", {
        {"replay_map_title", R"(2D map view (OSM))"},
        {"replay_map_zoom", R"(Map zoom:)"},
        {"replay_map_zoom_auto", R"(Auto)"},
        {"replay_map_refresh", R"(Refresh map)"},
        {"replay_map_unavailable", R"(No map view is available for this dataset.)"},
        {"replay_map_requires_gps", R"(The map view requires GPS coordinates.)"},
        {"replay_map_attribution", R"(Map data © OpenStreetMap contributors)"},
        {"replay_map_fetch_error", R"(Map background could not be loaded)"},
        {"replay_status_time", R"(Time)"},
        {"replay_status_speed", R"(Speed)"},
        {"replay_status_altitude", R"(Altitude)"},
        {"replay_status_course", R"(Heading)"},
        {"replay_status_gps", R"(GPS)"},
        {"replay_metric_na", R"(-)"},
        {"tab_replay_map", R"(Map)"},
    });
    // "Auto", "GPS" and the "-" of replay_metric_na are the same in all three languages. The
    // entries are still repeated, so that each language block has the full set of keys.
    apply_texts(table, "es", {
        {"replay_map_title", R"(Vista de mapa 2D (OSM))"},
        {"replay_map_zoom", R"(Zoom del mapa:)"},
        {"replay_map_zoom_auto", R"(Auto)"},
        {"replay_map_refresh", R"(Actualizar mapa)"},
        {"replay_map_unavailable", R"(No hay una vista de mapa disponible para este conjunto de datos.)"},
        {"replay_map_requires_gps", R"(La vista de mapa requiere coordenadas GPS.)"},
        {"replay_map_attribution", R"(Datos del mapa © colaboradores de OpenStreetMap)"},
        {"replay_map_fetch_error", R"(No se pudo cargar el fondo del mapa)"},
        {"replay_status_time", R"(Tiempo)"},
        {"replay_status_speed", R"(Velocidad)"},
        {"replay_status_altitude", R"(Altura)"},
        {"replay_status_course", R"(Rumbo)"},
        {"replay_status_gps", R"(GPS)"},
        {"replay_metric_na", R"(-)"},
        {"tab_replay_map", R"(Mapa)"},
    });
}

}  // namespace zorvik
