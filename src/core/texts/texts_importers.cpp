// Texts of the import front door and the failures that importers share.

#include "core/texts/texts.hpp"

namespace zorvik {

// Fills in the same fifteen keys for German, English and Spanish, one apply_texts call per
// language. A key added, renamed or dropped in one block needs the same change in the other two.
// The names in braces, such as {member}, {limit} or {path}, are part of the contract with the code
// that fills them in: they stay untranslated and equal in all three blocks, while their place in
// the sentence may change with the grammar.
void add_texts_importers(Translations& table) {
    // The braced list is a temporary that lives until this call returns, but the literals it
    // points to last for the whole program. In the raw strings, quotes and backslashes need no
    // escape; only a closing parenthesis directly followed by a straight double quote would end a
    // text early, which the German quotation marks around {member} do not do. None of the five
    // err_zip texts ends with a full stop, in this block or the next two.
    apply_texts(table, "de", {
        {"err_zip_member_too_large", R"(die Datei „{member}“ im Archiv ist entpackt größer als die Grenze von {limit})"},
        {"err_zip_total_too_large", R"(beim Lesen von „{member}“ wird das Archiv entpackt größer als die Grenze von {limit} insgesamt)"},
        {"err_zip_too_deep", R"(Archive sind tiefer als {depth} Ebenen ineinander verschachtelt)"},
        {"err_zip_too_many_members", R"(das Archiv enthält mehr als {limit} Einträge; bitte nur die gewünschten Logs packen)"},
        {"err_zip_too_much_to_look_at", R"(„{member}“ wird nicht mehr angesehen: die Anfänge der Dateien im Archiv sind zusammen zu groß)"},
        {"err_log_not_supported", R"(Die Datei sieht nicht wie ein unterstütztes PowerBox-Log aus. Aktuell werden CSV, Excel und PowerBox-Logs unterstützt.)"},
        {"err_log_not_supported_system", R"(Die Datei sieht nicht wie ein unterstütztes Log des gewählten Log-Systems ({system}) aus. Aktuell werden CSV, Excel sowie HoTT-, Jeti-, Ethos-, EdgeTX- und PowerBox-Logs unterstützt.)"},
        {"err_jeti_log_damaged", R"(Die Datei sieht wie ein beschädigtes oder unvollständiges Jeti-Log aus: Titelzeile, Sensordefinitionen oder Datenzeilen fehlen oder passen nicht zusammen.)"},
        {"err_unsupported_format", R"(Dieses Dateiformat wird aktuell noch nicht unterstützt. Bitte CSV, Excel oder ein unterstütztes PowerBox-Log verwenden.)"},
        {"err_preview_not_available", R"(Für dieses Dateiformat ist keine Vorschau verfügbar.)"},
        {"err_log_read", R"(Log-Datei konnte nicht gelesen werden: {error})"},
        {"err_file_is_folder", R"({path} ist ein Ordner, keine Datei.)"},
        {"err_file_not_regular", R"({path} ist keine gewöhnliche Datei (Gerät oder Pipe) und wird nicht gelesen.)"},
        {"err_file_too_large", R"({path} ist zu groß ({size}); Dateien über 2 GiB werden nicht gelesen.)"},
        {"msg_multi_select_powerbox_only", R"(Mehrfachauswahl wird aktuell nur für PowerBox-Logdateien unterstützt.)"},
    });
    // Zip limits and the nesting depth come in through {limit} and {depth}, so these texts follow
    // a changed limit by themselves. The 2 GiB in err_file_too_large is written out, with only the
    // file's own {size} filled in; a different limit for plain files means editing this sentence
    // in all three languages. The supported formats are written out too, in err_log_not_supported,
    // err_log_not_supported_system and err_unsupported_format.
    apply_texts(table, "en", {
        {"err_zip_member_too_large", R"(the file '{member}' in the archive is larger than the limit of {limit} uncompressed)"},
        {"err_zip_total_too_large", R"(reading '{member}' takes the archive past the limit of {limit} uncompressed in all)"},
        {"err_zip_too_deep", R"(archives are nested deeper than {depth} levels)"},
        {"err_zip_too_many_members", R"(the archive holds more than {limit} entries; please pack only the logs you want)"},
        {"err_zip_too_much_to_look_at", R"('{member}' is no longer looked at: the starts of the files in the archive are too large together)"},
        {"err_log_not_supported", R"(The file does not look like a supported PowerBox log. CSV, Excel and PowerBox logs are currently supported.)"},
        {"err_log_not_supported_system", R"(The file does not look like a supported log of the chosen log system ({system}). CSV, Excel and HoTT, Jeti, Ethos, EdgeTX and PowerBox logs are currently supported.)"},
        {"err_jeti_log_damaged", R"(The file looks like a damaged or incomplete Jeti log: the title line, the sensor definitions or the data lines are missing or do not match.)"},
        {"err_unsupported_format", R"(This file format is not supported yet. Please use CSV, Excel or a supported PowerBox log.)"},
        {"err_preview_not_available", R"(Preview is not available for this file format.)"},
        {"err_log_read", R"(Log file could not be read: {error})"},
        {"err_file_is_folder", R"({path} is a folder, not a file.)"},
        {"err_file_not_regular", R"({path} is not a regular file (a device or pipe) and is not read.)"},
        {"err_file_too_large", R"({path} is too large ({size}); files over 2 GiB are not read.)"},
        {"msg_multi_select_powerbox_only", R"(Multiple selection is currently only supported for PowerBox log files.)"},
    });
    // Spanish uses "archivo" for a file and "archivo comprimido" for the zip around it, so the
    // err_zip texts name the container in full wherever both occur. Of the two unsupported-log
    // texts, only err_log_not_supported_system takes {system}, the log system the user chose, and
    // lists HoTT, Jeti, Ethos and EdgeTX besides PowerBox; the shorter one has no placeholder at
    // all.
    apply_texts(table, "es", {
        {"err_zip_member_too_large", R"(el archivo «{member}» del archivo comprimido supera descomprimido el límite de {limit})"},
        {"err_zip_total_too_large", R"(al leer «{member}» el archivo comprimido supera descomprimido el límite de {limit} en total)"},
        {"err_zip_too_deep", R"(hay archivos comprimidos anidados a más de {depth} niveles)"},
        {"err_zip_too_many_members", R"(el archivo comprimido contiene más de {limit} entradas; comprima solo los registros deseados)"},
        {"err_zip_too_much_to_look_at", R"(«{member}» ya no se examina: los inicios de los archivos del archivo comprimido son demasiado grandes en conjunto)"},
        {"err_log_not_supported", R"(El archivo no parece un registro PowerBox compatible. Actualmente se admiten CSV, Excel y registros PowerBox.)"},
        {"err_log_not_supported_system", R"(El archivo no parece un registro compatible del sistema de registro elegido ({system}). Actualmente se admiten CSV, Excel y registros HoTT, Jeti, Ethos, EdgeTX y PowerBox.)"},
        {"err_jeti_log_damaged", R"(El archivo parece un registro Jeti dañado o incompleto: faltan la línea de título, las definiciones de sensores o las líneas de datos, o no coinciden.)"},
        {"err_unsupported_format", R"(Este formato de archivo aún no es compatible. Use CSV, Excel o un registro PowerBox compatible.)"},
        {"err_preview_not_available", R"(La vista previa no está disponible para este formato de archivo.)"},
        {"err_log_read", R"(No se pudo leer el archivo de registro: {error})"},
        {"err_file_is_folder", R"({path} es una carpeta, no un archivo.)"},
        {"err_file_not_regular", R"({path} no es un archivo normal (dispositivo o tubería) y no se lee.)"},
        {"err_file_too_large", R"({path} es demasiado grande ({size}); los archivos de más de 2 GiB no se leen.)"},
        {"msg_multi_select_powerbox_only", R"(La selección múltiple actualmente solo es compatible con archivos de registro PowerBox.)"},
    });
}

}  // namespace zorvik
