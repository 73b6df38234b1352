// Reading JSON documents: nesting beyond the bound is damage like a syntax error, so no value that
// deep is ever built for someone to copy or print recursively later.

#include "runtime/json_text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarnwell::runtime {
namespace {

std::string nested(int depth, const std::string& inner = "1") {
    return std::string(static_cast<std::size_t>(depth), '[') + inner
        + std::string(static_cast<std::size_t>(depth), ']');
}

// {"a":{"a":…1}}: `depth` objects inside each other.
std::string nested_objects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "{\"a\":";
    return text + "1" + std::string(static_cast<std::size_t>(depth), '}');
}

// [[],[],…]: `count` arrays side by side, two levels deep.
std::string siblings(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i)
        text += i ? ",[]" : "[]";
    return text + "]";
}

enum class Outcome { document, not_json, too_deep };

TEST(JsonDocument, DepthBoundAndSyntaxErrorsAreDamage) {
    const struct {
        const char* name;
        std::string text;
        Outcome outcome;
    } cases[] = {
        { "at the bound", nested(MAX_JSON_DEPTH), Outcome::document },
        { "objects at the bound", nested_objects(MAX_JSON_DEPTH), Outcome::document },
        { "one level beyond", nested(MAX_JSON_DEPTH + 1), Outcome::too_deep },
        { "objects beyond", nested_objects(MAX_JSON_DEPTH + 1), Outcome::too_deep },
        { "far beyond", nested(200000), Outcome::too_deep },
        { "deep but unclosed", std::string(200000, '['), Outcome::too_deep },
        // Brackets inside strings are text, also after an escaped quote.
        { "brackets in a string", "[\"" + std::string(100000, '[') + "\"]", Outcome::document },
        { "after an escaped quote", "{\"a\": \"\\\"" + std::string(100000, '{') + "\"}",
            Outcome::document },
        // An escaped backslash ends no string early, and none late either.
        { "after an escaped backslash", "[\"a\\\\\", " + nested(200000) + "]", Outcome::too_deep },
        // Closing brackets count down: many shallow values are no deep one.
        { "many siblings", siblings(20000), Outcome::document },
        { "empty text", "", Outcome::not_json },
        { "truncated", "{\"a\": [1, 2", Outcome::not_json },
        { "trailing text", "{} {}", Outcome::not_json },
        { "comment", "{} // note", Outcome::not_json },
        { "invalid UTF-8 in a string", "[\"\xff\"]", Outcome::not_json },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ordered = try_parse_json_document<nlohmann::ordered_json>(c.text);
        const auto plain = try_parse_json_document<nlohmann::json>(c.text);
        EXPECT_EQ(ordered.has_value(), c.outcome == Outcome::document);
        EXPECT_EQ(plain.has_value(), c.outcome == Outcome::document);
        if (c.outcome == Outcome::document) {
            EXPECT_EQ(parse_json_document(c.text), *ordered);
            continue;
        }
        try {
            parse_json_document(c.text);
            ADD_FAILURE() << "no JsonDocumentError";
        } catch (const JsonDocumentError& e) {
            EXPECT_EQ(e.too_deep, c.outcome == Outcome::too_deep) << e.what();
        }
    }
}

} // namespace
} // namespace tarnwell::runtime
