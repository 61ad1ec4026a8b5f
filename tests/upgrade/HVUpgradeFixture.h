#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TransferFixture.h"
#include "harness/SimProcess.h"

// Image files of a bundle: file name to content.
using BundleFiles = std::map<std::string, std::string>;

// An image file and what it holds, address to byte, in the address space the unit's flash
// model keeps for its target.
struct TestImage {
    std::string text;
    Memory memory;
};

// Board main image (mode 0): two records below 0x200, distinct for each seed.
TestImage BoardMainImage(uint8_t seed);
// Board DSP image (mode 1): records at 0x0000 and 0x0200; with `upper`, one more record
// behind an extended linear address record (upper 0x0001, offset 0x0010).
TestImage BoardDspImage(uint8_t seed, bool upper);
// Front panel image of 64-byte packets (mode 2): a record at 0, one above 0x10000.
TestImage FrontPanelImage(uint8_t seed);
// PIC24 front panel image: program words as low, middle, high and a phantom byte of 0.
TestImage Pic24FrontPanelImage(uint8_t seed);

// The roll call of the board test: types 1, 3, 13, 15, 16 and 31 among empty slots.
std::vector<SimBoard> MixedBoards();
// Every image MixedBoards asks for, plus "fp.hex" of the given kind.
BundleFiles MixedBundle(bool pic24FrontPanel);
const TestImage& ImageOf(const std::string& name, bool pic24FrontPanel);

// A processor (or bootloader) on the simulated line, Connect pressed, and the upgrade
// commands pressed through the main dialog with a bundle made by the zip tool.
class HVUpgradeTest : public SimProcessTest {
  protected:
    SimUnit& startUnit(SimUnitConfig config);
    void connect();
    // A zip archive of the files, made with the zip tool; its path.
    std::string makeBundle(const BundleFiles& files);
    // Presses a command button; the file dialog answers with `bundle` (nullopt: cancelled).
    void press(int id, std::optional<std::string> bundle);

    // Transcript time (us) of the n-th entry (from 0) containing text; -1 when none.
    int64_t heardAt(const std::string& text, int nth = 0) const;
    // True when the transcript holds the texts in this order (others may come between).
    ::testing::AssertionResult heardInOrder(const std::vector<std::string>& texts) const;
    // Status texts shown since the last press.
    std::vector<std::string> statusSincePress() const;
    // Entries in the command's temporary folder ($TMPDIR).
    size_t tempEntries() const;

    size_t statusMark_ = 0;
    int bundles_ = 0;
    // The tests here follow the upgrade's own steps: the settings backup before it is off
    // (the preference BackupBeforeUpgrade) unless a test turns it on before startUnit.
    bool backupBeforeUpgrade = false;
};
