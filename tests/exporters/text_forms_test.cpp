#include "exporters/text_forms.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace ex = tarnwell::exporters;
using Json = nlohmann::ordered_json;

TEST(ValueText, EachKindOfValue) {
    const struct {
        Json value;
        std::string text;
    } cases[] = {
        { Json("Größe ✓"), "Größe ✓" },
        { Json(""), "" },
        { Json(std::int64_t { 0 }), "0" },
        { Json(std::int64_t { 1234567 }), "1234567" },
        { Json(std::int64_t { -42 }), "-42" },
        { Json(0.0), "0.0" },
        { Json(100.0), "100.0" },
        { Json(37.5), "37.5" },
        { Json(0.1), "0.1" },
        { Json(1.0 / 3.0 * 100), "33.33333333333333" },
        { Json(5e-05), "5e-05" },
        { Json(0.0001), "0.0001" },
        { Json(0.00012), "0.00012" },
        { Json(1.5e-07), "1.5e-07" },
        { Json(1e16), "1e+16" },
        { Json(123456789012345.0), "123456789012345.0" },
        { Json(true), "True" },
        { Json(false), "False" },
        { Json(nullptr), "" },
        { Json::array(), "[]" },
        { Json::array({ "a", "b \"c\"" }), "[\"a\", \"b \\\"c\\\"\"]" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ex::value_text(c.value), c.text) << c.value.dump();
}

TEST(JsonText, LayoutOfContainersAndScalars) {
    Json data = Json::object();
    data["schema"] = "s";
    data["empty_list"] = Json::array();
    data["empty_object"] = Json::object();
    data["list"] = Json::array({ 1, 2.5, true, nullptr });
    data["nested"] = Json::object();
    data["nested"]["percent"] = 100.0;
    data["nested"]["tiny"] = 5e-05;
    EXPECT_EQ(ex::json_text(data),
        "{\n"
        "  \"schema\": \"s\",\n"
        "  \"empty_list\": [],\n"
        "  \"empty_object\": {},\n"
        "  \"list\": [\n"
        "    1,\n"
        "    2.5,\n"
        "    true,\n"
        "    null\n"
        "  ],\n"
        "  \"nested\": {\n"
        "    \"percent\": 100.0,\n"
        "    \"tiny\": 5e-05\n"
        "  }\n"
        "}\n");
    EXPECT_EQ(ex::json_text(Json::array()), "[]\n");
    EXPECT_EQ(ex::json_text(Json::object()), "{}\n");
}

TEST(JsonText, StringEscapes) {
    const struct {
        std::string raw;
        std::string escaped;
    } cases[] = {
        { "plain", "\"plain\"" },
        { "quote \" backslash \\", "\"quote \\\" backslash \\\\\"" },
        { "\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\"" },
        { std::string("nul\0", 4) + "\x01\x1b\x1f", "\"nul\\u0000\\u0001\\u001b\\u001f\"" },
        // Non-ASCII, DEL and the slash stay as they are.
        { "Größe ✓ 😀 \x7f /", "\"Größe ✓ 😀 \x7f /\"" },
        // A byte that is no UTF-8 becomes U+FFFD instead of breaking the file.
        { "a\xff"
          "b",
            "\"a\xEF\xBF\xBD"
            "b\"" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ex::json_text(Json(c.raw)), c.escaped + "\n") << c.raw;
}

TEST(JsonText, NonFiniteNumbersBecomeNull) {
    EXPECT_EQ(ex::json_text(Json(std::numeric_limits<double>::quiet_NaN())), "null\n");
    EXPECT_EQ(ex::json_text(Json(std::numeric_limits<double>::infinity())), "null\n");
}

TEST(DelimitedField, QuotingBySeparator) {
    const struct {
        std::string field;
        char separator;
        std::string written;
    } cases[] = {
        { "plain text", ';', "plain text" },
        { "", ';', "" },
        { "a;b", ';', "\"a;b\"" },
        { "a;b", '\t', "a;b" },
        { "a\tb", '\t', "\"a\tb\"" },
        { "a\tb", ';', "a\tb" },
        { "say \"hi\"", ';', "\"say \"\"hi\"\"\"" },
        { "say \"hi\"", '\t', "\"say \"\"hi\"\"\"" },
        { "line\r\nbreak", ';', "\"line\r\nbreak\"" },
        { "cr\ronly", '\t', "\"cr\ronly\"" },
        { "lf\nonly", ';', "\"lf\nonly\"" },
        { "& < > \x01 ✓", ';', "& < > \x01 ✓" },
    };
    for (const auto& c : cases) {
        std::string out;
        ex::append_delimited_field(out, c.field, c.separator);
        EXPECT_EQ(out, c.written) << c.field << " / separator " << int(c.separator);
    }
}

TEST(XmlEscaped, ModesAndForbiddenCharacters) {
    const std::string raw
        = "a&b<c>d\"e'f\tg\nh\ri\x01j\x0bk\x1f\x7fl\xEF\xBF\xBEm\xEF\xBF\xBFn\xEF\xBF\xBDo";
    // Controls other than tab, LF and CR, U+FFFE and U+FFFF are left out; U+FFFD and DEL stay.
    EXPECT_EQ(ex::xml_escaped(raw, ex::XmlEscape::text),
        "a&amp;b&lt;c&gt;d\"e'f\tg\nh\rijk\x7flmn\xEF\xBF\xBDo");
    EXPECT_EQ(ex::xml_escaped(raw, ex::XmlEscape::cell),
        "a&amp;b&lt;c&gt;d&quot;e'f\tg\nh\rijk\x7flmn\xEF\xBF\xBDo");
    EXPECT_EQ(ex::xml_escaped(raw, ex::XmlEscape::attribute),
        "a&amp;b&lt;c&gt;d&quot;e'f&#09;g&#10;h&#13;ijk\x7flmn\xEF\xBF\xBDo");
    EXPECT_EQ(ex::xml_escaped("\x01\x02", ex::XmlEscape::text), "");
    EXPECT_EQ(ex::xml_escaped("bad \xC3 byte", ex::XmlEscape::text), "bad \xEF\xBF\xBD byte");
    // A trailing EF BF that is cut short is invalid UTF-8 and repaired, never read past the end.
    EXPECT_EQ(ex::xml_escaped("x\xEF\xBF", ex::XmlEscape::text), "x\xEF\xBF\xBD");
}
