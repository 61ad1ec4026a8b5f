/*
 * Checks the JSON reader against the writer and on its own. Text from JsonObject and JsonArray
 * must parse to the same values and be written back byte for byte, while input outside the
 * accepted form gives no value at all. That form has 64-bit whole numbers, unique keys, valid
 * UTF-8 and a bounded depth.
 */
#include "support/JsonRead.h"

#include <gtest/gtest.h>

#include "support/JsonOut.h"

namespace {

TEST(JsonReadTest, ReadsWhatTheWriterWrites) {
    // add() takes Latin-1 and addPath() takes UTF-8, so the same letter goes in as E9 and as C3 A9
    // and is read back as C3 A9 from both. The smallest number is written as a subtraction because
    // 9223372036854775808 does not fit in int64_t.
    const std::string written =
        JsonObject()
            .add("schema", "qor.job/1")
            .add("version", std::string_view("HV OS \xe9\x01\n"))
            .addPath("path", "/tmp/caf\xc3\xa9 \"x\"\\.zip")
            .add("bytes", int64_t{-9223372036854775807 - 1})
            .add("big", int64_t{9223372036854775807})
            .add("ok", true)
            .addNull("none")
            .addRaw("images", JsonArray().addRaw("{}").addRaw("[]").addRaw("0").str())
            .str();
    const auto value = ParseJson(written);
    ASSERT_TRUE(value) << written;
    EXPECT_EQ(value->textOf("schema"), "qor.job/1");
    EXPECT_EQ(value->textOf("version"), "HV OS \xc3\xa9\x01\n");
    EXPECT_EQ(value->textOf("path"), "/tmp/caf\xc3\xa9 \"x\"\\.zip");
    EXPECT_EQ(value->numberOf("bytes"), INT64_MIN);
    EXPECT_EQ(value->numberOf("big"), INT64_MAX);
    EXPECT_TRUE(value->find("ok")->boolean);
    EXPECT_EQ(value->find("none")->type, JsonValue::Type::Null);
    EXPECT_EQ(value->find("images")->items.size(), 3u);
    // Written back, it is the same text.
    EXPECT_EQ(WriteJson(*value), written);
}

TEST(JsonReadTest, EscapesAndSpaces) {
    const auto value = ParseJson(" {\"a\" : [ \"\\u00e9\\ud83d\\ude00\\/\\b\\f\\n\\r\\t\" ] }\r\n");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->find("a")->items[0].text, "\xc3\xa9\xf0\x9f\x98\x80/\b\f\n\r\t");
}

TEST(JsonReadTest, AnythingElseIsNoValue) {
    const char* refused[] = {
        "",
        "{",
        "{\"a\":1,}",
        "[1,]",
        "{\"a\":1}{}",
        "{\"a\":1} x",
        "{\"a\":1,\"a\":2}",  // a key twice
        "{a:1}",
        "'a'",
        "01",
        "-",
        "1.5",  // the program writes whole numbers only
        "1e3",
        "9223372036854775808",
        "-9223372036854775809",
        "tru",
        "nul",
        "\"\\x\"",
        "\"\\u12\"",
        "\"\\ud800\"",  // half a pair
        "\"\\udc00\"",
        "\"a\nb\"",          // a raw control
        "\"\xe9\"",          // not UTF-8
        "\"\xc0\xaf\"",      // overlong
        "\"\xed\xa0\x80\"",  // a surrogate in UTF-8
        "\"abc",
    };
    for (const char* text : refused)
        EXPECT_FALSE(ParseJson(text)) << text;
    // Nesting is bounded.
    EXPECT_TRUE(ParseJson(std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']')));
    // The brackets balance, so depth is the one reason to refuse this text.
    EXPECT_FALSE(
        ParseJson(std::string(kJsonMaxDepth + 1, '[') + std::string(kJsonMaxDepth + 1, ']')));
}

}  // namespace
