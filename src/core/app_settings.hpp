#pragma once
// The settings store: one JSON object in "settings.json"; only its known keys survive a load.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace zorvik {

class AppSettings {
public:
    using Json = nlohmann::ordered_json;

    // Class-level defaults: {"log_system": "powerbox"}.
    static Json DEFAULTS();

    // Creates the file's folder (throws when that fails), lays `defaults` over DEFAULTS and loads.
    explicit AppSettings(std::filesystem::path path, const Json& defaults = Json::object());

    // The stored value (whatever its JSON type, null included), or `fallback` when the key is absent.
    Json get(const std::string& key, const Json& fallback = nullptr) const;
    // Stores the value and saves at once.
    void set(const std::string& key, Json value);

    void load();
    // Writes the whole store; a failed write is ignored (the value stays set for this run).
    void save() const;

    const std::filesystem::path& path() const { return path_; }
    const Json& defaults() const { return defaults_; }
    const Json& data() const { return data_; }

private:
    std::filesystem::path path_;
    Json defaults_;
    Json data_;
};

}  // namespace zorvik
