// Texts of the import history database.

#include "core/texts/texts.hpp"

namespace zorvik {

// Gives the same eight keys to German, English and Spanish, so a new key belongs in all three
// blocks. Only four of them take a value: {error} in err_history_unwritable and err_history_db,
// {import_id} and {dataset} in the two "not found" texts.
void add_texts_repository(Translations& table) {
    // err_history_busy and status_history_waiting both speak of another program holding the
    // history, but they are not interchangeable: the first ends the attempt and asks the user to
    // try again, the second says that the wait is still going on.
    apply_texts(table, "de", {
        {"err_history_busy", R"(Die Import-Historie ist gerade von einem anderen Programm belegt; bitte gleich noch einmal versuchen.)"},
        {"err_history_damaged", R"(Die Datei der Import-Historie ist beschädigt oder keine Datenbank.)"},
        {"err_history_full", R"(Die Import-Historie kann nicht gespeichert werden: der Datenträger ist voll.)"},
        {"err_history_unwritable", R"(Die Datei der Import-Historie kann nicht geöffnet oder geschrieben werden ({error}).)"},
        {"err_history_db", R"(Fehler der Import-Historie: {error})"},
        {"status_history_waiting", R"(Ein anderes Programm speichert gerade in die Import-Historie; es wird darauf gewartet...)"},
        {"err_import_id_missing", R"(Import-ID nicht gefunden: {import_id})"},
        {"err_import_table_missing", R"(Import-Tabelle nicht gefunden: {dataset})"},
    });
    // Busy, damaged, full and unwritable each have a sentence of their own because the user can
    // act on them; err_history_db is the general wording that just passes {error} on.
    apply_texts(table, "en", {
        {"err_history_busy", R"(The import history is in use by another program right now; please try again in a moment.)"},
        {"err_history_damaged", R"(The import history file is damaged or not a database.)"},
        {"err_history_full", R"(The import history cannot be stored: the disk is full.)"},
        {"err_history_unwritable", R"(The import history file cannot be opened or written ({error}).)"},
        {"err_history_db", R"(Import history error: {error})"},
        {"status_history_waiting", R"(Another program is storing into the import history; waiting for it...)"},
        {"err_import_id_missing", R"(Import ID not found: {import_id})"},
        {"err_import_table_missing", R"(Import table not found: {dataset})"},
    });
    // The placeholder names stay in English here as well, since they are matched by name and not
    // shown to the user.
    apply_texts(table, "es", {
        {"err_history_busy", R"(Otro programa está usando el historial de importaciones; inténtelo de nuevo en un momento.)"},
        {"err_history_damaged", R"(El archivo del historial de importaciones está dañado o no es una base de datos.)"},
        {"err_history_full", R"(No se puede guardar el historial de importaciones: el disco está lleno.)"},
        {"err_history_unwritable", R"(No se puede abrir ni escribir el archivo del historial de importaciones ({error}).)"},
        {"err_history_db", R"(Error del historial de importaciones: {error})"},
        {"status_history_waiting", R"(Otro programa está guardando en el historial de importaciones; esperando a que termine...)"},
        {"err_import_id_missing", R"(ID de importación no encontrado: {import_id})"},
        {"err_import_table_missing", R"(Tabla de importación no encontrada: {dataset})"},
    });
}

}  // namespace zorvik
