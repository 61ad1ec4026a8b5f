// The window's texts are 8-bit Latin-1 (a name or version from the unit, the message table)
// and its file paths are the file system's UTF-8 bytes; each kind crosses into Qt and back
// unchanged, offscreen.
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "ui/WindowTest.h"
#include "ui/qt/AboutDialog.h"
#include "ui/qt/MainWindow.h"

namespace {

// "Caf\xE9 25\xB0 \xA9" as the unit sends it, and as the user must see it.
const std::string kLatin1Text = "Caf\xE9 25\xB0 \xA9";
const QString kShownText = QString::fromUtf16(u"Caf\u00e9 25\u00b0 \u00a9");

class WindowTextTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        window->show();
    }
};

TEST_F(WindowTextTest, EveryByteOfALabelTextIsOneLatin1CharacterBothWays) {
    std::string everyByte;
    for (int byte = 0x20; byte <= 0xFF; ++byte)
        everyByte += static_cast<char>(byte);
    for (int id : {ctl::StatusLine, ctl::ConnectionLine, ctl::SpareLabel, ctl::RetriesLabel}) {
        window->setText(id, everyByte);
        const QString shown = qobject_cast<QLabel*>(window->control(id))->text();
        ASSERT_EQ(shown.size(), 0x100 - 0x20) << id;
        for (int byte = 0x20; byte <= 0xFF; ++byte)
            EXPECT_EQ(shown[byte - 0x20].unicode(), byte) << id;
        EXPECT_EQ(window->text(id), everyByte) << id;
    }
    window->setText(ctl::ConnectionLine, kLatin1Text);
    EXPECT_EQ(qobject_cast<QLabel*>(window->control(ctl::ConnectionLine))->text(), kShownText);
}

TEST_F(WindowTextTest, MessageBoxesShowLatin1Texts) {
    using ShowBox = std::function<void()>;
    const ShowBox boxes[] = {
        [&] { window->frameworkMessageBox(kLatin1Text, View::Buttons::Ok, View::Icon::Error); },
        [&] { window->windowMessageBox(kLatin1Text); },
    };
    for (const ShowBox& show : boxes) {
        QString seen;
        whileModal(
            [&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr);
                seen = box->text();
                box->accept();
            },
            show);
        EXPECT_EQ(seen, kShownText);
    }
}

TEST_F(WindowTextTest, AboutBoxShowsItsLinesAsLatin1) {
    std::map<std::string, QString> seen;
    whileModal(
        [&](QWidget* modal) {
            for (const char* name : {"text1008", "text1009", "text1010"})
                seen[name] = modal->findChild<QLabel*>(name)->text();
            qobject_cast<QDialog*>(modal)->accept();
        },
        [&] { window->showAbout("QOR Version 2.1 \xE9", kLatin1Text, "\xA9 Veltra"); });
    EXPECT_EQ(seen["text1008"], QString::fromUtf16(u"QOR Version 2.1 \u00e9"));
    EXPECT_EQ(seen["text1010"], kShownText);
    EXPECT_EQ(seen["text1009"], QString::fromUtf16(u"\u00a9 Veltra"));
}

TEST_F(WindowTextTest, FileDialogsTakeTitlesAsTextsAndPathsAsFileSystemBytes) {
    // "café.hex" as the file system spells it (UTF-8), in a title and filter as Latin-1.
    const std::string path = (root() / "caf\xC3\xA9.hex").string();
    writeFile(path, ":00000001FF\n");
    const FileDialogRequest request{"Ouvrir l'\xE9tat", "Fichiers \xE9tat|*.hex|", "hex", path};

    QString title;
    QStringList filters;
    QStringList selected;
    std::optional<std::string> chosen;
    whileModal(
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            selected = dialog->selectedFiles();
            static_cast<QDialog*>(dialog)->accept();  // as the Open button does
        },
        [&] { chosen = window->openFileDialog(request); });
    EXPECT_EQ(title, QString::fromUtf16(u"Ouvrir l'\u00e9tat"));
    EXPECT_EQ(filters, QStringList{QString::fromUtf16(u"Fichiers \u00e9tat (*.hex)")});
    ASSERT_EQ(selected.size(), 1);
    EXPECT_TRUE(selected[0].endsWith(QString::fromUtf16(u"/caf\u00e9.hex")))
        << selected[0].toStdString();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, path);
}

TEST_F(WindowTextTest, BundleDialogOffersOnlyZipFilesUnderItsTitle) {
    // The request of Upgrade, Upgrade Boards and Recover Front Panel: the double bar after
    // the first pair ends the filter list.
    const FileDialogRequest request{"Software Bundle Filename",
                                    "Zip Files (*.zip)|*.zip||All Files (*.*)|*.*||", "zip", ""};
    QString title;
    QStringList filters;
    QString suffix;
    whileModal(
        [&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            suffix = dialog->defaultSuffix();
            dialog->reject();
        },
        [&] { EXPECT_FALSE(window->openFileDialog(request).has_value()); });
    EXPECT_EQ(title, "Software Bundle Filename");
    EXPECT_EQ(filters, QStringList{"Zip Files (*.zip)"});
    EXPECT_EQ(suffix, "zip");
}

}  // namespace
