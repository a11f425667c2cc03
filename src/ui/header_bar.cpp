/*
 * Builds the strip at the top of the window once, in the constructor, and afterwards only changes
 * texts, looks and visibility of the widgets made there. Clicks run straight into the callbacks
 * handed in; the bar changes nothing by itself on a click, so the owner has to call the show and
 * retranslate methods to make a choice visible. The constructor gives text only to the file label
 * and the flag tooltips, so those methods must also run once after construction. Child widgets are
 * held through QPointer, which turns null when a widget is deleted, and the methods test for that.
 */
#include "ui/header_bar.hpp"

#include <algorithm>

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/i18n.hpp"
#include "ui/eliding_label.hpp"
#include "ui/qt_text.hpp"
#include "ui/window_session.hpp"
#include "ui/window_style.hpp"

namespace zorvik {

// `session` is kept as a reference and must outlive the bar. `commands` is only a parameter, so
// each connection below takes its own copy of the callback it needs. An empty std::function would
// throw std::bad_function_call on the click, so every callback has to be set.
HeaderBar::HeaderBar(const WindowSession& session, const std::vector<std::string>& log_systems,
                     const std::function<QImage(const std::string& code)>& flag_image, Commands commands,
                     QWidget* parent)
    : QFrame(parent), session_(session) {
    setObjectName(QStringLiteral("header_frame"));
    set_named_style(this, "Header");
    auto* bar_grid = new QGridLayout(this);
    bar_grid->setContentsMargins(16, 14, 16, 12);
    bar_grid->setSpacing(0);
    // Column 2 alone takes the spare width: the buttons on the left and the flags on the right
    // keep their own size while the status card grows and shrinks.
    bar_grid->setColumnStretch(2, 1);

    // Column 0: log system and import buttons.
    auto* flow = new QFrame(this);
    flow->setObjectName(QStringLiteral("workflow_frame"));
    set_named_style(flow, "Toolbar");
    auto* flow_row = new QHBoxLayout(flow);
    flow_row->setContentsMargins(0, 0, 0, 0);
    flow_row->setSpacing(0);

    system_title_label_ = plain_label(flow, "system_title_label", "Subtle");
    flow_row->addWidget(system_title_label_);
    flow_row->addSpacing(12);

    for (const std::string& key : log_systems) {
        // Every key except "other" gets the same object name, so a lookup by name is unique only
        // while there is one such key.
        auto* button = styled_button(flow, key == "other" ? "log_system_other_button" : "log_system_main_button",
                                     "SystemInactive");
        // The key is copied because the click comes long after the loop and its reference are
        // gone.
        connect(button, &QPushButton::clicked, this, [choose = commands.choose_log_system, key] { choose(key); });
        // The list is still empty for the first button, so gaps fall only between buttons: two
        // keys give one gap of 8 pixels.
        if (!log_system_buttons_.empty()) flow_row->addSpacing(8);
        flow_row->addWidget(button);
        log_system_buttons_.emplace_back(key, button);
    }

    flow_row->addSpacing(22);
    open_button_ = styled_button(flow, "open_button", "Primary");
    connect(open_button_, &QPushButton::clicked, this, commands.open_file);
    flow_row->addWidget(open_button_);
    flow_row->addSpacing(10);

    change_header_button_ = styled_button(flow, "change_header_button", "Secondary");
    connect(change_header_button_, &QPushButton::clicked, this, commands.review_import);
    flow_row->addWidget(change_header_button_);
    flow_row->addSpacing(10);

    open_replay_button_ = styled_button(flow, "open_replay_button", "Secondary");
    connect(open_replay_button_, &QPushButton::clicked, this, commands.open_replay);
    flow_row->addWidget(open_replay_button_);
    bar_grid->addWidget(flow, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);

    // Column 2: the status card.
    auto* card_holder = new QWidget(this);
    auto* holder_row = new QHBoxLayout(card_holder);
    holder_row->setContentsMargins(28, 0, 20, 0);
    auto* card = new QFrame(card_holder);
    card->setObjectName(QStringLiteral("status_card"));
    holder_row->addWidget(card);
    auto* card_grid = new QGridLayout(card);
    card_grid->setContentsMargins(14, 10, 14, 10);
    card_grid->setHorizontalSpacing(10);
    card_grid->setVerticalSpacing(0);
    card_grid->setColumnStretch(1, 1);

    status_title_label_ = plain_label(card, "status_title_label", "StatusTitle");
    card_grid->addWidget(status_title_label_, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    status_label_ = new ElidingLabel(card, 2);
    status_label_->setObjectName(QStringLiteral("status_label"));
    set_named_style(status_label_, "StatusValue");
    status_label_->setMaximumWidth(760);
    status_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    card_grid->addWidget(status_label_, 0, 1);

    // The line is 1 pixel high and sits in a holder whose margins add 8 above and 6 below, so this
    // grid row takes 15 pixels although the grid's own vertical spacing is 0.
    auto* divider_holder = new QWidget(card);
    auto* divider_box = new QVBoxLayout(divider_holder);
    divider_box->setContentsMargins(0, 8, 0, 6);
    auto* divider = new QFrame(divider_holder);
    divider->setObjectName(QStringLiteral("status_divider"));
    divider->setFixedHeight(1);
    divider_box->addWidget(divider);
    card_grid->addWidget(divider_holder, 1, 0, 1, 2);

    file_title_label_ = plain_label(card, "file_title_label", "StatusTitle");
    card_grid->addWidget(file_title_label_, 2, 0, Qt::AlignLeft | Qt::AlignTop);
    // A long path keeps its start and its file name.
    file_label_ = new ElidingLabel(card, 1, Qt::ElideMiddle);
    file_label_->setObjectName(QStringLiteral("file_label"));
    set_named_style(file_label_, "FileValue");
    file_label_->setMaximumWidth(760);
    file_label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    file_label_->setText(session_.text("no_file_loaded"));
    card_grid->addWidget(file_label_, 2, 1);
    bar_grid->addWidget(card_holder, 0, 2);

    // Column 3: language label and flags.
    auto* lang_holder = new QWidget(this);
    auto* lang_row = new QHBoxLayout(lang_holder);
    lang_row->setContentsMargins(0, 0, 0, 0);
    lang_row->setSpacing(8);
    lang_label_ = plain_label(lang_holder, "lang_label", "Subtle");
    lang_row->addWidget(lang_label_);
    auto* flags = new QFrame(lang_holder);
    flags->setObjectName(QStringLiteral("language_button_frame"));
    auto* flag_row = new QHBoxLayout(flags);
    flag_row->setContentsMargins(0, 0, 0, 0);
    flag_row->setSpacing(7);
    for (const auto& [code, name] : LANGUAGES()) {
        const QPixmap flag = QPixmap::fromImage(flag_image(code));
        auto* button = styled_button(flags, ("language_button_" + code).c_str(), "Flag");
        QIcon icon;
        icon.addPixmap(flag, QIcon::Normal);
        // show_language() disables the current flag, and Qt would draw a greyed icon for it.
        // Giving the same picture for the disabled state keeps its colours.
        icon.addPixmap(flag, QIcon::Disabled);
        button->setIcon(icon);
        button->setIconSize(flag.size());
        button->setFixedSize(30, 22);
        // Choosing a language does not take the keyboard focus away from the widget that had it.
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(qs(name));
        // A structured binding cannot be captured by a lambda before C++20, so the code goes into
        // a variable of its own first.
        const std::string chosen = code;
        connect(button, &QPushButton::clicked, this, [choose = commands.choose_language, chosen] { choose(chosen); });
        flag_row->addWidget(button);
        language_buttons_.emplace_back(code, button);
    }
    lang_row->addWidget(flags);
    bar_grid->addWidget(lang_holder, 0, 3, Qt::AlignRight | Qt::AlignVCenter);
}

void HeaderBar::set_status(const QString& text) {
    if (!status_label_) return;
    status_label_->setText(text);
    // An ordinary update waits for the event loop, which does not run while a long step blocks
    // this thread; repaint() draws before it returns.
    status_label_->repaint();
}

// Gives the whole text even when the label shows it cut, and an empty string once the label is
// gone.
QString HeaderBar::status() const { return status_label_ ? status_label_->text() : QString(); }

void HeaderBar::set_file(const QString& text) {
    if (file_label_) file_label_->setText(text);
}

QString HeaderBar::file() const { return file_label_ ? file_label_->text() : QString(); }

void HeaderBar::offer_review(bool offered) {
    QPushButton* button = change_header_button_;
    if (!button) return;
    // Disabling as well as hiding means that a click() made by code has no effect either while no
    // review is offered.
    button->setEnabled(offered);
    // A hidden widget leaves the row; showing it again puts it back in its place.
    button->setVisible(offered);
}

void HeaderBar::remove_replay_button() {
    // The QPointer becomes null here, so has_replay_button() turns false and a second call does
    // nothing. The button is deleted at once, so this must not be called from its own clicked
    // signal.
    if (open_replay_button_) delete open_replay_button_.data();
}

bool HeaderBar::has_replay_button() const { return open_replay_button_; }

void HeaderBar::retranslate_import_row(const QString& open_text, bool file_loaded) {
    set_text_if(open_button_, open_text);
    set_text_if(change_header_button_, session_.text("change_header_row"));
    set_text_if(open_replay_button_, session_.text("open_replay_view"));
    // Only the placeholder is translated; with a file loaded the label holds that file's text and
    // must survive a language change.
    if (!file_loaded) set_text_if(file_label_, session_.text("no_file_loaded"));
    set_text_if(lang_label_, session_.text("language"));
}

void HeaderBar::retranslate_log_system_title() { set_text_if(system_title_label_, session_.text("log_system")); }

// Only the two titles change. The status text itself stays in the old language until set_status()
// is called again.
void HeaderBar::retranslate_status_card() {
    set_text_if(status_title_label_, session_.text("notice"));
    set_text_if(file_title_label_, session_.text("file"));
}

// `key == current` is tested for each button, so a `current` that matches no key leaves all of
// them inactive.
void HeaderBar::show_log_system(const std::string& current, const QString& display, const QString& other_text) {
    for (const auto& [key, button] : log_system_buttons_) {
        if (!button) continue;
        set_named_style(button, key == current ? "SystemActive" : "SystemInactive");
        if (key == "other") {
            button->setText(other_text);
            set_char_width(button, 16);
        } else {
            button->setText(display);
            // Two characters of room around the name, but never less than 11: a name of 6
            // characters gives 11, one of 12 gives 14.
            set_char_width(button, std::max<int>(11, static_cast<int>(display.size()) + 2));
        }
    }
}

void HeaderBar::show_language(const std::string& code) {
    for (const auto& [language, button] : language_buttons_) {
        if (!button) continue;
        // The try block sits inside the loop so that one failing button does not keep the rest
        // from being updated.
        try {
            const bool current = language == code;
            // The active flag cannot be pressed again and stays shown pressed.
            button->setEnabled(!current);
            // Has to come after setEnabled(): Qt releases a pressed button when it is disabled, so
            // the other order would lose the pressed look.
            button->setDown(current);
            set_named_style(button, current ? "FlagCurrent" : "Flag");
            button->setStyleSheet(QStringLiteral("QPushButton:hover { background: #f2f2f2; }"));
        } catch (const std::exception&) {
            // A flag that cannot be restyled keeps its look.
        }
    }
}

}  // namespace zorvik
