// A terminal given as the port gets its own settings back: real pseudo-terminals, real time.
#include <termios.h>

#include <memory>
#include <string>

#include "PtyFixture.h"
#include "app/ViewObserver.h"
#include "link/rs232.h"

namespace {

void expectSameSettings(const termios& actual, const termios& expected) {
    EXPECT_EQ(actual.c_iflag, expected.c_iflag);
    EXPECT_EQ(actual.c_oflag, expected.c_oflag);
    EXPECT_EQ(actual.c_cflag, expected.c_cflag);
    EXPECT_EQ(actual.c_lflag, expected.c_lflag);
    EXPECT_EQ(cfgetispeed(&actual), cfgetispeed(&expected));
    EXPECT_EQ(cfgetospeed(&actual), cfgetospeed(&expected));
    for (int i : {VMIN, VTIME, VINTR, VEOF, VERASE})
        EXPECT_EQ(actual.c_cc[i], expected.c_cc[i]) << "c_cc[" << i << "]";
}

}  // namespace

// How the program lets go of the port.
enum class Ending { Close, CloseAfterRateChange, ProcessEnd };

class PosixTtyRestore : public PtyTest, public ::testing::WithParamInterface<Ending> {
  protected:
    ViewObserver observer{view, clock};
    SessionState state{&observer};
    RealClock realClock;
};

TEST_P(PosixTtyRestore, TerminalGetsItsOwnSettingsBack) {
    // A terminal as a shell leaves it: line editing, echo, signals, CR LF output, 38400 bit/s.
    termios cooked = slaveSettings();
    cooked.c_lflag |= ICANON | ECHO | ECHOE | ISIG;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_iflag |= ICRNL;
    cfsetispeed(&cooked, B38400);
    cfsetospeed(&cooked, B38400);
    ASSERT_EQ(tcsetattr(master, TCSANOW, &cooked), 0);
    const termios before = slaveSettings();

    auto port = std::make_unique<rs232>(state, realClock, nullptr);
    ASSERT_TRUE(port->ConnectInitial(1, 9600, 8, 0, 0));
    const termios raw = slaveSettings();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(cfgetospeed(&raw), B9600);

    switch (GetParam()) {
        case Ending::Close:
            port->Close();
            break;
        case Ending::CloseAfterRateChange:
            ASSERT_TRUE(port->ChangeComm(115200));
            port->Close();
            break;
        case Ending::ProcessEnd:
            // An open port at the end of the program (also after a signal ended it normally).
            port.reset();
            break;
    }
    expectSameSettings(slaveSettings(), before);
}

INSTANTIATE_TEST_SUITE_P(Endings, PosixTtyRestore,
                         ::testing::Values(Ending::Close, Ending::CloseAfterRateChange,
                                           Ending::ProcessEnd),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Ending::Close:
                                     return std::string("Close");
                                 case Ending::CloseAfterRateChange:
                                     return std::string("CloseAfterRateChange");
                                 case Ending::ProcessEnd:
                                     return std::string("ProcessEnd");
                             }
                             return std::string();
                         });

TEST_F(PosixTtyRestore, EachOpenStartsFromTheTerminalsOwnSettings) {
    // Reopening (as reconnect does) must not take the raw settings of the last open for the
    // terminal's own.
    const termios before = slaveSettings();
    rs232 port(state, realClock, nullptr);
    for (int open = 0; open < 2; ++open) {
        ASSERT_TRUE(port.ConnectInitial(1, 19200, 8, 0, 0));
        port.Close();
    }
    expectSameSettings(slaveSettings(), before);
}
