// What the transfer engine tells a command's observer about each image it sends: its name,
// its size in image bytes, the image bytes acknowledged where the bar moves, and its end.
#include <gmock/gmock.h>

#include "TransferFixture.h"
#include "support/CommandObserver.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Records the image events as short lines; the other events are not the engine's.
class ImageEventRecorder : public CommandObserver {
  public:
    std::vector<std::string> events;
    std::vector<uint32_t> progress;

    void statusText(const std::string&) override {}
    void connectionText(const std::string&) override {}
    void statusDetail(const std::string&) override {}
    void imageStarted(const std::string& name, uint32_t imageBytes) override {
        events.push_back("started " + name + " " + std::to_string(imageBytes));
    }
    void imageProgress(uint32_t doneBytes) override { progress.push_back(doneBytes); }
    void imageEnded(bool sent) override { events.push_back(sent ? "sent" : "not sent"); }
    void waitStarted(const std::string&, uint32_t) override {}
    void waitProgress(uint32_t) override {}
    void pauseStarted(uint32_t) override {}
    void stepProgress(int) override {}
    void retries(uint32_t) override {}
    PromptAnswer messageBox(const std::string&, PromptButtons, PromptIcon) override {
        return PromptAnswer::Ok;
    }
    void windowMessageBox(const std::string&) override {}
    bool confirmStop(const std::string&) override { return false; }
    bool dispatchPendingEvent() override { return false; }
};

class ImageEventsTest : public TransferTest {
  protected:
    ImageEventRecorder observer;
};

// Front panel mode, limit 0x50: 16 + 16 bytes fill the packet at 0x0000 up to 0x1F; the
// record at 0x40 keeps 16 of its 20 bytes (0x40 to 0x4F), the rest lies beyond the limit.
// 48 image bytes in all: 32 acknowledged with the first packet, 48 with the second.
TEST_F(ImageEventsTest, AnIntelHexImageCountsTheDataBytesItsPacketsCarry) {
    startSim("halvora-ii-bootonly");
    setTransfer(2, HW_BOOT_HVII);
    engine().SetObserver(&observer);
    const std::string path =
        image("fp.hex", HexData(0x0000, Pattern(16, 1)) + HexData(0x0010, Pattern(16, 2)) +
                            HexData(0x0040, Pattern(20, 3)));

    ASSERT_TRUE(engine().DownloadIntelHex(path, intelReading(0x50)));

    EXPECT_THAT(observer.events, ElementsAre("started fp.hex 48", "sent"));
    EXPECT_THAT(observer.progress, ElementsAre(32u, 48u));
}

// The whole program memory goes, three bytes a word: 171 packets of 1536 bytes, 262656 bytes.
TEST_F(ImageEventsTest, APic24ImageCountsItsWholeProgramMemory) {
    startScripted();
    setTransfer(2, HW_BOOT_HVIII);
    for (int i = 0; i < 171; ++i)
        scripted.replyAfterNextWrite({0xE4}, 3000);
    engine().SetObserver(&observer);
    const std::string path = image("fp.hex", HexData(0x0000, {0x00, 0x01, 0x02, 0x00}));

    ASSERT_TRUE(engine().DownloadPIC24Hex(path, pic24Reading()));

    EXPECT_THAT(observer.events, ElementsAre("started fp.hex 262656", "sent"));
    ASSERT_EQ(observer.progress.size(), 171u);
    EXPECT_EQ(observer.progress.front(), 1536u);
    EXPECT_EQ(observer.progress.back(), 262656u);
}

// An image refused before its first packet never started; one the unit stops ends unsent,
// with only the bytes of the packets it acknowledged counted.
TEST_F(ImageEventsTest, ARefusedImageReportsNothingAndAFailedOneEndsUnsent) {
    startSim("halvora-ii-bootonly", [](SimUnitConfig& c) {
        c.faults.packets[2] = PacketFault::Reject;
        c.faults.packets[3] = PacketFault::Reject;
    });
    setTransfer(2, HW_BOOT_HVII);
    engine().SetObserver(&observer);
    const std::string corrupt = image("bad.hex", ":0400000001020304F1\r\n");
    const std::string path =
        image("fp.hex", HexData(0x0000, Pattern(16, 1)) + HexData(0x0040, Pattern(16, 2)) +
                            HexData(0x0080, Pattern(16, 3)));

    EXPECT_FALSE(engine().DownloadIntelHex(corrupt, intelReading(0x20000)));
    EXPECT_THAT(observer.events, IsEmpty());

    EXPECT_FALSE(engine().DownloadIntelHex(path, intelReading(0x20000)));
    EXPECT_THAT(observer.events, ElementsAre("started fp.hex 48", "not sent"));
    EXPECT_THAT(observer.progress, ElementsAre(16u));
}

}  // namespace
