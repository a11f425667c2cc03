#pragma once
// JSON files as the program writes and reads them: UTF-8, two-space indent, non-ASCII kept,
// integers as integers, floats in Python's repr form, NaN and infinities as null.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvik {

// No trailing newline. Invalid UTF-8 in strings is replaced by U+FFFD instead of failing.
std::string dump_json(const nlohmann::ordered_json& value);

// nullopt when the text is not one JSON value; a leading UTF-8 BOM is skipped.
std::optional<nlohmann::ordered_json> parse_json(std::string_view text);

}  // namespace zorvik
