// The unit's replies: identification, the identity record, the board roll call, the serial
// number, the name and value blocks, each answered with bytes from the fuzzer through
// Loopback in virtual time. Whatever comes back, each exchange ends within its time-outs.
#include <deque>
#include <memory>
#include <string>

#include "FuzzProcess.h"
#include "FuzzSupport.h"
#include "app/QorDlg.h"
#include "harness/RecordingView.h"
#include "process/QorProcess.h"
#include "support/Clock.h"
#include "support/SerialPeer.h"

namespace {

// Virtual time one operation may take at most: the longest exchange (the converter's 56
// variables or the 161 values of every input) with every reply timing out stays far below.
constexpr int64_t kLongestOperationUs = 30LL * 60 * 1'000'000;
// The unit answers this long after the program's write.
constexpr int64_t kAnswerDelayUs = 2'000;

// Answers each write of the program with the next piece of the input: a length byte (0-31),
// then that many bytes, all readable a moment after the write. Silent once the input is used
// up.
class ScriptedUnit final : public SerialPeer {
  public:
    void reset(const uint8_t* data, size_t size) {
        data_ = data;
        size_ = size;
        used_ = 0;
        readable_.clear();
    }

    void lineOpened(const LineSettings&, int64_t) override {}
    void lineClosed(int64_t) override {}
    void received(const uint8_t*, size_t, const LineSettings&, int64_t nowUs) override {
        if (used_ >= size_)
            return;
        size_t count = data_[used_++] % 32;
        for (; count > 0 && used_ < size_; --count)
            readable_.emplace_back(nowUs + kAnswerDelayUs, data_[used_++]);
    }
    std::optional<int64_t> nextReadableUs() const override {
        if (readable_.empty())
            return std::nullopt;
        return readable_.front().first;
    }
    size_t take(uint8_t* buffer, size_t max, int64_t nowUs) override {
        size_t count = 0;
        while (count < max && !readable_.empty() && readable_.front().first <= nowUs) {
            buffer[count++] = readable_.front().second;
            readable_.pop_front();
        }
        return count;
    }

  private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t used_ = 0;
    std::deque<std::pair<int64_t, uint8_t>> readable_;
};

using RepliesProcess = FuzzProcess<ScriptedUnit>;

template <typename Operation>
void Timed(RepliesProcess& p, const char* name, Operation operation) {
    const int64_t start = p.clock.nowUs();
    operation();
    FUZZ_CHECK(p.clock.nowUs() - start <= kLongestOperationUs,
               std::string(name) + " took " + std::to_string((p.clock.nowUs() - start) / 1000) +
                   " ms of virtual time");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RepliesProcess p;
    CVeltraFunctions& unit = p.process->veltraFunctions();
    UnitSession& state = p.process->session();
    p.unit.reset(data, size);
    state.m_Command.g_AbortRequested = false;
    state.m_Command.g_ErrorId = 0;

    Timed(p, "IdentifyHW", [&] { state.m_HWtype = unit.IdentifyHW(); });
    Timed(p, "QueryIDENTity", [&] {
        HWInfo info;
        unit.QueryIDENTity(info);
    });
    for (uint8_t hw : {HW_HV, HW_HV_HDMI}) {
        state.m_HWtype = hw;
        Timed(p, "ReadBoardConfiguration", [&] { unit.ReadBoardConfiguration(0); });
    }
    Timed(p, "ReadSerialNumber", [&] {
        uint8_t serial[CVeltraFunctions::kSerialNumberSize] = {};
        unit.ReadSerialNumber(serial);
    });
    Timed(p, "ReadNames", [&] { unit.ReadNames(); });
    Timed(p, "GetGlobalValues", [&] { unit.GetGlobalValues(); });
    Timed(p, "GetInputValues", [&] { unit.GetInputValues(); });
    state.m_HWtype = HW_XAV9;
    Timed(p, "XAV9GetSettings", [&] { unit.XAV9GetSettings(); });

    p.view.messageBoxes.clear();
    p.view.statusTexts.clear();
    p.view.connectionTexts.clear();
    p.view.progressPositions.clear();
    p.view.progressRanges.clear();
    fuzzsupport::Sandbox::get().clean();
    return 0;
}
