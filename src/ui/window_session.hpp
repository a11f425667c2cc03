#pragma once
// What the tabs read of the window, and the few things they may ask of it.
//
// A tab never reaches into another tab or into the window's fields: it reads the current dataset,
// the view and the language through the session (read-only), and hands the window a command
// through the host. What one tab changes reaches the others through the window.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "core/i18n.hpp"
#include "core/table.hpp"
#include "core/view/dataset_view.hpp"
#include "importers/import_manager.hpp"

namespace zorvik {

class CSVZorvikApp;
class DataRepository;
class DialogService;
struct DatasetState;
struct ViewState;

class WindowSession {
public:
    explicit WindowSession(const CSVZorvikApp& window) : window_(window) {}

    // The key's text in the window's language, {name} placeholders filled.
    QString text(std::string_view key, const TrValues& values = {}) const;
    const std::string& language_code() const;
    const DatasetState& dataset() const;
    const ViewState& view() const;
    // The import history; null before the window's start-up made it.
    DataRepository* repository() const;
    DialogService& dialogs() const;
    // The X control's label as its canonical value (see CSVZorvikApp::_canonical_x_selection).
    std::optional<std::string> canonical_x(std::string_view label) const;
    std::vector<std::string> selected_y_columns() const;
    // Short text of a range token; any other text unchanged.
    QString range_text(std::optional<std::string_view> range) const;
    // A table mode or scope text of any language in the current language.
    std::string translated_mode(std::string_view text) const;

private:
    const CSVZorvikApp& window_;
};

// The window's side of a tab's commands.
class TabHost {
public:
    // Runs user-triggered work; a std::exception becomes an error box.
    virtual void run_guarded(const std::function<void()>& work) = 0;
    virtual void set_status_key(std::string_view key, TrValues values = {}) = 0;
    // Makes a stored import the current dataset and shows the chart.
    virtual void show_history_import(Table df, const std::string& current_file, ImportMeta meta) = 0;
    // The rows and X values inside the chart's visible range (ActiveRangeError when it is unreadable).
    virtual ActiveView visible_view() = 0;

protected:
    ~TabHost() = default;
};

}  // namespace zorvik
