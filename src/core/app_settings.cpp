/*
 * Keeps the settings in memory as one JSON object and mirrors them to a file. Loading starts from
 * the defaults and lays the file's values over them, and each set() rewrites the whole file.
 */
#include "core/app_settings.hpp"

#include "core/atomic_file.hpp"
#include "core/json_io.hpp"

namespace zorvik {

AppSettings::Json AppSettings::DEFAULTS() { return Json{{"log_system", "powerbox"}}; }

AppSettings::AppSettings(std::filesystem::path path, const Json& defaults) : path_(std::move(path)) {
    if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path());
    defaults_ = DEFAULTS();
    if (defaults.is_object())
        for (const auto& [key, value] : defaults.items()) defaults_[key] = value;
    data_ = defaults_;
    load();
}

AppSettings::Json AppSettings::get(const std::string& key, const Json& fallback) const {
    auto it = data_.find(key);
    return it == data_.end() ? fallback : *it;
}

void AppSettings::set(const std::string& key, Json value) {
    // A key outside the defaults is stored and written too, but the next load() drops it.
    data_[key] = std::move(value);
    save();
}

void AppSettings::load() {
    data_ = defaults_;
    std::string text;
    try {
        text = read_file_bytes(path_);
    } catch (const std::exception&) {
        return;
    }
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) return;
    // Walks the known keys, not the file's: an unknown key is left out here and disappears from
    // disk at the next save().
    for (auto& [key, value] : data_.items()) {
        auto it = parsed->find(key);
        if (it != parsed->end()) value = *it;
    }
}

void AppSettings::save() const {
    try {
        write_file_atomic(path_, dump_json(data_));
    } catch (const std::exception&) {
        // The settings never stop the program.
    }
}

}  // namespace zorvik
