/*
 * Fixes the written form of JSON and what the parser accepts, first apart and then as a round
 * trip. Objects keep the order in which their keys were added, both when written and when read.
 * Input that cannot be parsed gives an empty result.
 */
#include "core/json_io.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using Json = nlohmann::ordered_json;

TEST(DumpJson, LayoutLikePythonJsonDumpIndent2) {
    Json doc;
    doc["log_system"] = "hott";
    doc["ä"] = Json::array({1, 2.5, std::nan("")});
    doc["n"] = 3;
    doc["f"] = 2.0;
    doc["inf"] = -std::numeric_limits<double>::infinity();
    doc["empty"] = Json::object();
    doc["list"] = Json::array();
    doc["nested"] = {{"ok", true}, {"none", nullptr}};
    // JSON has no NaN or infinity, so both are written as null. 2.0 keeps its decimal point and
    // therefore reads back as a float.
    EXPECT_EQ(dump_json(doc),
              "{\n"
              "  \"log_system\": \"hott\",\n"
              "  \"ä\": [\n"
              "    1,\n"
              "    2.5,\n"
              "    null\n"
              "  ],\n"
              "  \"n\": 3,\n"
              "  \"f\": 2.0,\n"
              "  \"inf\": null,\n"
              "  \"empty\": {},\n"
              "  \"list\": [],\n"
              "  \"nested\": {\n"
              "    \"ok\": true,\n"
              "    \"none\": null\n"
              "  }\n"
              "}");
}

TEST(DumpJson, ScalarsAndStrings) {
    struct Case {
        Json value;
        std::string expected;
    };
    // -9007199254740993 is one beyond 2^53 in size and would change as a double, so integers must
    // be written as integers. The byte 0xFF is not valid UTF-8 and comes out as the replacement
    // character U+FFFD instead of making the dump fail.
    const std::vector<Case> cases = {
        {0.1 + 0.2, "0.30000000000000004"},
        {1e16, "1e+16"},
        {1e-5, "1e-05"},
        {-0.0, "-0.0"},
        {std::int64_t{-9007199254740993}, "-9007199254740993"},
        {std::uint64_t{18446744073709551615ULL}, "18446744073709551615"},
        {"tab\tquote\"back\\ctl\x01", "\"tab\\tquote\\\"back\\\\ctl\\u0001\""},
        {"bad \xff byte", "\"bad \xEF\xBF\xBD byte\""},
    };
    for (const auto& c : cases) EXPECT_EQ(dump_json(c.value), c.expected);
}

TEST(ParseJson, AcceptsBomAndRejectsGarbage) {
    // The first three bytes are the UTF-8 byte order mark.
    auto parsed = parse_json("\xEF\xBB\xBF{\"b\": 1, \"a\": [2.5, \"ü\"]}");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->begin().key(), "b");  // insertion order kept
    EXPECT_EQ(parsed->at("a").at(1), "ü");
    EXPECT_TRUE(parsed->at("b").is_number_integer());

    // Empty or cut off input, text after the value, NaN, a trailing comma and invalid UTF-8.
    for (std::string_view bad : {"", "{", "{\"a\": 1} x", "NaN", "[1,]", "\"\xff\""}) {
        EXPECT_FALSE(parse_json(bad).has_value()) << bad;
    }
}

TEST(ParseJson, RoundTripsDump) {
    // Finite numbers only, as a NaN would come back as null.
    Json doc = {{"x", 0.1}, {"y", Json::array({1, "two", nullptr})}};
    EXPECT_EQ(parse_json(dump_json(doc)), doc);
}

}  // namespace
}  // namespace zorvik
