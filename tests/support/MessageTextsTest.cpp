/*
 * Checks the message texts looked up by number. LoadMessageText() tells by its result whether the
 * id has a text and writes the variable only if it has, while MessageText() returns the text
 * itself. Comparisons are exact, because line breaks and trailing spaces count.
 */
#include "support/MessageTexts.h"

#include <gtest/gtest.h>

TEST(MessageTextsTest, EveryIdOf101To170HasATextExceptTheUnusedOnes) {
    for (uint32_t id = 101; id <= 170; ++id) {
        // A text that is not empty to begin with shows the difference between a variable left
        // alone and one that was cleared.
        std::string text = "unchanged";
        const bool unused = id == 127 || id == 155 || id == 156;
        EXPECT_EQ(LoadMessageText(id, text), !unused) << id;
        if (unused) {
            EXPECT_EQ(text, "unchanged") << id;
        } else {
            EXPECT_FALSE(text.empty()) << id;
        }
    }
}

TEST(MessageTextsTest, UnknownIdLeavesTheVariableAsItWas) {
    // 100 and 171 lie just outside the range and 127 is a gap within it.
    for (uint32_t id : {0u, 100u, 127u, 171u, 0xFFFFFFFFu}) {
        std::string text = "earlier";
        EXPECT_FALSE(LoadMessageText(id, text));
        EXPECT_EQ(text, "earlier");
        // This call has no result flag, so an unknown id shows as an empty text.
        EXPECT_EQ(MessageText(id), "");
    }
}

TEST(MessageTextsTest, LineBreaksAndTrailingSpacesArePartOfTheTexts) {
    const std::pair<uint32_t, const char*> cases[] = {
        {txt::AboutMenuItem, "&About QOR..."},
        {txt::SelectBoardFailed, "Select Board Failed\n"},
        {txt::CantRestoreEchoStatus, "Can't Restore Echo Status "},
        {txt::IncorrectBaudRate, "Incorrect Baud Rate or\nUnintelligible Response"},
        {txt::RepairedMustReconnect,
         "Repaired; Must Re-Connect at correct \nBaud Rate and Upgrade for full recovery."},
        {txt::UnitHalvoraIIIHdmi, "Halvora III HDMI\n"},
        {txt::ConnectedToBootloader, "Connected to Bootloader\n"},
        {txt::NoResponseOrWrongBaudRate, "No Response or Wrong Baud Rate"},
    };
    for (const auto& [id, text] : cases)
        EXPECT_EQ(MessageText(id), text) << id;
}

TEST(MessageTextsTest, ExitConfirmationShowsAsFourLinesTheSecondEmpty) {
    EXPECT_EQ(MessageText(txt::ExitConfirmation),
              "Are you sure?\n\n(Exit will abort the current download\nleaving the board or unit "
              "unusable.)");
}

TEST(MessageTextsTest, VersionLineIsFormattedWithALeadingZeroMinor) {
    // The minor number is padded to two digits: 1 gives 01, and 12 stays 12.
    EXPECT_EQ(FormatVersionLine(2, 1), "Veltra Digital Downloader Version 2.01");
    EXPECT_EQ(FormatVersionLine(3, 12), "Veltra Digital Downloader Version 3.12");
}
