// Texts of the Unity test package export.

#include "core/texts/texts.hpp"

namespace zorvik {

// Registers three texts per language for German, English and Spanish: nothing to export yet,
// exported, and failed. The success text carries {path} and the failure text {error}; a
// translation that drops either would hide where the package went or why it is absent.
void add_texts_unity(Translations& table) {
    apply_texts(table, "de", {
        {"replay_export_unity_no_data", R"(Für den Unity-Test ist noch kein Replay-Datensatz verfügbar.)"},
        {"replay_export_unity_done", R"(Unity-Testpaket exportiert: {path})"},
        {"replay_export_unity_failed", R"(Unity-Testpaket konnte nicht exportiert werden: {error})"},
    });
    apply_texts(table, "en", {
        {"replay_export_unity_no_data", R"(No replay dataset is available yet for the Unity test.)"},
        {"replay_export_unity_done", R"(Unity test package exported: {path})"},
        {"replay_export_unity_failed", R"(Unity test package could not be exported: {error})"},
    });
    // The first entry only wraps in the source; its literal is a single line, so the shown text
    // has no break.
    apply_texts(table, "es", {
        {"replay_export_unity_no_data",
         R"(Todavía no hay un conjunto de datos de reproducción disponible para la prueba en Unity.)"},
        {"replay_export_unity_done", R"(Paquete de prueba para Unity exportado: {path})"},
        {"replay_export_unity_failed", R"(No se pudo exportar el paquete de prueba para Unity: {error})"},
    });
}

}  // namespace zorvik
