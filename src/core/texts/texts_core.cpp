// Texts shared by the whole program.

#include "core/texts/texts.hpp"

namespace zorvik {

// Keys and texts are views of string literals, which live as long as the program, so the views
// themselves never dangle.
void add_texts_core(Translations& table) {
    // The err_reason_ texts start in lower case and have no full stop, which lets them follow the
    // colon in err_start_data_folder: "... kann nicht benutzt werden: keine Berechtigung".
    apply_texts(table, "de", {
        {"error", R"(Fehler)"},
        {"notice", R"(Hinweis)"},
        {"err_start_data_folder", R"(Der Datenordner {path} kann nicht benutzt werden: {error})"},
        {"err_reason_read_only", R"(das Dateisystem ist schreibgeschützt)"},
        {"err_reason_no_permission", R"(keine Berechtigung)"},
        {"err_reason_not_a_folder", R"(dort steht eine Datei, kein Ordner)"},
        {"err_reason_disk_full", R"(kein Platz mehr auf dem Datenträger)"},
        {"yes", R"(Ja)"},
        {"no", R"(Nein)"},
    });
    // {path} and {error} are placeholders, not words to translate; their spelling has to be the
    // same in every language.
    apply_texts(table, "en", {
        {"error", R"(Error)"},
        {"notice", R"(Notice)"},
        {"err_start_data_folder", R"(The data folder {path} cannot be used: {error})"},
        {"err_reason_read_only", R"(the file system is read-only)"},
        {"err_reason_no_permission", R"(permission denied)"},
        {"err_reason_not_a_folder", R"(a file stands where the folder belongs)"},
        {"err_reason_disk_full", R"(no space left on the device)"},
        {"yes", R"(Yes)"},
        {"no", R"(No)"},
    });
    // "Error" is the Spanish word as well, not an entry left in English.
    apply_texts(table, "es", {
        {"error", R"(Error)"},
        {"notice", R"(Aviso)"},
        {"err_start_data_folder", R"(No se puede usar la carpeta de datos {path}: {error})"},
        {"err_reason_read_only", R"(el sistema de archivos es de solo lectura)"},
        {"err_reason_no_permission", R"(permiso denegado)"},
        {"err_reason_not_a_folder", R"(hay un archivo donde debería estar la carpeta)"},
        {"err_reason_disk_full", R"(no queda espacio en el dispositivo)"},
        {"yes", R"(Sí)"},
        {"no", R"(No)"},
    });
}

}  // namespace zorvik
