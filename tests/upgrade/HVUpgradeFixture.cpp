/*
 * Builds the inputs and observations shared by the upgrade tests. The image builders write each
 * byte twice, once as Intel HEX text for the bundle and once into an address map, so a test can
 * compare a simulated flash with what the text meant. ImageOf holds one fixed set of those images,
 * and both the bundle and the expected flash contents come from it. A test starts a unit,
 * connects, zips a bundle and presses a command, then reads the unit's transcript and the status
 * texts recorded since that press.
 */
#include "HVUpgradeFixture.h"

#include <cstdlib>
#include <filesystem>

namespace {

// A record carries only a 16-bit address, so the full address is passed separately for the map.
// For data above 0xFFFF the caller must first append the matching HexUpper record, or text and map
// disagree.
void Add(TestImage& image, uint32_t address, uint16_t recordAddress, const Bytes& data) {
    image.text += HexData(recordAddress, data);
    for (size_t i = 0; i < data.size(); ++i)
        image.memory[address + static_cast<uint32_t>(i)] = data[i];
}

const std::string kEnd = ":00000001FF\r\n";

// Protects spaces and shell characters in paths; the text itself must not contain a single quote.
std::string Quote(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

TestImage BoardMainImage(uint8_t seed) {
    TestImage image;
    Add(image, 0x0000, 0x0000, Pattern(16, seed));
    Add(image, 0x0100, 0x0100, Pattern(16, static_cast<uint8_t>(seed + 0x40)));
    image.text += kEnd;
    return image;
}

TestImage BoardDspImage(uint8_t seed, bool upper) {
    TestImage image;
    Add(image, 0x0000, 0x0000, Pattern(16, seed));
    Add(image, 0x0200, 0x0200, Pattern(16, static_cast<uint8_t>(seed + 0x20)));
    if (upper) {
        image.text += HexUpper(0x0001);
        // Upper 0x0001 and offset 0x0010 give 0x10010. The cast wraps the seed modulo 256: 0xC0 +
        // 0x60 = 0x120 becomes 0x20.
        Add(image, 0x10010, 0x0010, Pattern(16, static_cast<uint8_t>(seed + 0x60)));
    }
    image.text += kEnd;
    return image;
}

TestImage FrontPanelImage(uint8_t seed) {
    TestImage image;
    Add(image, 0x0000, 0x0000, Pattern(32, seed));
    image.text += HexUpper(0x0001);
    Add(image, 0x10040, 0x0040, Pattern(16, static_cast<uint8_t>(seed + 0x80)));
    image.text += kEnd;
    return image;
}

TestImage Pic24FrontPanelImage(uint8_t seed) {
    TestImage image;
    // Each word takes four bytes of address space, the last one 0. With first = 0x01 the data runs
    // 01 02 03 00, 04 05 06 00, and so on.
    auto words = [&](uint32_t address, uint16_t recordAddress, int count, uint8_t first) {
        Bytes data;
        for (int w = 0; w < count; ++w) {
            const uint8_t v = static_cast<uint8_t>(first + 3 * w);
            data.insert(data.end(),
                        {v, static_cast<uint8_t>(v + 1), static_cast<uint8_t>(v + 2), 0x00});
        }
        Add(image, address, recordAddress, data);
    };
    words(0x0000, 0x0000, 4, seed);
    words(0x2000, 0x2000, 4, static_cast<uint8_t>(seed + 0x30));
    image.text += HexUpper(0x0005);
    // Upper 0x0005 with offset 0 places these eight bytes at 0x50000 to 0x50007.
    words(0x50000, 0x0000, 2, static_cast<uint8_t>(seed + 0x60));
    image.text += kEnd;
    return image;
}

std::vector<SimBoard> MixedBoards() {
    // The position is the zero-based slot index, while the status line counts from 1: boards[2]
    // appears as "Slot: 3". Positions not assigned below stay empty slots.
    std::vector<SimBoard> boards(11);
    boards[0] = {0x20, 1, 0, 0x0102, 0x0210, 0, 0, false};   // kq4.hex
    boards[2] = {0x22, 3, 1, 0x0102, 0x0305, 0, 0, false};   // kq5.hex + dsp_kq5.hex
    boards[3] = {0x23, 13, 0, 0x0101, 0x0101, 0, 0, false};  // jy2.hex + dsp_jy2.hex
    boards[4] = {0x24, 15, 0, 0x0101, 0x0101, 0, 0, false};  // kq6.hex + dsp_kq5.hex
    boards[5] = {0x25, 16, 0, 0x0101, 0x0101, 0, 0, false};  // jy4.hex + dsp_jy4.hex
    boards[7] = {0x27, 31, 0, 0, 0, 0, 0, false};            // passed over
    return boards;
}

const TestImage& ImageOf(const std::string& name, bool pic24FrontPanel) {
    // Built once and kept for the whole run, so the returned references stay valid. The flag
    // matters for "fp.hex" alone; an unknown name makes at() throw.
    static const std::map<std::string, TestImage> images = {
        {"kq4.hex", BoardMainImage(0x10)},           {"kq5.hex", BoardMainImage(0x30)},
        {"jy2.hex", BoardMainImage(0x50)},           {"kq6.hex", BoardMainImage(0x70)},
        {"jy4.hex", BoardMainImage(0x90)},           {"dsp_kq5.hex", BoardDspImage(0xA0, false)},
        {"dsp_jy2.hex", BoardDspImage(0xB0, false)}, {"dsp_jy4.hex", BoardDspImage(0xC0, true)},
    };
    static const TestImage frontPanel = FrontPanelImage(0x01);
    static const TestImage pic24 = Pic24FrontPanelImage(0x01);
    if (name == "fp.hex")
        return pic24FrontPanel ? pic24 : frontPanel;
    return images.at(name);
}

BundleFiles MixedBundle(bool pic24FrontPanel) {
    BundleFiles files;
    for (const char* name : {"fp.hex", "kq4.hex", "kq5.hex", "jy2.hex", "kq6.hex", "jy4.hex",
                             "dsp_kq5.hex", "dsp_jy2.hex", "dsp_jy4.hex"}) {
        files[name] = ImageOf(name, pic24FrontPanel).text;
    }
    return files;
}

SimUnit& HVUpgradeTest::startUnit(SimUnitConfig config) {
    // Has to be written before the start for the process to find it.
    if (!backupBeforeUpgrade)
        writeFile(preferencesFile(), "[Software\\Veltra\\qor]\r\nBackupBeforeUpgrade=0\r\n");
    return start(std::move(config));
}

void HVUpgradeTest::connect() {
    view.setSelection(ctl::PortList, 0);
    view.setSelection(ctl::BaudList, 2);
    dialog->OnCommand(ctl::Connect);
}

std::string HVUpgradeTest::makeBundle(const BundleFiles& files) {
    // A fresh number for each call keeps bundles apart; zip would add to an archive that already
    // exists.
    const std::filesystem::path source = root() / ("bundle" + std::to_string(++bundles_));
    std::filesystem::create_directories(source);
    // Running zip inside the folder stores bare file names without directories.
    std::string command = "cd " + Quote(source.string()) + " && zip -q -X ../bundle" +
                          std::to_string(bundles_) + ".zip";
    for (const auto& [name, content] : files) {
        writeFile(source / name, content);
        command += " " + Quote(name);
    }
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return (root() / ("bundle" + std::to_string(bundles_) + ".zip")).string();
}

void HVUpgradeTest::press(int id, std::optional<std::string> bundle) {
    // The answer is queued and the mark taken before the command runs, since OnCommand is what
    // opens the dialog and adds status texts.
    view.fileAnswers.push_back(std::move(bundle));
    statusMark_ = view.statusTexts.size();
    dialog->OnCommand(id);
}

int64_t HVUpgradeTest::heardAt(const std::string& text, int nth) const {
    for (const auto& entry : unit->transcript()) {
        // The countdown runs only on a match: with nth = 1 the first match lowers it to 0 and the
        // second returns.
        if (entry.text.find(text) != std::string::npos && nth-- == 0)
            return entry.atUs;
    }
    return -1;
}

::testing::AssertionResult HVUpgradeTest::heardInOrder(
    const std::vector<std::string>& texts) const {
    size_t next = 0;
    for (const auto& entry : unit->transcript()) {
        // One entry satisfies at most one text, so a text listed twice needs two separate entries.
        if (next < texts.size() && entry.text.find(texts[next]) != std::string::npos)
            ++next;
    }
    if (next == texts.size())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the unit never heard \"" << texts[next] << "\" after \""
           << (next > 0 ? texts[next - 1] : "") << "\"";
}

std::vector<std::string> HVUpgradeTest::statusSincePress() const {
    return {view.statusTexts.begin() + static_cast<std::ptrdiff_t>(statusMark_),
            view.statusTexts.end()};
}

size_t HVUpgradeTest::tempEntries() const {
    size_t count = 0;
    // Counts the top level only; a folder is one entry whatever it holds.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(tmpDir()))
        ++count;
    return count;
}
