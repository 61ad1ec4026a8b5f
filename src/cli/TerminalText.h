#pragma once
#include <iconv.h>

#include <string>
#include <string_view>

// Texts as a terminal may show them. The program's texts and the unit's (its version text)
// are Latin-1: they are converted to the terminal's encoding (the locale's character set),
// and every control character but line break and tab, C0 and C1 alike, is shown as \xNN, so
// the unit cannot drive the terminal. A character the encoding lacks is shown as '?'.
class TerminalText {
  public:
    // codeset: the terminal's encoding as iconv names it; empty: the current locale's
    // (nl_langinfo(CODESET), so main() calls setlocale first).
    explicit TerminalText(std::string codeset = {});
    ~TerminalText();
    TerminalText(const TerminalText&) = delete;
    TerminalText& operator=(const TerminalText&) = delete;

    const std::string& codeset() const { return codeset_; }
    // UTF-8: a character may take several bytes (what fits a terminal's width counts them).
    bool isUtf8() const { return utf8_; }
    std::string fromLatin1(std::string_view latin1) const;
    // The program's own texts, which may hold file names in the file system's bytes: kept as
    // they are but for the C0 controls and DEL, shown as \xNN (bytes 0x80-0x9F may be part of
    // a UTF-8 name).
    static std::string escapeControls(std::string_view bytes);

  private:
    std::string oneCharacter(unsigned char latin1) const;

    std::string codeset_;
    bool utf8_ = false;
    bool latin1_ = false;
    iconv_t converter_ = reinterpret_cast<iconv_t>(-1);
};
