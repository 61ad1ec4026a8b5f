#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "support/SerialPeer.h"

// A far end of a serial line for tests: records everything the program wrote (with the line
// settings and the time) and makes scripted bytes readable at given times.
class ScriptedPeer : public SerialPeer {
  public:
    struct Write {
        std::vector<uint8_t> bytes;
        LineSettings settings;
        int64_t atUs;
    };

    // --- What happened ------------------------------------------------------------------
    std::vector<Write> writes;
    std::vector<LineSettings> opens;
    std::vector<int64_t> openTimesUs;
    std::vector<int64_t> closeTimesUs;
    int takeCalls = 0;
    // Every byte written, in order.
    std::vector<uint8_t> written() const;

    // --- Script ------------------------------------------------------------------------
    // bytes become readable one by one: the first at atUs, each next gapUs later.
    void sendAt(int64_t atUs, const std::vector<uint8_t>& bytes, int64_t gapUs = 0);
    // The next write is answered with bytes: the first readable delayUs after the write
    // started, each next gapUs later.
    void replyToNextWrite(const std::vector<uint8_t>& bytes, int64_t delayUs = 0,
                          int64_t gapUs = 0);
    // The same, timed as a unit answers: delayUs after the write's last byte has crossed the
    // line at its rate. A reply readable before then could not answer the write.
    void replyAfterNextWrite(const std::vector<uint8_t>& bytes, int64_t delayUs = 0);
    // Bytes scheduled and not yet taken.
    size_t pending() const { return readable_.size(); }

    // --- SerialPeer --------------------------------------------------------------------
    void lineOpened(const LineSettings& settings, int64_t nowUs) override;
    void lineClosed(int64_t nowUs) override;
    void received(const uint8_t* data, size_t count, const LineSettings& settings,
                  int64_t nowUs) override;
    std::optional<int64_t> nextReadableUs() const override;
    size_t take(uint8_t* buffer, size_t max, int64_t nowUs) override;

  private:
    struct Reply {
        std::vector<uint8_t> bytes;
        int64_t delayUs;
        int64_t gapUs;
        bool afterLastByte = false;
    };
    std::multimap<int64_t, uint8_t> readable_;  // time -> byte, in time order
    std::deque<Reply> replies_;
};

// A directory with peers under fixed names.
class ScriptedPeerDirectory : public SerialPeerDirectory {
  public:
    void add(const std::string& name, SerialPeer& peer) { peers_[name] = &peer; }
    SerialPeer* find(const std::string& unitName) override {
        const auto it = peers_.find(unitName);
        return it == peers_.end() ? nullptr : it->second;
    }

  private:
    std::map<std::string, SerialPeer*> peers_;
};
