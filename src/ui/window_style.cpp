/*
 * Builds the application's Qt style sheet and supplies helpers that create and measure widgets to
 * suit it. Its rules select by widget class, object name and the dynamic property "zstyle", and
 * set_named_style is what writes that property and makes Qt match the rules again. The label and
 * button factories go through it, so a widget's look is chosen by a name rather than by local
 * colours. The two width helpers repeat paddings written in the sheet, so a change to those rules
 * must be carried over to them.
 */
#include "ui/window_style.hpp"

#include <QFontDatabase>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace zorvik {

QString ui_font_family() {
    // Worked out on the first call and kept for the life of the process, so a font installed later
    // is not noticed. The font database needs the GUI application object to exist by then.
    static const QString family = [] {
        const QString wanted = QStringLiteral("Segoe UI");
        if (QFontDatabase::families().contains(wanted, Qt::CaseInsensitive)) return wanted;
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}

// Appends the rules in order to one string, and that order matters: where two selectors are
// equally specific, the later one wins. A pressed button under the mouse matches both :hover and
// :pressed, and shows the pressed colour because that rule comes second.
QString build_app_style_sheet(const QString& font_family) {
    using namespace palette;
    // The quotes keep a family name with spaces together as one name inside the font shorthand.
    const QString f = QStringLiteral("\"%1\"").arg(font_family);
    QString css;
    auto rule = [&css](const QString& selector, const QString& body) { css += selector + " { " + body + " }\n"; };
    auto s = [](const char* text) { return QString::fromLatin1(text); };

    // Containers: the body, the header bar and its work-flow frame, cards.
    rule(s("QMainWindow, QWidget#central_widget"), QString("background: %1;").arg(background));
    rule(s("QFrame[zstyle=\"Header\"], QFrame[zstyle=\"Toolbar\"]"), QString("background: %1;").arg(header));
    rule(s("QFrame[zstyle=\"Card\"]"), QString("background: %1;").arg(surface));
    rule(s("QFrame#status_card"), QString("background: #ffffff; border: 1px solid %1;").arg(border));
    rule(s("QFrame#status_divider"), s("background: #e6eef7; border: none;"));
    // The scrolling control panel shows the body's colour, not the toolkit's.
    rule(s("QScrollArea#controls_scroll, QScrollArea#controls_scroll > QWidget > QWidget#controls_pane"),
         QString("background: %1;").arg(background));
    // The viewport is a separate widget that Qt creates under this object name. It shows wherever
    // the pane does not cover it, so it needs its own rule.
    rule(s("QScrollArea#controls_scroll > QWidget#qt_scrollarea_viewport"), QString("background: %1;").arg(background));

    // Labels.
    rule(s("QLabel"), QString("background: transparent; color: %1;").arg(text_dark));
    rule(s("QLabel[zstyle=\"Subtle\"]"), QString("background: %1; color: %2;").arg(header, text_muted));
    rule(s("QLabel[zstyle=\"FormLabel\"]"),
         QString("background: %1; color: %2; font: bold 9pt %3;").arg(surface, text_dark, f));
    rule(s("QLabel[zstyle=\"StatusTitle\"]"),
         QString("background: %1; color: %2; font: bold 9pt %3;").arg(panel, text_muted, f));
    rule(s("QLabel[zstyle=\"StatusValue\"]"),
         QString("background: %1; color: %2; font: bold 10pt %3;").arg(panel, text_dark, f));
    rule(s("QLabel[zstyle=\"FileValue\"]"), QString("background: %1; color: #4b5f74;").arg(panel));
    rule(s("QLabel[zstyle=\"SectionHint\"]"), QString("background: %1; color: %2;").arg(background, text_muted));

    // Buttons: the default, then the named ones.
    rule(s("QPushButton"),
         QString("padding: 5px 9px; background: #f6f9fc; color: %1; border: 1px solid %2;").arg(text_dark, border));
    rule(s("QPushButton:hover"), QString("background: %1;").arg(surface));
    rule(s("QPushButton:pressed"), QString("background: %1;").arg(accent_soft));
    rule(s("QPushButton:disabled"), s("color: #7a8794;"));

    // A property and a pseudo-state weigh the same, so this later rule beats the plain
    // QPushButton:hover above. That is why a named style needs hover and pressed rules of its own
    // to react to the mouse.
    rule(s("QPushButton[zstyle=\"Primary\"]"),
         QString("padding: 6px 10px; background: %1; color: #ffffff; border: 1px solid %2;").arg(accent, accent_dark));
    rule(s("QPushButton[zstyle=\"Primary\"]:hover"), QString("background: %1;").arg(accent_dark));
    rule(s("QPushButton[zstyle=\"Primary\"]:pressed"), s("background: #1f4b6c;"));
    rule(s("QPushButton[zstyle=\"Primary\"]:disabled"), s("background: #b8c9d6; color: #f4f7fa;"));

    rule(s("QPushButton[zstyle=\"Secondary\"]"),
         QString("padding: 5px 9px; background: %1; color: %2; border: 1px solid %3;").arg(panel, text_dark, border));
    rule(s("QPushButton[zstyle=\"Secondary\"]:hover"), QString("background: %1;").arg(surface));
    rule(s("QPushButton[zstyle=\"Secondary\"]:pressed"), QString("background: %1;").arg(accent_soft));
    rule(s("QPushButton[zstyle=\"Secondary\"]:disabled"), s("color: #7a8794;"));

    rule(s("QPushButton[zstyle=\"SystemActive\"]"),
         QString("padding: 8px 14px; background: %1; color: #ffffff; border: 1px solid %2;").arg(accent, accent_dark));
    rule(s("QPushButton[zstyle=\"SystemActive\"]:hover"), QString("background: %1;").arg(accent_dark));
    rule(s("QPushButton[zstyle=\"SystemActive\"]:pressed"), s("background: #1f4b6c;"));
    // Only the text colour is given here, so a disabled button keeps the accent background of its
    // base rule.
    rule(s("QPushButton[zstyle=\"SystemActive\"]:disabled"), s("color: #f4f7fa;"));

    rule(s("QPushButton[zstyle=\"SystemInactive\"]"),
         QString("padding: 8px 14px; background: %1; color: %2; border: 1px solid %3;").arg(panel, text_dark, border));
    rule(s("QPushButton[zstyle=\"SystemInactive\"]:hover"), QString("background: %1;").arg(surface));
    rule(s("QPushButton[zstyle=\"SystemInactive\"]:pressed"), QString("background: %1;").arg(accent_soft));
    rule(s("QPushButton[zstyle=\"SystemInactive\"]:disabled"), s("color: #7a8794;"));

    // Flag buttons: raised, white; the current language's one sunken and grey.
    rule(s("QPushButton[zstyle=\"Flag\"]"), s("padding: 0px; background: #ffffff; border: 1px outset #b8b8b8;"));
    rule(s("QPushButton[zstyle=\"Flag\"]:hover"), s("background: #f2f6fa;"));
    // There is no hover rule for this style, and this one outranks the general hover rule, so the
    // current flag stays grey under the mouse.
    rule(s("QPushButton[zstyle=\"FlagCurrent\"]"), s("padding: 0px; background: #e6e6e6; border: 1px inset #b8b8b8;"));

    // Labelled frames.
    rule(s("QGroupBox"),
         QString("background: %1; border: 1px solid %2; margin-top: 0.7em; color: %3; font: bold 9pt %4;")
             .arg(surface, border, text_dark, f));
    // The 8 px offset and 3 px padding are repeated in fit_group_title; change them together.
    rule(s("QGroupBox::title"),
         QString("subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0px 3px; "
                 "background: %1; color: %2;")
             .arg(surface, text_dark));

    // Notebook.
    rule(s("QTabWidget::pane"), QString("border: none; background: %1;").arg(background));
    rule(s("QTabBar::tab"), QString("padding: 5px 12px; background: #f4f8fc; color: %1; border: 1px solid %2; "
                                    "border-bottom: none; margin-right: 1px;")
                                .arg(text_dark, border));
    // Limited to unselected tabs, so the current tab keeps its own background under the mouse.
    rule(s("QTabBar::tab:hover:!selected"), QString("background: %1;").arg(surface));
    rule(s("QTabBar::tab:selected"), QString("background: %1;").arg(panel));

    // Tables (tree views and table views).
    rule(s("QTreeView, QTableView"),
         QString("background: %1; color: %2; border: 1px solid %3;").arg(panel, text_dark, border));
    rule(s("QTreeView::item"), s("height: 24px;"));
    // The placeholder %3 occurs twice and one argument fills both, giving the right and bottom
    // lines the same colour.
    rule(s("QHeaderView::section"),
         QString("background: #f5f9fd; color: %1; font: bold 9pt %2; border: none; border-right: 1px solid %3; "
                 "border-bottom: 1px solid %3; padding: 3px 6px;")
             .arg(text_dark, f, border));

    // Drop-down lists, read-only or not, and their pop-up lists.
    rule(s("QComboBox"),
         QString("background: %1; color: #000000; border: 1px solid %2; padding: 3px 6px; "
                 "selection-background-color: %1; selection-color: #000000;")
             .arg(panel, border));
    // A control that does nothing now must look so: grey field, grey text.
    rule(s("QComboBox:disabled"), QString("background: %1; color: #7a8794; border: 1px solid %2;").arg(background, border));
    rule(s("QLineEdit:disabled, QSpinBox:disabled, QPlainTextEdit:disabled"),
         QString("background: %1; color: #7a8794;").arg(background));
    // Has to stay after the label rules: QLabel:disabled is exactly as specific as a QLabel with a
    // zstyle, so only its later place turns named labels grey.
    rule(s("QCheckBox:disabled, QLabel:disabled"), s("color: #7a8794;"));
    rule(s("QComboBox QAbstractItemView"),
         QString("background: %1; color: #000000; selection-background-color: %2; selection-color: #ffffff;")
             .arg(panel, accent));

    // The Y list and the selection preview.
    rule(s("QListWidget#y_list"),
         QString("background: #ffffff; color: %1; border: 1px solid %1; outline: 0; "
                 "selection-background-color: %2; selection-color: #ffffff;")
             .arg(text_dark, accent));
    rule(s("QListWidget#y_list::item:selected"), QString("background: %1; color: #ffffff;").arg(accent));
    rule(s("QPlainTextEdit#selected_preview"),
         QString("background: #ffffff; color: %1; border: 1px solid %1; padding: 8px 10px;").arg(text_dark));
    return css;
}

// Changes a widget's look at run time. Qt does not match property selectors again by itself when a
// property changes, hence the unpolish and polish, which must come after the property is set. A
// null widget is ignored, and an unchanged name returns early to save the restyling.
void set_named_style(QWidget* widget, const char* style_name) {
    if (!widget) return;
    if (widget->property("zstyle").toString() == QLatin1String(style_name)) return;
    widget->setProperty("zstyle", QString::fromLatin1(style_name));
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QString named_style(const QWidget* widget) { return widget ? widget->property("zstyle").toString() : QString(); }

// A null style leaves the property unset, so the general label rule applies. The parent owns the
// label; without a parent the caller does.
QLabel* plain_label(QWidget* parent, const char* object_name, const char* style) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(object_name));
    // By default Qt guesses whether a text is rich text. With plain text fixed, a value such as
    // "<b>x</b>" appears literally.
    label->setTextFormat(Qt::PlainText);
    if (style) set_named_style(label, style);
    return label;
}

QPushButton* styled_button(QWidget* parent, const char* object_name, const char* style) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(object_name));
    set_named_style(button, style);
    return button;
}

// The width follows the given character count, not the entries, so a long entry does not widen the
// layout.
QComboBox* read_only_combo(QWidget* parent, const char* object_name, int chars) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(object_name));
    combo->setEditable(false);
    combo->setMinimumContentsLength(chars);
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return combo;
}

// Keeps the frame wide enough for its title. A title 100 px wide gives 100 + 2 * 11 + 4 = 126 px.
// The result is fixed at the time of the call, so call it again after the title or font changes.
void fit_group_title(QGroupBox* box) {
    if (!box) return;
    // The style sheet sets a bold title font. Measuring before it is applied could use another
    // font and give a wrong width.
    box->ensurePolished();
    // The title sits 8 px in with 3 px of padding each side (see the labelled frame's rule).
    const int title = QFontMetrics(box->font()).horizontalAdvance(box->title());
    box->setMinimumWidth(title + 2 * (8 + 3) + 4);
}

// Sets a minimum width counted in digits: 10 characters with a 7 px digit give 70 + 28 + 2 = 100
// px. The 14 px matches the side padding of the two System button styles. The button must not be
// null, and the layout may still make it wider.
void set_char_width(QPushButton* button, int chars) {
    button->ensurePolished();
    const int digit = QFontMetrics(button->font()).horizontalAdvance(QLatin1Char('0'));
    button->setMinimumWidth(chars * digit + 2 * 14 + 2);
}

}  // namespace zorvik
