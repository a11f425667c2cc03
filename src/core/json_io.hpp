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

// Reading records the way a dict lookup does: the value under the key (null included) or none
// when the record is no object or lacks the key.
const nlohmann::ordered_json* find_key(const nlohmann::ordered_json& record, std::string_view key);
// Python's truth value of a JSON value: null, false, 0 and empty texts, lists and records are false.
bool truthy(const nlohmann::ordered_json& value);

}  // namespace zorvik
