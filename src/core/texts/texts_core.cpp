// Texts shared by the whole program.

#include "core/texts/texts.hpp"

namespace zorvik {

void add_texts_core(Translations& table) {
    apply_texts(table, "de", {
        {"error", R"(Fehler)"},
        {"notice", R"(Hinweis)"},
        {"yes", R"(Ja)"},
        {"no", R"(Nein)"},
    });
    apply_texts(table, "en", {
        {"error", R"(Error)"},
        {"notice", R"(Notice)"},
        {"yes", R"(Yes)"},
        {"no", R"(No)"},
    });
    apply_texts(table, "es", {
        {"error", R"(Error)"},
        {"notice", R"(Aviso)"},
        {"yes", R"(Sí)"},
        {"no", R"(No)"},
    });
}

}  // namespace zorvik
