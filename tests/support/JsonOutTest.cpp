/*
 * Checks the exact text the JSON writer gives for Latin-1 strings, for paths and for nested
 * values. Objects and arrays are built by chained calls, and an inner one goes in through addRaw()
 * as the finished text of its str().
 */
#include "support/JsonOut.h"

#include <gtest/gtest.h>

TEST(JsonOutTest, Latin1TextsBecomeUtf8AndControlsAreEscaped) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The last input needs its length of 5, since it starts with a NUL that would otherwise end
    // it.
    const Case cases[] = {
        {"HV OS 4.50", "\"HV OS 4.50\""},
        {"caf\xE9", "\"caf\xC3\xA9\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nnext\ttab", "\"line\\nnext\\ttab\""},
        {std::string("\x00\x1b\x7f\x85\xa0", 5), "\"\\u0000\\u001B\\u007F\\u0085\xC2\xA0\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonLatin1String(c.in), c.out) << c.in;
}

TEST(JsonOutTest, PathsKeepValidUtf8AndConvertStrayBytes) {
    EXPECT_EQ(JsonPathString("/tmp/caf\xC3\xA9.hex"), "\"/tmp/caf\xC3\xA9.hex\"");
    // E9 before a dot starts no valid UTF-8 sequence, so it is taken as Latin-1 and becomes C3 A9.
    EXPECT_EQ(JsonPathString("/tmp/caf\xE9.hex"), "\"/tmp/caf\xC3\xA9.hex\"");
    EXPECT_EQ(JsonPathString("\xC3"), "\"\xC3\x83\"");                         // cut sequence
    EXPECT_EQ(JsonPathString("\xED\xA0\x80"), "\"\xC3\xAD\xC2\xA0\\u0080\"");  // surrogate
}

TEST(JsonOutTest, ObjectsAndArraysNest) {
    JsonArray ports;
    ports.addRaw(JsonObject().add("com", int64_t{1}).addPath("device", "/dev/ttyS0").str());
    ports.addRaw(JsonObject().add("exists", false).addNull("serial").str());
    EXPECT_EQ(
        JsonObject().addRaw("ports", ports.str()).add("ok", true).str(),
        "{\"ports\":[{\"com\":1,\"device\":\"/dev/ttyS0\"},{\"exists\":false,\"serial\":null}],"
        "\"ok\":true}");
    EXPECT_EQ(JsonArray().str(), "[]");
    EXPECT_EQ(JsonObject().str(), "{}");
}
