// Texts of the import history tab.

#include "core/texts/texts.hpp"

namespace zorvik {

// Eighteen keys per language. Several come in pairs for one import and for many, and the two forms
// take different placeholders: status_import_deleted shows {dataset}, status_imports_deleted shows
// {count}. The keys differ by a single letter, so mixing them up would leave a placeholder without
// its value.
void add_texts_imports(Translations& table) {
    // The two confirmation questions are ordinary string literals, while the rest are raw: their
    // \n must become real line breaks, and in a raw string the backslash and the letter would
    // appear on screen. The question for one import names its {file} and its table through
    // {dataset}; the one for several gives the {count} and puts the list of {files} after a blank
    // line.
    apply_texts(table, "de", {
        {"load_selected_import", R"(Ausgewählten Import laden)"},
        {"delete_selected_import", R"(Ausgewählten Import löschen)"},
        {"import_doubleclick_hint", R"(Doppelklick lädt einen Import erneut. Rechtsklick öffnet weitere Aktionen.)"},
        {"imports_frame", R"(Importe)"},
        {"import_time", R"(Importzeit)"},
        {"rows", R"(Zeilen)"},
        {"columns", R"(Spalten)"},
        {"sqlite_table", R"(SQLite-Tabelle)"},
        {"msg_select_import", R"(Bitte zuerst einen Import in der Historie auswählen.)"},
        {"status_loading_import", R"(Lade Import {dataset}...)"},
        {"format_history", R"(Historie)"},
        {"status_import_failed", R"(Import konnte nicht geladen werden)"},
        {"confirm_delete_import_title", R"(Import löschen)"},
        {"status_imports_deleted", R"({count} Importe gelöscht)"},
        {"status_import_deleted", R"(Import gelöscht: {dataset})"},
        {"status_import_delete_failed", R"(Import konnte nicht gelöscht werden)"},
        {"confirm_delete_import", "Den ausgewählten Import wirklich aus der Historie löschen?\n\nDatei: {file}\nTabelle: {dataset}"},
        {"confirm_delete_imports_multi", "Die ausgewählten {count} Importe wirklich aus der Historie löschen?\n\n{files}"},
    });
    // Uses the same keys and placeholders as the German block, including the blank line between
    // question and details. Short keys such as rows and columns carry no prefix that ties them to
    // this tab, so check the other texts files before reusing them: a second definition in the
    // same language would change the wording here or there, depending on which runs later. Loading
    // and deleting each have their own failure text, and neither has a slot for the reason or the
    // name of the import.
    apply_texts(table, "en", {
        {"load_selected_import", R"(Load selected import)"},
        {"delete_selected_import", R"(Delete selected import)"},
        {"import_doubleclick_hint", R"(Double-click reloads an import. Right-click opens more actions.)"},
        {"imports_frame", R"(Imports)"},
        {"import_time", R"(Imported at)"},
        {"rows", R"(Rows)"},
        {"columns", R"(Columns)"},
        {"sqlite_table", R"(SQLite table)"},
        {"msg_select_import", R"(Please select an import from the history first.)"},
        {"status_loading_import", R"(Loading import {dataset}...)"},
        {"format_history", R"(History)"},
        {"status_import_failed", R"(Import could not be loaded)"},
        {"confirm_delete_import_title", R"(Delete import)"},
        {"status_imports_deleted", R"({count} imports deleted)"},
        {"status_import_deleted", R"(Import deleted: {dataset})"},
        {"status_import_delete_failed", R"(Import could not be deleted)"},
        {"confirm_delete_import", "Do you really want to remove the selected import from the history?\n\nFile: {file}\nTable: {dataset}"},
        {"confirm_delete_imports_multi", "Do you really want to remove the selected {count} imports from the history?\n\n{files}"},
    });
    // Spanish has no text of its own for the title, the one-entry question and two status texts:
    // the German ones show.
    apply_texts(table, "es", {
        {"load_selected_import", R"(Cargar importación seleccionada)"},
        {"delete_selected_import", R"(Eliminar importación seleccionada)"},
        {"import_doubleclick_hint", R"(Doble clic en una fila para cargar de nuevo la importación guardada.)"},
        {"imports_frame", R"(Importaciones)"},
        {"import_time", R"(Importado)"},
        {"rows", R"(Filas)"},
        {"columns", R"(Columnas)"},
        {"sqlite_table", R"(Tabla SQLite)"},
        {"msg_select_import", R"(Primero seleccione una importación del historial.)"},
        {"status_loading_import", R"(Cargando importación {dataset}...)"},
        {"format_history", R"(Historial)"},
        {"status_import_failed", R"(No se pudo cargar la importación)"},
        {"confirm_delete_import_title", R"(Import löschen)"},
        {"status_imports_deleted", R"(Se eliminaron {count} importaciones)"},
        {"status_import_deleted", R"(Import gelöscht: {dataset})"},
        {"status_import_delete_failed", R"(Import konnte nicht gelöscht werden)"},
        {"confirm_delete_import", "Den ausgewählten Import wirklich aus der Historie löschen?\n\nDatei: {file}\nTabelle: {dataset}"},
        {"confirm_delete_imports_multi", "¿Realmente desea eliminar del historial las {count} importaciones seleccionadas?\n\n{files}"},
    });
}

}  // namespace zorvik
