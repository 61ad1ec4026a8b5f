// The drain against a line that does not go quiet (a device that streams, a wrong port).
#include <optional>
#include <string>
#include <vector>

#include "LinkFixture.h"
#include "support/DebugLog.h"

namespace {

// The text must match the logged line character for character, because logHolds compares whole
// lines. A change of wording in the drain makes the cases that expect it fail.
constexpr const char* kGaveUpLine =
    "DrainInput: the line never went quiet; gave up after 2000 ms and went on";

// A far end that sends one byte every gapUs from startUs on, until stopUs (never when unset).
class StreamingPeer : public SerialPeer {
  public:
    StreamingPeer(int64_t startUs, int64_t gapUs, std::optional<int64_t> stopUs)
        : nextUs_(startUs), gapUs_(gapUs), stopUs_(stopUs) {}

    // Total bytes handed over during the peer's life. It lets a test show that the drain really
    // consumed input and did not just wait.
    size_t taken = 0;

    void lineOpened(const LineSettings&, int64_t) override {}
    void lineClosed(int64_t) override {}
    void received(const uint8_t*, size_t, const LineSettings&, int64_t) override {}
    // The stop time is exclusive: a byte due exactly at stopUs_ is not sent. With a gap of 1 ms
    // and a stop at 1700 ms, the last byte comes at 1699 ms, and from then on nothing is due.
    std::optional<int64_t> nextReadableUs() const override {
        if (stopUs_ && nextUs_ >= *stopUs_)
            return std::nullopt;
        return nextUs_;
    }
    // Hands over every byte due by nowUs, up to max, and moves nextUs_ on by one gap for each. A
    // reader that comes late therefore gets the backlog in one call, and what does not fit stays
    // due.
    size_t take(uint8_t* buffer, size_t max, int64_t nowUs) override {
        size_t count = 0;
        while (count < max && nextReadableUs() && nextUs_ <= nowUs) {
            buffer[count++] = 0x55;
            nextUs_ += gapUs_;
        }
        taken += count;
        return count;
    }

  private:
    int64_t nextUs_;
    int64_t gapUs_;
    std::optional<int64_t> stopUs_;
};

bool logHolds(const std::string& text) {
    for (const auto& line : readLog())
        if (line.text == text)
            return true;
    return false;
}

}  // namespace

struct DrainCase {
    const char* name;
    int64_t gapMs;
    std::optional<int64_t> streamsForMs;  // unset: for ever
    // Counted from before the port is opened and compared exactly. In the slow case bytes come at
    // multiples of 201 ms: each arrives 1 ms before the line would count as quiet, so the drain
    // ends with the tenth, at 2010 ms, past the limit. In the case that stops, 1699 + 202 = 1901
    // ms is still inside it.
    int64_t expectedElapsedMs;
    bool gaveUp;
};

// Quiet means 202 ms without a byte (the read time-out of one byte); the drain gives up 2 s
// after it started.
const DrainCase kDrainCases[] = {
    {.name = "EndlessStreamIsGivenUpOnAfterTwoSeconds",
     .gapMs = 1,
     .streamsForMs = std::nullopt,
     .expectedElapsedMs = 2000,
     .gaveUp = true},
    {.name = "EndlessSlowStreamJustUnderTheQuietTime",
     .gapMs = 201,
     .streamsForMs = std::nullopt,
     .expectedElapsedMs = 2010,
     .gaveUp = true},
    {.name = "StreamThatStopsInTimeIsDrainedToTheEnd",
     .gapMs = 1,
     .streamsForMs = 1700,
     .expectedElapsedMs = 1699 + 202,
     .gaveUp = false},
};

class Rs232Drain : public LinkTest, public ::testing::WithParamInterface<DrainCase> {};

TEST_P(Rs232Drain, EndsQuietOrAfterTheLimit) {
    const DrainCase& c = GetParam();
    CDebugLog log(view);
    log.OpenLog();
    port.setLog(&log);
    const int64_t start = clock.nowUs();
    std::optional<int64_t> stopUs;
    // The table holds a duration, the peer wants a point on the clock; an unset duration stays
    // unset and streams for ever.
    if (c.streamsForMs)
        stopUs = start + *c.streamsForMs * kMs;
    StreamingPeer stream(start + c.gapMs * kMs, c.gapMs * kMs, stopUs);
    directory.add("unit", stream);
    ASSERT_TRUE(open());

    port.DrainInput();
    EXPECT_EQ(elapsedUsSince(start), c.expectedElapsedMs * kMs);
    EXPECT_GT(stream.taken, 0u);
    // Checked in both directions: a drain that ends on a quiet line must not log that it gave up.
    EXPECT_EQ(logHolds(kGaveUpLine), c.gaveUp);
    EXPECT_TRUE(port.isOpen());
}

INSTANTIATE_TEST_SUITE_P(Cases, Rs232Drain, ::testing::ValuesIn(kDrainCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkTest, ExitDuringADrainEndsItAtTheNextSlice) {
    const int64_t start = clock.nowUs();
    StreamingPeer stream(start + kMs, kMs, std::nullopt);
    directory.add("unit", stream);
    ASSERT_TRUE(open());
    // The abort comes from inside the running drain. The upper bound of 511 ms leaves it about one
    // 10 ms slice to notice the flag, and 50 dispatches in 500 ms mean that the view is served at
    // least every 10 ms on average.
    view.at(start + 500 * kMs, [&] { state.m_Command.g_AbortRequested = true; });

    port.DrainInput();
    EXPECT_GE(elapsedUsSince(start), 500 * kMs);
    EXPECT_LE(elapsedUsSince(start), 511 * kMs);
    EXPECT_GE(view.dispatchCalls, 50);
}

// No log is handed to the port here, so giving up must work without one and still take exactly
// 2000 ms.
TEST_F(LinkTest, DrainWithoutALogGivesUpQuietly) {
    const int64_t start = clock.nowUs();
    StreamingPeer stream(start + kMs, kMs, std::nullopt);
    directory.add("unit", stream);
    ASSERT_TRUE(open());
    port.DrainInput();
    EXPECT_EQ(elapsedUsSince(start), 2000 * kMs);
}
