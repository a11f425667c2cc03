// Texts of the workbook loader.

#include "core/texts/texts.hpp"

namespace zorvik {

// Registers seven loader errors per language for German, English and Spanish. Preview and full
// load have separate texts for the same three problems: a failed read, no usable sheet and a
// reader that did not start. An edit to one of a pair usually calls for the same edit to its
// partner.
void add_texts_workbook(Translations& table) {
    // The placeholder names are not uniform: err_excel_read uses {exc}, while
    // err_excel_preview_read and err_excel_load_read use {error}. Each is part of its text's
    // contract, so unifying them here alone would leave a placeholder unfilled.
    apply_texts(table, "de", {
        {"err_excel_preview_read", R"(Excel-Vorschau konnte nicht gelesen werden: {error})"},
        {"err_excel_preview_no_sheet", R"(Es konnte kein nutzbares Tabellenblatt für die Vorschau gefunden werden.)"},
        {"err_excel_read", R"(Excel-Datei konnte nicht gelesen werden: {exc})"},
        {"err_excel_load_read", R"(Excel konnte nicht geladen werden: {error})"},
        {"err_excel_no_sheet", R"(In der Excel-Datei wurde kein nutzbares Tabellenblatt gefunden.)"},
        {"err_excel_preview_reader_required", R"(Für die Excel-Vorschau wird der Tabellenleser benötigt (der eingebaute XLSX-Leser, für .xls FreeXL), er konnte aber nicht gestartet werden.)"},
        {"err_excel_reader_required", R"(Zum Öffnen von Excel-Dateien wird der Tabellenleser benötigt (der eingebaute XLSX-Leser, für .xls FreeXL), er konnte aber nicht gestartet werden.)"},
    });
    // The two reader_required texts name both readers, the built-in one for XLSX and FreeXL for
    // .xls, because the message does not say which one failed to start. A change of reader has to
    // be carried through six texts, two in each language.
    apply_texts(table, "en", {
        {"err_excel_preview_read", R"(Excel preview could not be read: {error})"},
        {"err_excel_preview_no_sheet", R"(No usable worksheet was found for the preview.)"},
        {"err_excel_read", R"(Excel file could not be read: {exc})"},
        {"err_excel_load_read", R"(Excel could not be loaded: {error})"},
        {"err_excel_no_sheet", R"(No usable worksheet was found in the Excel file.)"},
        {"err_excel_preview_reader_required", R"(The Excel preview needs the spreadsheet reader (the built-in XLSX reader, FreeXL for .xls), but it could not be started.)"},
        {"err_excel_reader_required", R"(Opening Excel files needs the spreadsheet reader (the built-in XLSX reader, FreeXL for .xls), but it could not be started.)"},
    });
    apply_texts(table, "es", {
        {"err_excel_preview_read", R"(No se pudo leer la vista previa de Excel: {error})"},
        {"err_excel_preview_no_sheet", R"(No se encontró una hoja utilizable para la vista previa.)"},
        {"err_excel_read", R"(No se pudo leer el archivo Excel: {exc})"},
        {"err_excel_load_read", R"(No se pudo cargar el archivo Excel: {error})"},
        {"err_excel_no_sheet", R"(No se encontró una hoja utilizable en el archivo Excel.)"},
        {"err_excel_preview_reader_required", R"(La vista previa de Excel necesita el lector de hojas de cálculo (el lector XLSX integrado, FreeXL para .xls), pero no se pudo iniciar.)"},
        {"err_excel_reader_required", R"(Para abrir archivos Excel se necesita el lector de hojas de cálculo (el lector XLSX integrado, FreeXL para .xls), pero no se pudo iniciar.)"},
    });
}

}  // namespace zorvik
