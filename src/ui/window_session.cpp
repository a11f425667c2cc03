/*
 * Each accessor forwards to the window held by reference and stores nothing itself, so a tab reads
 * the language, dataset and view as they are at the moment of the call. The session must not
 * outlive the window.
 */
#include "ui/window_session.hpp"

#include "ui/main_window.hpp"

namespace zorvik {

QString WindowSession::text(std::string_view key, const TrValues& values) const { return window_.tr(key, values); }

const std::string& WindowSession::language_code() const { return window_.language.language_code; }

const DatasetState& WindowSession::dataset() const { return window_.dataset; }

const ViewState& WindowSession::view() const { return window_.view; }

// The services keep ownership; callers borrow this pointer and must not delete it.
DataRepository* WindowSession::repository() const { return window_.services.repo.get(); }

DialogService& WindowSession::dialogs() const { return window_.dialogs(); }

std::optional<std::string> WindowSession::canonical_x(std::string_view label) const {
    return window_._canonical_x_selection(label);
}

std::vector<std::string> WindowSession::selected_y_columns() const { return window_._get_selected_y_cols(); }

QString WindowSession::range_text(std::optional<std::string_view> range) const { return window_.range_text(range); }

std::string WindowSession::translated_mode(std::string_view text) const { return window_.translated_mode(text); }

}  // namespace zorvik
