// Texts of the replay analysis: the failure record, the diagnostics text and the role labels of
// the manual column mapping description.

#include "core/texts/texts.hpp"

namespace zorvik {

// Registers twenty-two texts per language under the same keys for German, English and Spanish,
// none with a placeholder. Two groups name the same quantities: the replay_diag_ keys label the
// replay check, the replay_mapping_ keys the manual assignment. They are separate entries because
// their wording differs in places, so a change to one group does not reach the other.
void add_texts_replay(Translations& table) {
    // German shows why the groups cannot share one entry: the check says "Latitude" and
    // "Longitude", the mapping "Breitengrad" and "Längengrad". Time axis, speed, altitude and
    // course are worded alike in both.
    apply_texts(table, "de", {
        {"replay_unavailable", R"(Für diesen Datensatz ist kein Flug-Replay verfügbar.)"},
        {"replay_missing", R"(Benötigt werden GPS-Positionen oder ersatzweise Kurs + Geschwindigkeit sowie eine nutzbare Zeitachse.)"},
        {"replay_diag_reason", R"(Replay-Prüfung:)"},
        {"replay_diag_manual_mapping", R"(Manuelle Zuordnung)"},
        {"replay_diag_time", R"(Zeitachse)"},
        {"replay_diag_gps_pair", R"(GPS-Paar)"},
        {"replay_diag_latitude", R"(Latitude)"},
        {"replay_diag_longitude", R"(Longitude)"},
        {"replay_diag_speed", R"(Geschwindigkeit)"},
        {"replay_diag_course", R"(Kurs / Heading)"},
        {"replay_diag_altitude", R"(Höhe)"},
        {"replay_diag_found", R"(gefunden)"},
        {"replay_diag_missing", R"(nicht gefunden)"},
        {"replay_diag_candidates", R"(Kandidaten)"},
        {"replay_diag_none", R"(keine)"},
        {"replay_mapping_time", R"(Zeitachse)"},
        {"replay_mapping_latitude", R"(Breitengrad)"},
        {"replay_mapping_longitude", R"(Längengrad)"},
        {"replay_mapping_altitude", R"(Höhe)"},
        {"replay_mapping_speed", R"(Geschwindigkeit)"},
        {"replay_mapping_course", R"(Kurs / Heading)"},
        {"replay_mapping_none", R"(Nicht verwenden)"},
    });
    // In English the six quantities read the same in both groups, so a lookup under the wrong
    // prefix does not show here; it takes German or Spanish to notice it.
    apply_texts(table, "en", {
        {"replay_unavailable", R"(No flight replay is available for this dataset.)"},
        {"replay_missing", R"(GPS positions or alternatively heading + speed as well as a usable time axis are required.)"},
        {"replay_diag_reason", R"(Replay check:)"},
        {"replay_diag_manual_mapping", R"(Manual mapping)"},
        {"replay_diag_time", R"(Time axis)"},
        {"replay_diag_gps_pair", R"(GPS pair)"},
        {"replay_diag_latitude", R"(Latitude)"},
        {"replay_diag_longitude", R"(Longitude)"},
        {"replay_diag_speed", R"(Speed)"},
        {"replay_diag_course", R"(Course / heading)"},
        {"replay_diag_altitude", R"(Altitude)"},
        {"replay_diag_found", R"(found)"},
        {"replay_diag_missing", R"(not found)"},
        {"replay_diag_candidates", R"(Candidates)"},
        {"replay_diag_none", R"(none)"},
        {"replay_mapping_time", R"(Time axis)"},
        {"replay_mapping_latitude", R"(Latitude)"},
        {"replay_mapping_longitude", R"(Longitude)"},
        {"replay_mapping_altitude", R"(Altitude)"},
        {"replay_mapping_speed", R"(Speed)"},
        {"replay_mapping_course", R"(Course / heading)"},
        {"replay_mapping_none", R"(Do not use)"},
    });
    // Spanish differs between the groups for the time axis ("Eje temporal" and "Eje de tiempo")
    // and for the course ("Rumbo / heading" and "Curso / rumbo"). The two endings in "none" also
    // mean different things: replay_diag_none says that there are none, replay_mapping_none is the
    // choice not to use a column. Each language words them differently, so they cannot stand in
    // for each other.
    apply_texts(table, "es", {
        {"replay_unavailable", R"(No hay reproducción de vuelo disponible para este conjunto de datos.)"},
        {"replay_missing", R"(Se requieren posiciones GPS o, alternativamente, rumbo + velocidad, así como un eje de tiempo utilizable.)"},
        {"replay_diag_reason", R"(Comprobación de replay:)"},
        {"replay_diag_manual_mapping", R"(Asignación manual)"},
        {"replay_diag_time", R"(Eje temporal)"},
        {"replay_diag_gps_pair", R"(Par GPS)"},
        {"replay_diag_latitude", R"(Latitud)"},
        {"replay_diag_longitude", R"(Longitud)"},
        {"replay_diag_speed", R"(Velocidad)"},
        {"replay_diag_course", R"(Rumbo / heading)"},
        {"replay_diag_altitude", R"(Altura)"},
        {"replay_diag_found", R"(encontrado)"},
        {"replay_diag_missing", R"(no encontrado)"},
        {"replay_diag_candidates", R"(Candidatos)"},
        {"replay_diag_none", R"(ninguno)"},
        {"replay_mapping_time", R"(Eje de tiempo)"},
        {"replay_mapping_latitude", R"(Latitud)"},
        {"replay_mapping_longitude", R"(Longitud)"},
        {"replay_mapping_altitude", R"(Altura)"},
        {"replay_mapping_speed", R"(Velocidad)"},
        {"replay_mapping_course", R"(Curso / rumbo)"},
        {"replay_mapping_none", R"(No usar)"},
    });
}

}  // namespace zorvik
