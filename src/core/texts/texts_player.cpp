// Texts of the hand-over to the external 3D replay player.

#include "core/texts/texts.hpp"

namespace zorvik {

// Registers five messages per language for German, English and Spanish, from preparing the data to
// a started player or a failure. {path} and {error} are placeholders and must keep their names in
// each translation.
void add_texts_player(Translations& table) {
    // replay_player_missing_exe is an ordinary string literal because its \n has to become a line
    // break; in a raw literal it would stay a backslash and an "n".
    apply_texts(table, "de", {
        {"replay_player_preparing", R"(Replay-Daten werden für den lokalen Player vorbereitet ...)"},
        {"replay_player_no_data", R"(Für diese Datei konnten keine Replay-Daten erzeugt werden.)"},
        {"replay_player_missing_exe", "Der Replay-Player wurde nicht gefunden. Erwartet wird:\n{path}"},
        {"replay_player_start_failed", R"(Der Replay-Player konnte nicht gestartet werden: {error})"},
        {"replay_player_started", R"(Replay-Player gestartet)"},
    });
    apply_texts(table, "en", {
        {"replay_player_preparing", R"(Preparing replay data for the local player ...)"},
        {"replay_player_no_data", R"(No replay data could be created for this file.)"},
        {"replay_player_missing_exe", "Replay player not found. Expected path:\n{path}"},
        {"replay_player_start_failed", R"(Replay player could not be started: {error})"},
        {"replay_player_started", R"(Replay player started)"},
    });
    // The path stands on a line of its own in each language, so a long one does not break up the
    // sentence.
    apply_texts(table, "es", {
        {"replay_player_preparing", R"(Preparando datos de replay para el reproductor local ...)"},
        {"replay_player_no_data", R"(No se pudieron crear datos de replay para este archivo.)"},
        {"replay_player_missing_exe", "No se encontró el reproductor de replay. Ruta esperada:\n{path}"},
        {"replay_player_start_failed", R"(No se pudo iniciar el reproductor de replay: {error})"},
        {"replay_player_started", R"(Reproductor de replay iniciado)"},
    });
}

}  // namespace zorvik
