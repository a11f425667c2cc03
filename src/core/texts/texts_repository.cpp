// Texts of the import history database.

#include "core/texts/texts.hpp"

namespace zorvik {

// Registers two error texts per language for German, English and Spanish. One names the import by
// {import_id}, the other the table by {dataset}; the placeholders differ, so the texts cannot be
// swapped.
void add_texts_repository(Translations& table) {
    apply_texts(table, "de", {
        {"err_import_id_missing", R"(Import-ID nicht gefunden: {import_id})"},
        {"err_import_table_missing", R"(Import-Tabelle nicht gefunden: {dataset})"},
    });
    apply_texts(table, "en", {
        {"err_import_id_missing", R"(Import ID not found: {import_id})"},
        {"err_import_table_missing", R"(Import table not found: {dataset})"},
    });
    apply_texts(table, "es", {
        {"err_import_id_missing", R"(ID de importación no encontrado: {import_id})"},
        {"err_import_table_missing", R"(Tabla de importación no encontrada: {dataset})"},
    });
}

}  // namespace zorvik
