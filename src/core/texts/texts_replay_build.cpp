// Texts of the manual replay column mapping dialog.

#include "core/texts/texts.hpp"

namespace zorvik {

// Registers nine texts per language for German, English and Spanish, all without placeholders. The
// replay_mapping_ prefix is not confined to this function: add_texts_replay registers the role
// labels and replay_mapping_none under it, add_texts_replay_tab the button text. A new key with
// that prefix should be checked against all three.
void add_texts_replay_build(Translations& table) {
    // replay_mapping_cleared and replay_mapping_saved report opposite outcomes, a return to
    // automatic detection and an applied manual assignment, so they need texts that cannot be
    // confused.
    apply_texts(table, "de", {
        {"replay_mapping_title", R"(Replay-Zuordnung)"},
        {"replay_mapping_intro", R"(Automatische Erkennung beibehalten oder Spalten für das Replay manuell zuordnen.)"},
        {"replay_mapping_auto", R"(Automatisch)"},
        {"replay_mapping_reset", R"(Alles auf Automatisch)"},
        {"replay_mapping_cancel", R"(Abbrechen)"},
        {"replay_mapping_apply", R"(Übernehmen)"},
        {"replay_mapping_cleared", R"(Replay-Zuordnung auf automatisch zurückgesetzt)"},
        {"replay_mapping_saved", R"(Replay-Zuordnung übernommen)"},
        {"open_replay_view_no_file", R"(Bitte zuerst eine Datei importieren.)"},
    });
    apply_texts(table, "en", {
        {"replay_mapping_title", R"(Replay mapping)"},
        {"replay_mapping_intro", R"(Keep automatic detection or assign columns for the replay manually.)"},
        {"replay_mapping_auto", R"(Automatic)"},
        {"replay_mapping_reset", R"(Reset to automatic)"},
        {"replay_mapping_cancel", R"(Cancel)"},
        {"replay_mapping_apply", R"(Apply)"},
        {"replay_mapping_cleared", R"(Replay mapping reset to automatic)"},
        {"replay_mapping_saved", R"(Replay mapping applied)"},
        {"open_replay_view_no_file", R"(Please import a file first.)"},
    });
    // The Spanish sentences address the user formally ("Mantenga", "asigne", "importe"); new
    // entries should keep that form.
    apply_texts(table, "es", {
        {"replay_mapping_title", R"(Asignación de replay)"},
        {"replay_mapping_intro", R"(Mantenga la detección automática o asigne manualmente las columnas para el replay.)"},
        {"replay_mapping_auto", R"(Automático)"},
        {"replay_mapping_reset", R"(Restablecer a automático)"},
        {"replay_mapping_cancel", R"(Cancelar)"},
        {"replay_mapping_apply", R"(Aplicar)"},
        {"replay_mapping_cleared", R"(Asignación de replay restablecida a automático)"},
        {"replay_mapping_saved", R"(Asignación de replay aplicada)"},
        {"open_replay_view_no_file", R"(Primero importe un archivo.)"},
    });
}

}  // namespace zorvik
