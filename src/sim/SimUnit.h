#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/FlashModel.h"
#include "sim/SimConfig.h"
#include "support/LineTiming.h"
#include "support/SerialPeer.h"

// A simulated processor or converter on the far end of the line. It parses the wire bytes
// itself (it shares no code with the program it talks to) and answers in the program's clock
// time as a real unit on a real line would: a command has arrived when its last byte has
// crossed the line; the unit's turnaround (its latency, a packet's flash write) starts then,
// or when it has finished with the command before, whichever is later; the reply's bytes then
// cross the line at its rate. While the unit restarts after a mode change it ignores the line. It
// works lazily from the time stamps it is handed: no threads, no timers.
//
// Strict: malformed frames and packets, bad checksums, wrong lengths and commands in the
// wrong mode are recorded as violations. What identification sends to every unit (frames of
// the other family, 0xEF after 0xE5, bootloader bytes to an application, frames to a
// bootloader) is ignored quietly, as a real unit ignores it.
class SimUnit final : public SerialPeer {
  public:
    enum class Mode { Application, Bootloader, BoardMode, Off };
    enum NameArray { InputLcd, InputOsd, AudioLcd, AudioOsd, VideoLcd, VideoOsd, kNameArrays };

    static constexpr int kGlobalCount = 61;
    static constexpr int kInputCount = 12;
    static constexpr int kInputValueCount = 161;
    static constexpr int kConverterVariableCount = 56;
    static constexpr int kBank3Count = 256;

    struct TranscriptEntry {
        int64_t atUs = 0;
        std::string text;
    };

    explicit SimUnit(SimUnitConfig config);

    // SerialPeer
    void lineOpened(const LineSettings& settings, int64_t nowUs) override;
    void lineClosed(int64_t nowUs) override;
    void received(const uint8_t* data, size_t count, const LineSettings& settings,
                  int64_t nowUs) override;
    std::optional<int64_t> nextReadableUs() const override;
    size_t take(uint8_t* buffer, size_t max, int64_t nowUs) override;

    // Switches a unit on again after a switch-off fault (or restarts a running one): it comes
    // up in its application when the front panel image is marked valid, else in its bootloader.
    void powerCycle(int64_t nowUs);

    // The scenario may change the configuration (faults, timing) between exchanges.
    SimUnitConfig& config() { return config_; }
    const SimUnitConfig& config() const { return config_; }

    // Observation.
    Mode mode() const { return mode_; }
    bool restarting(int64_t nowUs) const { return nowUs < busyUntilUs_; }
    // The front panel's flash (processor) or the converter's one flash space.
    const FlashModel& bootFlash() const { return bootFlash_; }
    bool frontPanelValid() const { return config_.frontPanelValid; }
    const FlashModel& boardFlash(int slotIndex) const;
    const FlashModel& boardDspFlash(int slotIndex) const;
    int selectedBoard() const { return selectedSlot_; }
    int selectedInput() const { return selectedInput_; }
    uint16_t reportedVersion() const { return config_.appVersion; }

    std::array<uint8_t, kGlobalCount>& globals() { return globals_; }
    std::array<uint8_t, kInputValueCount>& inputValues(int input) { return inputs_.at(input - 1); }
    std::array<uint8_t, kBank3Count>& bank3() { return bank3_; }
    std::array<uint8_t, kConverterVariableCount>& converterVariables() { return converterVars_; }
    // Entry index counts from 0 in every array (the jacks' wire entry numbers start at 1).
    std::vector<uint8_t>& name(NameArray array, int index) { return names_.at(array).at(index); }

    const std::vector<TranscriptEntry>& transcript() const { return transcript_; }
    const std::vector<std::string>& violations() const { return violations_; }
    size_t noiseBytes() const { return noiseBytes_; }
    size_t ignoredBytes() const { return ignoredBytes_; }
    uint32_t packetsReceived() const { return packetsReceived_; }
    // True when the transcript holds an entry containing this text.
    bool heard(const std::string& text) const;

    struct NameArrayInfo {
        uint8_t group;       // name group on the wire
        int entries;         // number of entries
        int length;          // name bytes per entry
        int firstWireEntry;  // wire number of array entry 0
        uint8_t ackBase;     // write acknowledgement = wire entry + base
        uint8_t limitIndex;  // index into SimFaults::nameEntryLimit
    };
    static const NameArrayInfo& nameArrayInfo(NameArray array);

  private:
    enum class Expect { None, NameData, BlockData };
    enum class BoardTarget { Main, Dsp, Done };

    void handleByte(uint8_t byte, int64_t atUs);
    void abandonPartialInput();
    // Each returns how many bytes of in_ it consumed; 0 while a command is still incomplete.
    size_t parseApplication();
    size_t parseBootloader();
    size_t parseBoardMode();
    size_t frameIgnored(const char* where);

    // Application commands (SimApplication.cpp).
    void processorFrame(const uint8_t* frame);
    void converterFrame(const uint8_t* frame);
    // The array and entry a name frame addresses; false, recorded, when this unit has none.
    bool nameEntry(const uint8_t* frame, bool osd, NameArray& array, int& index);
    void nameRead(const uint8_t* frame, bool osd);
    void nameWrite(const uint8_t* frame, bool osd);
    void expectedDataDone();
    bool modeFrame(const uint8_t* frame);

    // Bootloader commands (SimBootloader.cpp).
    void identity();
    void packet24(const uint8_t* packet);
    void packet16(const uint8_t* packet);
    bool packetFaulted(uint32_t number);
    // A fault of the scenario or a bad checksum: answered as such, nothing is written.
    bool packetRefused(uint32_t number, const std::string& text, const uint8_t* data, size_t size,
                       uint8_t sum);
    void packetAcknowledged();
    void rollCall();
    void selectBoard(uint8_t slot, uint8_t second);
    void extendedAddress(uint8_t high, uint8_t low, uint8_t type);
    void eraseDsp();
    void endBoardImage();
    void leaveBoardMode();

    // Mode changes.
    void enterMode(Mode mode, int64_t delayUs);
    void restart();

    void reply(uint8_t command, std::vector<uint8_t> bytes, int64_t extraUs = 0);
    void note(const std::string& text);
    void violation(const std::string& text);

    SimUnitConfig config_;
    Mode mode_ = Mode::Application;
    int64_t now_ = 0;  // arrival time of the byte being handled
    int64_t busyUntilUs_ = 0;
    LineDirection rx_;             // program to unit
    LineDirection tx_;             // unit to program
    int64_t turnaroundEndUs_ = 0;  // the unit has finished its work on the last command
    int64_t lastInUs_ = 0;
    std::vector<uint8_t> in_;
    std::deque<std::pair<int64_t, uint8_t>> out_;

    Expect expect_ = Expect::None;
    size_t expectCount_ = 0;
    uint8_t expectCommand_ = 0;
    NameArray expectArray_ = InputLcd;
    int expectIndex_ = 0;

    std::map<uint8_t, uint32_t> replyCounts_;
    uint32_t packetsReceived_ = 0;
    uint32_t packetsAcknowledged_ = 0;
    uint32_t modeChanges_ = 0;
    int versionBusyLeft_ = 0;
    bool wroteBootFlash_ = false;

    FlashModel bootFlash_;
    std::vector<FlashModel> boardFlash_;
    std::vector<FlashModel> boardDspFlash_;
    int selectedSlot_ = -1;
    BoardTarget boardTarget_ = BoardTarget::Done;
    bool imageEndAnswered_ = false;  // the last board command was an acknowledged 0xED
    uint32_t extendedBase_ = 0;

    std::array<uint8_t, kGlobalCount> globals_{};
    std::array<std::array<uint8_t, kInputValueCount>, kInputCount> inputs_{};
    std::array<uint8_t, kBank3Count> bank3_{};
    std::array<uint8_t, kConverterVariableCount> converterVars_{};
    std::array<std::vector<std::vector<uint8_t>>, kNameArrays> names_;
    int selectedInput_ = 1;

    std::vector<TranscriptEntry> transcript_;
    std::vector<std::string> violations_;
    size_t noiseBytes_ = 0;
    size_t ignoredBytes_ = 0;
};
