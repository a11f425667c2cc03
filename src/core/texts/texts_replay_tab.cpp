// Texts of the replay tab and its playback.

#include "core/texts/texts.hpp"

namespace zorvik {

// Registers eleven texts per language for German, English and Spanish. Only replay_ready has
// placeholders, {points} and {source}, and both names have to survive translation unchanged.
void add_texts_replay_tab(Translations& table) {
    // replay_stop reads "Zurücksetzen", a reset and not a mere halt, and the other languages
    // follow it. replay_speed is "Tempo:", which keeps it apart from "Geschwindigkeit", the word
    // used for the speed value on the map.
    apply_texts(table, "de", {
        {"replay_play", R"(Start)"},
        {"replay_pause", R"(Pause)"},
        {"replay_stop", R"(Zurücksetzen)"},
        {"replay_speed", R"(Tempo:)"},
        {"replay_trail", R"(Flugspur bis Modell)"},
        {"replay_open_player", R"(Im 3D-Player öffnen)"},
        {"replay_mapping_button", R"(Replay-Zuordnung)"},
        {"replay_progress", R"(Position:)"},
        {"replay_source_gps", R"(GPS-Track)"},
        {"replay_source_integrated", R"(aus Kurs + Geschwindigkeit berechnet)"},
        {"replay_ready", R"(Replay bereit: {points} Punkte | Quelle: {source})"},
    });
    // The two replay_source_ texts are fragments without a full stop, the GPS one a noun phrase
    // and the integrated one a participle phrase, so they can follow a label such as "Source:".
    apply_texts(table, "en", {
        {"replay_play", R"(Play)"},
        {"replay_pause", R"(Pause)"},
        {"replay_stop", R"(Reset)"},
        {"replay_speed", R"(Speed:)"},
        {"replay_trail", R"(Trail to model)"},
        {"replay_open_player", R"(Open in 3D player)"},
        {"replay_mapping_button", R"(Replay mapping)"},
        {"replay_progress", R"(Position:)"},
        {"replay_source_gps", R"(GPS track)"},
        {"replay_source_integrated", R"(calculated from heading + speed)"},
        {"replay_ready", R"(Replay ready: {points} points | Source: {source})"},
    });
    apply_texts(table, "es", {
        {"replay_play", R"(Iniciar)"},
        {"replay_pause", R"(Pausa)"},
        {"replay_stop", R"(Restablecer)"},
        {"replay_speed", R"(Velocidad:)"},
        {"replay_trail", R"(Trayectoria hasta el modelo)"},
        {"replay_open_player", R"(Abrir en el reproductor 3D)"},
        {"replay_mapping_button", R"(Asignación de replay)"},
        {"replay_progress", R"(Posición:)"},
        {"replay_source_gps", R"(Trayectoria GPS)"},
        {"replay_source_integrated", R"(calculada a partir de rumbo + velocidad)"},
        {"replay_ready", R"(Reproducción lista: {points} puntos | Fuente: {source})"},
    });
}

}  // namespace zorvik
