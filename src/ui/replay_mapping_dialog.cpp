/*
 * Builds a modal dialog with one drop-down list per replay role and turns the selections back into
 * a mapping record. The constructor fills each list with the two fixed choices and the offered
 * columns, then selects the role's present value. All three buttons close through finish(), which
 * notes the outcome before the dialog ends. The caller runs the dialog, reads the outcome and asks
 * for the chosen mapping only if it was applied.
 */
#include "ui/replay_mapping_dialog.hpp"
#include "ui/qt_text.hpp"

#include <algorithm>

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/i18n.hpp"
#include "replay/replay_builder.hpp"
#include "ui/window_style.hpp"

namespace zorvik {

namespace {

// Matched to REPLAY_MAPPING_ROLES by position. A role added there needs its key at the same index
// here: a missing entry still compiles and leaves an empty key, while a wrong order puts labels on
// the wrong lists.
constexpr std::array<std::string_view, REPLAY_MAPPING_ROLES.size()> ROLE_LABEL_KEYS = {
    tr_key("replay_mapping_time"),     tr_key("replay_mapping_latitude"), tr_key("replay_mapping_longitude"),
    tr_key("replay_mapping_altitude"), tr_key("replay_mapping_speed"),    tr_key("replay_mapping_course"),
};

// A role that is absent and one stored with an empty value both read as automatic.
std::string stored_value(const ReplayManualMapping& mapping, std::string_view role) {
    const auto it = mapping.find(role);
    if (it == mapping.end() || it->second.empty()) return std::string(REPLAY_MAPPING_AUTO);
    return it->second;
}

}  // namespace

ReplayMappingDialog::ReplayMappingDialog(QWidget* parent, const std::vector<std::string>& columns,
                                         const ReplayManualMapping& current, std::string_view language)
    : QDialog(parent) {
    const auto text = [&](std::string_view key) { return qs(tr_text(key, language)); };
    setObjectName(QStringLiteral("replay_mapping_dialog"));
    setWindowTitle(text("replay_mapping_title"));
    setModal(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetFixedSize);  // not resizable
    auto* frame = new QFrame(this);
    outer->addWidget(frame);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    grid->setColumnStretch(1, 1);

    auto* intro = new QLabel(text("replay_mapping_intro"), frame);
    intro->setObjectName(QStringLiteral("replay_mapping_intro"));
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    intro->setMaximumWidth(560);
    intro->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    intro->setContentsMargins(0, 0, 0, 10);
    grid->addWidget(intro, 0, 0, 1, 2);

    for (std::size_t r = 0; r < REPLAY_MAPPING_ROLES.size(); ++r) {
        // Grid row 0 holds the intro, so the role at index 2 sits in row 3 and the buttons take
        // the row after the last role.
        const int row = static_cast<int>(r) + 1;
        auto* label = new QLabel(text(ROLE_LABEL_KEYS[r]), frame);
        label->setTextFormat(Qt::PlainText);
        label->setContentsMargins(0, 4, 10, 4);
        grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);

        auto* combo = new QComboBox(frame);
        combo->setObjectName(qs(REPLAY_MAPPING_ROLES[r]));
        combo->setEditable(false);
        // The width follows a fixed number of characters instead of the longest item, so a very
        // long column name cannot stretch the dialog.
        combo->setMinimumContentsLength(52);
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        combo->addItem(text("replay_mapping_auto"), qs(REPLAY_MAPPING_AUTO));
        combo->addItem(text("replay_mapping_none"), qs(REPLAY_MAPPING_NONE));
        for (const auto& column : columns) combo->addItem(qs(column), qs(column));
        const QString value = qs(stored_value(current, REPLAY_MAPPING_ROLES[r]));
        // The search goes by item data, not by the shown text, which changes with the language.
        int index = combo->findData(value);
        if (index < 0) {
            // A mapped column this dataset does not offer stays in the record until changed.
            combo->addItem(value, value);
            // The added item is the last one. With two fixed choices and three columns it gets
            // index 5 of a count of 6.
            index = combo->count() - 1;
        }
        combo->setCurrentIndex(index);
        label->setBuddy(combo);
        grid->addWidget(combo, row, 1);
        choices_[r] = combo;
    }

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 12, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    reset_button_ = new QPushButton(text("replay_mapping_reset"), frame);
    reset_button_->setObjectName(QStringLiteral("replay_mapping_reset"));
    cancel_button_ = new QPushButton(text("replay_mapping_cancel"), frame);
    cancel_button_->setObjectName(QStringLiteral("replay_mapping_cancel"));
    apply_button_ = new QPushButton(text("replay_mapping_apply"), frame);
    apply_button_->setObjectName(QStringLiteral("replay_mapping_apply"));
    set_named_style(apply_button_, "Primary");
    apply_button_->setDefault(true);
    for (QPushButton* button : {reset_button_, cancel_button_, apply_button_}) buttons->addWidget(button);
    grid->addLayout(buttons, static_cast<int>(REPLAY_MAPPING_ROLES.size()) + 1, 0, 1, 2);

    connect(reset_button_, &QPushButton::clicked, this, [this] { finish(Outcome::reset); });
    connect(cancel_button_, &QPushButton::clicked, this, [this] { finish(Outcome::cancelled); });
    connect(apply_button_, &QPushButton::clicked, this, [this] { finish(Outcome::applied); });
}

// Compares the role keys in order; the position found is also the position in choices_, as the
// constructor filled both by the same index.
QComboBox* ReplayMappingDialog::choice(std::string_view role) const {
    for (std::size_t r = 0; r < REPLAY_MAPPING_ROLES.size(); ++r)
        if (REPLAY_MAPPING_ROLES[r] == role) return choices_[r];
    return nullptr;
}

// Passes on every role with its item data, those on automatic included;
// replay_mapping_from_choices makes the record from them.
ReplayManualMapping ReplayMappingDialog::chosen_mapping() const {
    std::vector<std::pair<std::string, std::string>> values;
    for (std::size_t r = 0; r < REPLAY_MAPPING_ROLES.size(); ++r)
        values.emplace_back(REPLAY_MAPPING_ROLES[r], choices_[r]->currentData().toString().toStdString());
    return replay_mapping_from_choices(values);
}

// The size is settled first, since the offsets depend on it. A 600 x 300 dialog over a 1200 x 900
// window is moved 300 right and 200 down from the window's corner; if the dialog is larger than
// the window, the offset is 0.
void ReplayMappingDialog::place_over(const QWidget* window) {
    if (!window) return;
    adjustSize();
    const QSize own = sizeHint();
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    move(origin.x() + std::max((window->width() - own.width()) / 2, 0),
         origin.y() + std::max((window->height() - own.height()) / 3, 0));
}

// The outcome is stored before reject() or accept() ends exec(). Reset and apply both accept, so
// callers have to tell them apart by outcome() and not by the dialog's result code.
void ReplayMappingDialog::finish(Outcome outcome) {
    outcome_ = outcome;
    if (outcome == Outcome::cancelled)
        reject();
    else
        accept();
}

}  // namespace zorvik
