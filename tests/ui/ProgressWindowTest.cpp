// The detail line under the status line while a command sends images and waits, in the real
// window offscreen, on the virtual clock: the step, its percent and time left, and the summary.
//
// With QOR_WINDOW_SHOT naming a PNG file, the processor upgrade also saves a picture of the
// window while the second board image goes (the README's picture is made so).
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/ViewObserver.h"
#include "harness/ImageBuilders.h"
#include "process/QorProcess.h"
#include "sim/SimPresets.h"
#include "sim/SimUnitDirectory.h"
#include "ui/WindowTest.h"
#include "ui/qt/MainWindow.h"

namespace {

// The window, keeping every text put into its detail line.
class DetailWindow final : public MainWindow {
  public:
    std::vector<std::string> details;
    // Called after each text is in the line.
    std::function<void(const std::string&)> onDetail;

    void setStatusDetail(const std::string& detail) override {
        MainWindow::setStatusDetail(detail);
        details.push_back(detail);
        if (onDetail)
            onDetail(detail);
    }
};

// The step of a detail text: the text without its amounts (" (40%, 0:05 left)").
std::string StepOf(const std::string& detail) {
    const size_t open = detail.rfind(" (");
    return open == std::string::npos || detail.back() != ')' ? detail : detail.substr(0, open);
}

// Intel HEX of size bytes from address 0 in records of 16, with its end record.
std::string HexImage(size_t size, uint8_t seed) {
    std::string text;
    for (size_t at = 0; at < size; at += 16)
        text += HexData(static_cast<uint16_t>(at), Pattern(16, static_cast<uint8_t>(seed + at)));
    return text + HexLine(0x01, 0, {});
}

class ProgressWindowTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        window.reset();
        window = std::make_unique<DetailWindow>();
        shown = static_cast<DetailWindow*>(window.get());
    }

    // The processor's bundle for the preset's boards (slots 1, 3, 5 and 7; slot 3's board
    // has a DSP image), zipped by the zip tool.
    std::string processorBundle() {
        const std::filesystem::path folder = root() / "bundle";
        std::filesystem::create_directories(folder);
        const std::pair<const char*, std::string> images[] = {
            {"fp.hex", HexImage(2048, 0x10)},  {"kq4.hex", HexImage(512, 0x20)},
            {"kq5.hex", HexImage(8192, 0x30)}, {"dsp_kq5.hex", HexImage(512, 0x40)},
            {"zc1.hex", HexImage(512, 0x50)},  {"jy1.hex", HexImage(512, 0x60)}};
        const std::string zip = (root() / "bundle.zip").string();
        std::string command = "cd '" + folder.string() + "' && zip -q -X '" + zip + "'";
        for (const auto& [name, content] : images) {
            writeFile(folder / name, content);
            command += std::string(" ") + name;
        }
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return zip;
    }

    DetailWindow* shown = nullptr;
    SimUnitDirectory units;
};

// Upgrade pressed on the window against a simulated Halvora II: the detail line names each
// step as it comes and sums the upgrade up at its end; the status line keeps its texts.
TEST_F(ProgressWindowTest, UpgradeShowsEachStepAndASummary) {
    const std::string path = processorBundle();
    units.add("unit", *simPreset("halvora-ii"));
    setenv("QOR_COM1", "sim:unit", 1);
    QorProcess process(clock, *window, &units);

    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog != nullptr) {
            dialog->selectFile(QString::fromStdString(path));
            static_cast<QDialog*>(dialog)->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr) {
            box->accept();
        }
    });
    user.start(5);

    // The picture for the README: the second board image under way, its time left known.
    const char* shot = std::getenv("QOR_WINDOW_SHOT");
    bool shotTaken = false;
    shown->onDetail = [&](const std::string& detail) {
        if (shot == nullptr || shotTaken ||
            StepOf(detail) != "Board image 2 of 5: kq5.hex, slot 3" ||
            detail.find(" left)") == std::string::npos ||
            std::atoi(detail.c_str() + detail.rfind('(') + 1) < 40)
            return;
        shotTaken = true;
        EXPECT_TRUE(window->grab().save(QString::fromLocal8Bit(shot), "PNG")) << shot;
    };

    int64_t pressedUs = 0;
    int64_t endedUs = 0;
    std::string status;
    QTimer::singleShot(0, window.get(), [&] {
        window->setSelection(ctl::PortList, 0);
        window->setSelection(ctl::BaudList, 2);
        qobject_cast<QPushButton*>(window->control(ctl::Connect))->click();
        shown->details.clear();
        pressedUs = clock.nowUs();
        qobject_cast<QPushButton*>(window->control(ctl::Upgrade))->click();
        endedUs = clock.nowUs();
        status = window->text(ctl::StatusLine);
        qobject_cast<QPushButton*>(window->control(ctl::Exit))->click();
    });
    EXPECT_EQ(process.run(), 0);

    EXPECT_EQ(status, "Download Successful");
    std::vector<std::string> steps;
    for (const std::string& detail : shown->details) {
        if (steps.empty() || steps.back() != StepOf(detail))
            steps.push_back(StepOf(detail));
    }
    // The upgrade's whole time, on the virtual clock, rounded to the second.
    const int64_t seconds = (endedUs - pressedUs + 500'000) / 1'000'000;
    char summary[64];
    std::snprintf(summary, sizeof summary, "Sent 6 images in %lld:%02lld",
                  static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
    EXPECT_EQ(steps, (std::vector<std::string>{
                         "Front panel: fp.hex",
                         "Waiting for the unit to restart",
                         "Waiting for the boards to start",
                         "Board image 1 of 5: kq4.hex, slot 1",
                         "Board image 2 of 5: kq5.hex, slot 3",
                         "Board image 3 of 5: dsp_kq5.hex, slot 3",
                         "Board image 4 of 5: zc1.hex, slot 5",
                         "Board image 5 of 5: jy1.hex, slot 7",
                         "Waiting before the unit restarts",
                         "Waiting for the unit to restart",
                         summary,
                     }));
    EXPECT_EQ(window->statusDetail().toStdString(), summary);
    // A wait says from its start how long it takes; an image once its rate is known.
    EXPECT_EQ(std::count(shown->details.begin(), shown->details.end(),
                         "Waiting for the unit to restart (0%, 0:08 left)"),
              2);
    EXPECT_EQ(std::count(shown->details.begin(), shown->details.end(),
                         "Waiting for the unit to restart (100%, 0:00 left)"),
              2);
    EXPECT_EQ(shown->details.front(), "Front panel: fp.hex (0%)");
    EXPECT_EQ(shot != nullptr, shotTaken);
}

// The amounts at known points on the virtual clock, through the window's observer: an image's
// time left at the rate it has kept, a wait's from its length; the line is written again only
// when what it shows changes.
TEST_F(ProgressWindowTest, PercentAndTimeLeftAtKnownPoints) {
    ViewObserver observer(*window, clock);
    observer.commandStarted();
    observer.statusText("Downloading Software... Slot: 3  File: kq4.hex");
    observer.imageTarget({ImageTarget::Part::Board, 2, 4, 3});
    observer.imageStarted("kq4.hex", 4000);
    EXPECT_EQ(window->statusDetail().toStdString(), "Board image 2 of 4: kq4.hex, slot 3 (0%)");
    clock.sleepMs(2000);
    observer.imageProgress(1000);  // 1000 bytes in 2 s: 3000 more take 6 s
    EXPECT_EQ(window->statusDetail().toStdString(),
              "Board image 2 of 4: kq4.hex, slot 3 (25%, 0:06 left)");
    const size_t written = shown->details.size();
    observer.imageProgress(1000);  // a repaint of the same amount
    EXPECT_EQ(shown->details.size(), written);
    clock.sleepMs(4000);
    observer.imageProgress(3000);
    EXPECT_EQ(window->statusDetail().toStdString(),
              "Board image 2 of 4: kq4.hex, slot 3 (75%, 0:02 left)");
    observer.imageProgress(4000);
    observer.imageEnded(true);

    // A status text empties the line; the wait that follows names itself.
    observer.statusText("Waiting for Mode Change...");
    EXPECT_EQ(window->statusDetail().toStdString(), "");
    observer.waitStarted("Waiting for the unit to restart", 8000);
    EXPECT_EQ(window->statusDetail().toStdString(),
              "Waiting for the unit to restart (0%, 0:08 left)");
    clock.sleepMs(3000);
    observer.waitProgress(3000);
    EXPECT_EQ(window->statusDetail().toStdString(),
              "Waiting for the unit to restart (37%, 0:05 left)");
    clock.sleepMs(5000);
    observer.waitProgress(8000);

    // A failed second image counts in the summary; the time is the command's from its start.
    observer.imageStarted("kq5.hex", 100);  // no target said: the name alone
    EXPECT_EQ(window->statusDetail().toStdString(), "kq5.hex (0%)");
    observer.imageEnded(false);
    observer.statusText("Download Failed");
    observer.commandEnded();
    EXPECT_EQ(window->statusDetail().toStdString(), "Sent 1 of 2 images in 0:14");
    EXPECT_EQ(window->text(ctl::StatusLine), "Download Failed");

    // A detail the command gave itself stands at its end.
    observer.commandStarted();
    observer.imageStarted("fp.hex", 100);
    observer.imageEnded(true);
    observer.statusDetail("the unit did not answer after its images");
    observer.commandEnded();
    EXPECT_EQ(window->statusDetail().toStdString(), "the unit did not answer after its images");
}

}  // namespace
