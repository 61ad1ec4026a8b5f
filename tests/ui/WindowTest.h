#pragma once
// A test with the Qt application and the main window, offscreen.
#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

#include "harness/TestProcess.h"
#include "ui/qt/MainWindow.h"

class WindowTest : public QorTest {
  protected:
    void SetUp() override {
        QorTest::SetUp();
        application = std::make_unique<QApplication>(argc, argv);
        window = std::make_unique<MainWindow>();
    }
    void TearDown() override {
        window.reset();
        application.reset();
        QorTest::TearDown();
    }

    // Runs inspect on the modal dialog once it is up (it must close it), while open runs.
    void whileModal(const std::function<void(QWidget*)>& inspect,
                    const std::function<void()>& open) {
        bool inspected = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget(); modal && !inspected) {
                inspected = true;
                inspect(modal);
            }
        });
        poll.start(5);
        open();
        EXPECT_TRUE(inspected);
    }

    int argc = 1;
    char name[4] = "qor";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    std::unique_ptr<MainWindow> window;
};
