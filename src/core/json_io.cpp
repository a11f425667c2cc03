/*
 * Writes and reads JSON in the form Python's json module would, and offers dict-like access to
 * parsed records. dump_json walks the value recursively through write, which lays out containers
 * itself and leaves scalars to nlohmann, except floats. parse_json reports bad input as nullopt,
 * and find_key and truthy then read the result without throwing on a missing key or an unexpected
 * type.
 */
#include "core/json_io.hpp"

#include <cmath>

#include "core/pynum.hpp"

namespace zorvik {

namespace {

using Json = nlohmann::ordered_json;

// nlohmann's scalar output matches Python's json module except for floats, where its Grisu2
// digits are not always the shortest; floats therefore go through py_repr.
void dump_scalar(const Json& value, std::string& out) {
    // The -1 asks for compact output, false keeps non-ASCII characters unescaped, and the replace
    // handler stops invalid UTF-8 from throwing.
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Appends the value at the current position without indenting its first line; the caller has
// already done that. depth counts the enclosing containers, so members sit at (depth + 1) * 2
// spaces and the closing bracket at depth * 2.
void write(const Json& value, int depth, std::string& out) {
    switch (value.type()) {
    case Json::value_t::object: {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ',';
            first = false;
            out += '\n';
            out.append(static_cast<std::size_t>(depth + 1) * 2, ' ');
            // Wrapping the key in a Json string gives it the same quoting and escaping as a string
            // value.
            dump_scalar(Json(it.key()), out);
            out += ": ";
            write(it.value(), depth + 1, out);
        }
        out += '\n';
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        out += '}';
        return;
    }
    case Json::value_t::array: {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto& item : value) {
            if (!first) out += ',';
            first = false;
            out += '\n';
            out.append(static_cast<std::size_t>(depth + 1) * 2, ' ');
            write(item, depth + 1, out);
        }
        out += '\n';
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        out += ']';
        return;
    }
    case Json::value_t::number_float: {
        double d = value.get<double>();
        if (std::isfinite(d)) {
            out += py_repr(d);
        } else {
            out += "null";
        }
        return;
    }
    default:
        dump_scalar(value, out);
        return;
    }
}

}  // namespace

std::string dump_json(const nlohmann::ordered_json& value) {
    std::string out;
    write(value, 0, out);
    return out;
}

std::optional<nlohmann::ordered_json> parse_json(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    try {
        // With exceptions off, a syntax error comes back as a discarded value, which must not
        // reach the caller as if it were data.
        Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        if (parsed.is_discarded()) return std::nullopt;
        return parsed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The pointer leads into record itself, so it is valid only as long as record lives and is not
// changed.
const nlohmann::ordered_json* find_key(const nlohmann::ordered_json& record, std::string_view key) {
    if (!record.is_object()) return nullptr;
    const auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
}

bool truthy(const nlohmann::ordered_json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer()) return v.get<std::int64_t>() != 0;
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() != 0;
    // NaN compares unequal to 0 and so counts as true, as in Python.
    if (v.is_number_float()) return v.get<double>() != 0.0;
    if (v.is_string() || v.is_array() || v.is_object()) return !v.empty();
    return true;
}

}  // namespace zorvik
