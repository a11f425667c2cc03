/*
 * Stands in for a real importer in tests of the code that chooses and runs importers. A test
 * assigns the public function members to decide which questions get a yes, and the loading
 * overrides either throw the configured error text or pass a table of one cell through the base
 * class's result builders. The overrides are const, so what they record goes into a mutable list
 * that a test reads afterwards to check which calls came and in which order.
 */
#pragma once
// A configurable importer for testing the front door: each capability is a function (absent: no),
// and every call is logged.

#include <functional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "importers/base_importer.hpp"

namespace zorvik::testing {

class FakeImporter : public BaseImporter {
public:
    using PathTest = std::function<bool(const std::string& path, const std::string& log_system)>;
    using GroupTest = std::function<bool(const std::vector<std::string>& paths, const std::string& log_system)>;

    FakeImporter(std::string key, std::string name) : key_(std::move(key)), name_(std::move(name)) {}

    std::string system_key() const override { return key_; }
    std::string display_name() const override { return name_; }

    bool can_handle(const std::string& path, const std::string& log_system) const override {
        log("can_handle " + path + " " + log_system);
        // An unset std::function tests false, so the short circuit answers no; calling it empty
        // would throw std::bad_function_call.
        return handles && handles(path, log_system);
    }
    bool supports_preview(const std::string& path) const override {
        log("supports_preview " + path);
        return previews && previews(path, "");
    }
    bool supports_header_row_selection(const std::string& path) const override {
        // Leaves no entry in calls, so an expected call list must not contain this question.
        return header_rows && header_rows(path, "");
    }
    PreviewResult preview_file(const std::string& path, std::int64_t max_rows,
                               const std::optional<ImportOptions>& options) const override {
        // Logged before the throw, so a failed attempt is recorded too: f.csv with 5 rows and
        // options gives "preview_file f.csv 5 options".
        log("preview_file " + path + " " + std::to_string(max_rows) + (options ? " options" : ""));
        if (!load_error.empty()) throw ZorvikError(load_error);
        return build_preview_result(one_row_table(), {}, path);
    }
    ImportResult load_file(const std::string& path, std::int64_t header_row,
                           const std::optional<ImportOptions>& options) const override {
        log("load_file " + path + " " + std::to_string(header_row) + (options ? " options" : ""));
        if (!load_error.empty()) throw ZorvikError(load_error);
        return build_import_result(one_row_table(), {}, {path});
    }
    bool can_load_multiple(const std::vector<std::string>& paths, const std::string& log_system) const override {
        log("can_load_multiple " + std::to_string(paths.size()) + " " + log_system);
        // Without a group function the base class decides, but the question is already logged.
        return groups ? groups(paths, log_system) : BaseImporter::can_load_multiple(paths, log_system);
    }
    ImportResult load_files(const std::vector<std::string>& paths, std::int64_t header_row,
                            const std::optional<ImportOptions>& options) const override {
        std::string joined;
        for (const auto& p : paths) joined += " " + p;
        log("load_files" + joined);
        // Checked before the fallback, so a set error is thrown even when no group function
        // exists.
        if (!group_error.empty()) throw ZorvikError(group_error);
        if (!groups) return BaseImporter::load_files(paths, header_row, options);
        return build_import_result(one_row_table(), {}, paths, "Group of " + std::to_string(paths.size()));
    }

    static Table one_row_table() {
        Table t;
        t.append("value", Column::floats({1.0}));
        return t;
    }

    static PathTest yes() { return [](const std::string&, const std::string&) { return true; }; }
    static PathTest fails() {
        // The return type must be spelled out: a body that only throws deduces void, which does
        // not convert to a function returning bool.
        return [](const std::string&, const std::string&) -> bool { throw std::runtime_error("cannot read"); };
    }

    PathTest handles, previews, header_rows;
    GroupTest groups;
    std::string load_error;   // thrown by load_file and preview_file when set
    std::string group_error;  // thrown by load_files when set
    mutable std::vector<std::string> calls;

private:
    void log(std::string call) const { calls.push_back(std::move(call)); }
    std::string key_, name_;
};

}  // namespace zorvik::testing
