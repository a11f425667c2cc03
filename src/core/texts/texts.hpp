#pragma once
// One function per texts file; i18n.cpp calls them in a fixed order, and a later definition of a
// key in the same language replaces the earlier one.

#include <initializer_list>
#include <string_view>
#include <utility>

#include "core/i18n.hpp"

namespace zorvik {

using TextBlock = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Adds or replaces the texts of one language.
void apply_texts(Translations& table, std::string_view lang, TextBlock block);

void add_texts_core(Translations& table);
void add_texts_repository(Translations& table);
void add_texts_importers(Translations& table);
void add_texts_delimited(Translations& table);
void add_texts_workbook(Translations& table);
void add_texts_hott(Translations& table);
void add_texts_window(Translations& table);
void add_texts_dataset(Translations& table);
void add_texts_language(Translations& table);
void add_texts_chart(Translations& table);
void add_texts_chart_tools(Translations& table);
void add_texts_replay(Translations& table);
void add_texts_replay_build(Translations& table);
void add_texts_table(Translations& table);
void add_texts_imports(Translations& table);
void add_texts_replay_tab(Translations& table);
void add_texts_map(Translations& table);
void add_texts_powerbox(Translations& table);
void add_texts_edgetx(Translations& table);
void add_texts_review(Translations& table);
void add_texts_browser(Translations& table);
void add_texts_player(Translations& table);
void add_texts_unity(Translations& table);
void add_texts_view3d(Translations& table);

}  // namespace zorvik
