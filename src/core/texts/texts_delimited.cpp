// Texts of the delimited-text loader and the importers built on it.

#include "core/texts/texts.hpp"

namespace zorvik {

// Five keys, each present in all three languages. Previewing and reading have separate failure
// texts, so the message tells at which of the two steps a CSV failed.
void add_texts_delimited(Translations& table) {
    // {error} takes the reason for a failed read and {value} the rejected start row. The header
    // row text has no placeholder and so does not name the row.
    apply_texts(table, "de", {
        {"err_csv_preview_read", R"(CSV-Vorschau konnte nicht gelesen werden: {error})"},
        {"err_csv_read", R"(CSV konnte nicht gelesen werden: {error})"},
        {"err_file_no_usable_data", R"(Die Datei enthält keine verwertbaren Daten.)"},
        {"err_header_row_out_of_range", R"(Die gewählte Kopfzeile liegt außerhalb der Datei.)"},
        {"err_data_start_row_invalid", R"(Die Startzeile der Daten muss eine ganze Zahl sein: {value})"},
    });
    apply_texts(table, "en", {
        {"err_csv_preview_read", R"(CSV preview could not be read: {error})"},
        {"err_csv_read", R"(CSV could not be read: {error})"},
        {"err_file_no_usable_data", R"(The file does not contain any usable data.)"},
        {"err_header_row_out_of_range", R"(The selected header row is outside the file.)"},
        {"err_data_start_row_invalid", R"(The data start row must be a whole number: {value})"},
    });
    // Placeholders keep their English names here too; a translated name would no longer match the
    // other languages.
    apply_texts(table, "es", {
        {"err_csv_preview_read", R"(No se pudo leer la vista previa CSV: {error})"},
        {"err_csv_read", R"(No se pudo leer el CSV: {error})"},
        {"err_file_no_usable_data", R"(El archivo no contiene datos utilizables.)"},
        {"err_header_row_out_of_range", R"(La fila de encabezado seleccionada está fuera del archivo.)"},
        {"err_data_start_row_invalid", R"(La fila de inicio de datos debe ser un número entero: {value})"},
    });
}

}  // namespace zorvik
