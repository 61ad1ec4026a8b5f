#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// JSON for scripts: one object or array built member by member, written as UTF-8. Texts from
// the unit and the message table are Latin-1 and are converted here; paths and device names
// keep the file system's bytes and are passed through addPath, which converts only what is
// not valid UTF-8 already (byte by byte, as Latin-1) so the output always parses.
std::string JsonLatin1String(std::string_view latin1);
std::string JsonPathString(std::string_view bytes);

class JsonObject {
  public:
    JsonObject& add(std::string_view key, std::string_view latin1Text);
    // A literal is a text, not a truth value.
    JsonObject& add(std::string_view key, const char* latin1Text) {
        return add(key, std::string_view(latin1Text));
    }
    JsonObject& addPath(std::string_view key, std::string_view bytes);
    JsonObject& add(std::string_view key, int64_t value);
    JsonObject& add(std::string_view key, bool value);
    JsonObject& addNull(std::string_view key);
    // A value already in JSON (an object or array built with these classes).
    JsonObject& addRaw(std::string_view key, std::string_view json);
    std::string str() const { return body_ + "}"; }
    // Whether a member of that key was added.
    bool has(std::string_view key) const;

  private:
    JsonObject& member(std::string_view key);
    std::string body_ = "{";
    std::vector<std::string> keys_;
    bool empty_ = true;
};

class JsonArray {
  public:
    JsonArray& addRaw(std::string_view json);
    std::string str() const { return body_ + "]"; }

  private:
    std::string body_ = "[";
    bool empty_ = true;
};
