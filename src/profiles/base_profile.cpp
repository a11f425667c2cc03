/*
 * Holds the settings of an edition as a value and converts them to and from JSON. to_runtime_dict
 * writes a profile under fixed keys and coerce_profile reads the same keys back. coerce_profile
 * takes either a finished profile, which it copies, or a JSON object, where it demands five keys
 * through required_text and gives the others defaults, with title_case supplying the display name.
 */
#include "profiles/base_profile.hpp"

#include <stdexcept>

#include <utf8proc.h>

#include "core/text.hpp"

namespace zorvik {

ProductProfile::ProductProfile(std::string app_name, std::string main_system, std::string system_display_name,
                               std::string primary_import_label, std::string secondary_import_label,
                               std::string app_class, std::vector<std::string> required_dirs,
                               std::optional<std::string> script_file)
    : app_name_(std::move(app_name)),
      main_system_(std::move(main_system)),
      system_display_name_(std::move(system_display_name)),
      primary_import_label_(std::move(primary_import_label)),
      secondary_import_label_(std::move(secondary_import_label)),
      app_class_(std::move(app_class)),
      required_dirs_(std::move(required_dirs)),
      script_file_(std::move(script_file)) {}

std::vector<std::string> ProductProfile::default_required_dirs() { return {"core", "importers", "ui", "product"}; }

ProductProfile ProductProfile::with_script_file(std::string script_file) const {
    // Works on a copy, so the profile it is called on keeps its own path. An empty text is stored
    // as a set value, not as none.
    ProductProfile copy = *this;
    copy.script_file_ = std::move(script_file);
    return copy;
}

nlohmann::ordered_json ProductProfile::to_runtime_dict() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["app_name"] = app_name_;
    out["main_system"] = main_system_;
    out["system_display_name"] = system_display_name_;
    out["primary_import_label"] = primary_import_label_;
    out["secondary_import_label"] = secondary_import_label_;
    out["app_class"] = app_class_;
    out["required_dirs"] = required_dirs_;
    // Without a path the key is still written, as null; coerce_profile reads null as no path
    // because it accepts only a string there.
    out["script_file"] = script_file_ ? nlohmann::ordered_json(*script_file_) : nlohmann::ordered_json(nullptr);
    return out;
}

namespace {

bool is_cased(char32_t c) {
    auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    // Digits, punctuation and letters of scripts without case do not count, so a letter after one
    // of them starts a word.
    return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT;
}

}  // namespace

std::string title_case(const std::string& text) {
    // A word starts after any character that is not cased, as in Python's str.title().
    std::u32string cps = to_u32(text);
    std::u32string out;
    bool in_word = false;
    for (char32_t c : cps) {
        std::string one = from_u32(std::u32string(1, c));
        std::string mapped = in_word ? to_lower(one) : to_upper(one);
        out += to_u32(mapped);
        // Tests the original character, not the mapped one. In "zlog_plot" the "_" is not cased,
        // so the "p" is raised and the result is "Zlog_Plot"; likewise "x2y" becomes "X2Y".
        in_word = is_cased(c);
    }
    return from_u32(out);
}

namespace {

std::string required_text(const nlohmann::ordered_json& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end())
        throw std::invalid_argument(std::string("Produktprofil unvollständig: '") + key + "' fehlt");
    if (it->is_string()) return it->get<std::string>();
    // A value of another type is taken as its JSON text: 5 gives "5" and null gives "null". Only a
    // missing key fails; an empty text passes.
    return it->dump();
}

}  // namespace

ProductProfile coerce_profile(const ProfileSource& profile) {
    if (const auto* record = std::get_if<ProductProfile>(&profile)) return *record;
    const auto& map = std::get<nlohmann::ordered_json>(profile);
    if (!map.is_object()) throw std::invalid_argument("Produktprofil muss ein Schlüssel/Wert-Objekt sein");
    std::string app_name = required_text(map, "app_name");
    std::string main_system = required_text(map, "main_system");
    std::string primary = required_text(map, "primary_import_label");
    std::string secondary = required_text(map, "secondary_import_label");
    std::string app_class = required_text(map, "app_class");
    std::string display = title_case(main_system);
    // Unlike the required keys, a value that is not a string is ignored here and the derived name
    // stays.
    if (auto it = map.find("system_display_name"); it != map.end() && it->is_string()) display = it->get<std::string>();
    std::vector<std::string> dirs = ProductProfile::default_required_dirs();
    if (auto it = map.find("required_dirs"); it != map.end() && it->is_array()) {
        // A given array replaces the defaults entirely: [] leaves no folders, while a missing key
        // or another type keeps all four.
        dirs.clear();
        for (const auto& d : *it) dirs.push_back(d.is_string() ? d.get<std::string>() : d.dump());
    }
    std::optional<std::string> script;
    if (auto it = map.find("script_file"); it != map.end() && it->is_string()) script = it->get<std::string>();
    return ProductProfile(std::move(app_name), std::move(main_system), std::move(display), std::move(primary),
                          std::move(secondary), std::move(app_class), std::move(dirs), std::move(script));
}

}  // namespace zorvik
