// Texts of the HoTT log importers.

#include "core/texts/texts.hpp"

namespace zorvik {

// A single key for a log file in which no usable measurements were found. The text has no
// placeholder, so the message does not name the file.
void add_texts_hott(Translations& table) {
    apply_texts(table, "de", {
        {"err_log_no_data", R"(In der Log-Datei wurden keine nutzbaren Messdaten gefunden.)"},
    });
    apply_texts(table, "en", {
        {"err_log_no_data", R"(No usable measurement data was found in the log file.)"},
    });
    apply_texts(table, "es", {
        {"err_log_no_data", R"(No se encontraron datos de medición utilizables en el archivo de registro.)"},
    });
}

}  // namespace zorvik
