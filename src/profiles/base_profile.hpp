#pragma once
// An edition of the program is nothing but this record.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvik {

class ProductProfile {
public:
    ProductProfile(std::string app_name, std::string main_system, std::string system_display_name,
                   std::string primary_import_label, std::string secondary_import_label,
                   std::string app_class, std::vector<std::string> required_dirs = default_required_dirs(),
                   std::optional<std::string> script_file = std::nullopt);

    static std::vector<std::string> default_required_dirs();

    const std::string& app_name() const { return app_name_; }
    const std::string& main_system() const { return main_system_; }
    const std::string& system_display_name() const { return system_display_name_; }
    const std::string& primary_import_label() const { return primary_import_label_; }
    const std::string& secondary_import_label() const { return secondary_import_label_; }
    const std::string& app_class() const { return app_class_; }
    const std::vector<std::string>& required_dirs() const { return required_dirs_; }
    const std::optional<std::string>& script_file() const { return script_file_; }

    // A copy with another script file; this record stays as it is.
    ProductProfile with_script_file(std::string script_file) const;
    // The eight fields under their names (required_dirs as a list, no script file as null).
    nlohmann::ordered_json to_runtime_dict() const;

    bool operator==(const ProductProfile&) const = default;

private:
    std::string app_name_;
    std::string main_system_;
    std::string system_display_name_;
    std::string primary_import_label_;
    std::string secondary_import_label_;
    std::string app_class_;
    std::vector<std::string> required_dirs_;
    std::optional<std::string> script_file_;
};

// A profile as it comes, or a key/value map with the profile's fields.
using ProfileSource = std::variant<ProductProfile, nlohmann::ordered_json>;

// A record is returned unchanged; a map must hold app_name, main_system, primary_import_label,
// secondary_import_label and app_class (std::invalid_argument otherwise).
ProductProfile coerce_profile(const ProfileSource& profile);

// "hott" -> "Hott", "edge tx" -> "Edge Tx": first letter of each word upper case, the rest lower.
std::string title_case(const std::string& text);

}  // namespace zorvik
