// Texts of the EdgeTX and Ethos importers.

#include "core/texts/texts.hpp"

namespace zorvik {

// One key in three languages. It is separate from err_log_not_supported, whose text speaks of
// PowerBox logs; here the user reads which EdgeTX and OpenTX files are accepted. The accepted
// formats are spelled out in each translation and have to be changed together.
void add_texts_edgetx(Translations& table) {
    apply_texts(table, "de", {
        {"err_log_not_supported_edgetx", R"(Die Datei sieht nicht wie eine unterstützte EdgeTX-/Telemetrie-Datei aus. Unterstützt werden EdgeTX-/OpenTX-CSV-Dateien sowie CSV- und Excel-Dateien.)"},
    });
    apply_texts(table, "en", {
        {"err_log_not_supported_edgetx", R"(The file does not look like a supported EdgeTX or telemetry file. Supported are EdgeTX/OpenTX CSV files as well as CSV and Excel files.)"},
    });
    apply_texts(table, "es", {
        {"err_log_not_supported_edgetx", R"(El archivo no parece un archivo EdgeTX o de telemetría compatible. Se admiten archivos CSV de EdgeTX/OpenTX y también archivos CSV y Excel.)"},
    });
}

}  // namespace zorvik
