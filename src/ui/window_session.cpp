#include "ui/window_session.hpp"

#include "ui/main_window.hpp"

namespace zorvik {

QString WindowSession::text(std::string_view key, const TrValues& values) const { return window_.tr(key, values); }

const std::string& WindowSession::language_code() const { return window_.language.language_code; }

const DatasetState& WindowSession::dataset() const { return window_.dataset; }

const ViewState& WindowSession::view() const { return window_.view; }

DataRepository* WindowSession::repository() const { return window_.services.repo.get(); }

DialogService& WindowSession::dialogs() const { return window_.dialogs(); }

}  // namespace zorvik
