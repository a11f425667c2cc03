#pragma once
// The window's look: one palette, named styles selected by the dynamic property "zstyle"
// (`QPushButton[zstyle="Primary"]`), and one application style sheet built from both.

#include <QString>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

namespace zorvik {

namespace palette {
inline constexpr const char* background = "#f2f5f9";
inline constexpr const char* header = "#edf3f9";
inline constexpr const char* surface = "#fbfdff";
inline constexpr const char* panel = "#ffffff";
inline constexpr const char* border = "#ccd7e3";
inline constexpr const char* text_dark = "#17324d";
inline constexpr const char* text_muted = "#5f7184";
inline constexpr const char* accent = "#2f6d9b";
inline constexpr const char* accent_dark = "#245a81";
inline constexpr const char* accent_soft = "#dce9f5";
}  // namespace palette

// "Segoe UI" when installed, else the platform's general font family.
QString ui_font_family();

// The whole style sheet for the given font family.
QString build_app_style_sheet(const QString& font_family);

// Gives the widget a named style ("Primary", "SystemActive", ...) and re-polishes it when the
// style changes, so a switch at run time shows at once.
void set_named_style(QWidget* widget, const char* style_name);

// A named label that shows its text as plain text (file names and columns are outside text).
QLabel* plain_label(QWidget* parent, const char* object_name, const char* style = nullptr);
QPushButton* styled_button(QWidget* parent, const char* object_name, const char* style);
// A named read-only drop-down at least `chars` characters wide.
QComboBox* read_only_combo(QWidget* parent, const char* object_name, int chars);
// A button at least `chars` digit widths wide for its text, plus its 14-pixel side padding, so
// longer translations are never cut.
void set_char_width(QPushButton* button, int chars);
QString named_style(const QWidget* widget);
// A labelled frame at least as wide as its title needs (call again after a new title).
void fit_group_title(QGroupBox* box);

}  // namespace zorvik
