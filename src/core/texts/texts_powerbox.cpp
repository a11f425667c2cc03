// Texts of the PowerBox log importer.

#include "core/texts/texts.hpp"

namespace zorvik {

void add_texts_powerbox(Translations& table) {
    // The two generic labels are shared with the Jeti column names.
    apply_texts(table, "de", {
        {"log_fill_mode_forward_fill", R"(Werte bis zum nächsten Update fortgeschrieben)"},
        {"generic_sensor_label", R"(Sensor)"},
        {"generic_channel_label", R"(Wert)"},
    });
    apply_texts(table, "en", {
        {"log_fill_mode_forward_fill", R"(Values carried forward until the next update)"},
        {"generic_sensor_label", R"(Sensor)"},
        {"generic_channel_label", R"(Value)"},
    });
    apply_texts(table, "es", {
        {"log_fill_mode_forward_fill", R"(Valores conservados hasta la siguiente actualización)"},
        {"generic_sensor_label", R"(Sensor)"},
        {"generic_channel_label", R"(Valor)"},
    });
}

}  // namespace zorvik
