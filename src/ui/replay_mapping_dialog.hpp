#pragma once
// The manual replay column mapping: one choice per role (automatic, do not use, or a column),
// each choice's value kept as item data so a column called like a choice text stays a column.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <QDialog>

#include "replay/replay_records.hpp"

class QComboBox;
class QPushButton;

namespace zorvik {

class ReplayMappingDialog : public QDialog {
public:
    enum class Outcome { cancelled, applied, reset };

    // `columns` are the offered column names in table order; each list starts at the role's value
    // in `current` (a mapped column that is not offered is added, so applying keeps it).
    ReplayMappingDialog(QWidget* parent, const std::vector<std::string>& columns, const ReplayManualMapping& current,
                        std::string_view language);

    // The list of a role of REPLAY_MAPPING_ROLES; null for another key.
    QComboBox* choice(std::string_view role) const;
    QPushButton* reset_button() const { return reset_button_; }
    QPushButton* cancel_button() const { return cancel_button_; }
    QPushButton* apply_button() const { return apply_button_; }

    // How the dialog was closed; cancelled also for the window frame.
    Outcome outcome() const { return outcome_; }
    // The record the current choices make: every role not on automatic.
    ReplayManualMapping chosen_mapping() const;

    // Centred over the window horizontally, a third down vertically, never left of or above it.
    void place_over(const QWidget* window);

private:
    void finish(Outcome outcome);

    std::array<QComboBox*, REPLAY_MAPPING_ROLES.size()> choices_{};
    QPushButton* reset_button_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QPushButton* apply_button_ = nullptr;
    Outcome outcome_ = Outcome::cancelled;
};

}  // namespace zorvik
