// Texts of the localised choices (curve mode, table mode and scopes), the empty chart the
// language pass retitles, the Y list's context entries and the pass's own failure.

#include "core/texts/texts.hpp"

namespace zorvik {

// Hands `table` to apply_texts three times, with the same fifteen keys for German, English and
// Spanish. A key added, renamed or dropped in one block has to change in the other two as well, or
// the languages no longer cover the same texts. The calls share nothing but `table`.
void add_texts_language(Translations& table) {
    // Only msg_language_switch_failed carries a placeholder. The name {error} must stay spelled
    // alike in all three languages, while its place in the sentence may follow the grammar.
    apply_texts(table, "de", {
        {"curve_label", R"(Kurvendarstellung:)"},
        {"curve_mode_step", R"(Original / stufig)"},
        {"curve_mode_linear", R"(Linear interpoliert)"},
        {"table_mode_normal", R"(normal)"},
        {"table_mode_transposed", R"(transponiert)"},
        {"scope_all_columns", R"(alle Spalten)"},
        {"scope_plot_columns", R"(nur Diagrammwerte)"},
        {"scope_all_numeric", R"(alle numerischen Spalten)"},
        {"chart_no_data_title", R"(Noch keine Daten geplottet)"},
        {"chart_timeline", R"(Timeline)"},
        {"chart_value", R"(Wert)"},
        {"ctx_only_this_y", R"(Nur diese Y-Spalte)"},
        {"ctx_add_y", R"(Zur Auswahl hinzufügen)"},
        {"ctx_remove_y", R"(Aus der Auswahl entfernen)"},
        {"msg_language_switch_failed", R"(Die Sprache konnte nicht vollständig umgestellt werden: {error})"},
    });
    // "all columns" and "all numeric columns" are separate choices, so a shorter wording has to
    // keep the word that tells them apart.
    apply_texts(table, "en", {
        {"curve_label", R"(Curve display:)"},
        {"curve_mode_step", R"(Original / stepped)"},
        {"curve_mode_linear", R"(Linearly interpolated)"},
        {"table_mode_normal", R"(normal)"},
        {"table_mode_transposed", R"(transposed)"},
        {"scope_all_columns", R"(all columns)"},
        {"scope_plot_columns", R"(chart values only)"},
        {"scope_all_numeric", R"(all numeric columns)"},
        {"chart_no_data_title", R"(No data plotted yet)"},
        {"chart_timeline", R"(Timeline)"},
        {"chart_value", R"(Value)"},
        {"ctx_only_this_y", R"(Only this Y column)"},
        {"ctx_add_y", R"(Add to selection)"},
        {"ctx_remove_y", R"(Remove from selection)"},
        {"msg_language_switch_failed", R"(The language could not be switched completely: {error})"},
    });
    // Equal texts across languages are no sign of a forgotten entry: "normal" reads the same in
    // all three blocks, and "Timeline" serves German and English while Spanish has its own
    // wording.
    apply_texts(table, "es", {
        {"curve_label", R"(Visualización de curva:)"},
        {"curve_mode_step", R"(Original / escalonada)"},
        {"curve_mode_linear", R"(Interpolación lineal)"},
        {"table_mode_normal", R"(normal)"},
        {"table_mode_transposed", R"(transpuesta)"},
        {"scope_all_columns", R"(todas las columnas)"},
        {"scope_plot_columns", R"(solo valores del gráfico)"},
        {"scope_all_numeric", R"(todas las columnas numéricas)"},
        {"chart_no_data_title", R"(Todavía no hay datos graficados)"},
        {"chart_timeline", R"(Línea de tiempo)"},
        {"chart_value", R"(Valor)"},
        {"ctx_only_this_y", R"(Solo esta columna Y)"},
        {"ctx_add_y", R"(Añadir a la selección)"},
        {"ctx_remove_y", R"(Quitar de la selección)"},
        {"msg_language_switch_failed", R"(No se pudo cambiar el idioma por completo: {error})"},
    });
}

}  // namespace zorvik
