// Connect from end to end against simulated units in virtual time: what the user sees (status
// line, connection line, buttons), what reached the unit, what was saved and logged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "harness/SimProcess.h"
#include "sim/SimPresets.h"
#include "support/Registry.h"

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Presses Connect, or calls the reconnect routine, on the dialog of a simulated process and
// compares the outcome with fixed expectations. A test builds a unit configuration, starts the
// process with it, picks list entries for port and rate, triggers the command, and then reads the
// view, session and wire directly. Log checks come last, after endProcess. A table of unit kinds
// runs through one shared test body, while single tests cover missing selections, a port that
// fails to open, saved preferences, reconnecting and lost replies. Button lists are compared as
// ordered vectors, so their order must match what pressableButtons returns.
const std::vector<int> kApplicationButtons{ctl::Connect, ctl::Exit, ctl::SaveSettings,
                                           ctl::RestoreSettings, ctl::Upgrade};
// Goes with mask 0x03 in the table. Compared with 0x0F it lacks bits 2 and 3, and with them
// RestoreSettings and Upgrade.
const std::vector<int> kSaveOnlyButtons{ctl::Connect, ctl::Exit, ctl::SaveSettings};
// Goes with mask 0x11: bit 4 stands in place of bits 1 to 3, which swaps saving, restoring and
// upgrading for RecoverFrontPanel.
const std::vector<int> kBootloaderButtons{ctl::Connect, ctl::Exit, ctl::RecoverFrontPanel};
// Goes with mask 0x01, and is also what stays pressable when a connect stops before the unit is
// identified.
const std::vector<int> kConnectAndExit{ctl::Connect, ctl::Exit};

// The result of simPreset is dereferenced without a check, so the name must be one it knows. The
// configuration comes back by value, which lets a test change its copy freely.
SimUnitConfig preset(const std::string& name) {
    return *simPreset(name);
}

// Changes just the version and its wire form. Everything else stays as in the HDMI preset, which
// is why rows built here expect serial number HD4009 even where the version makes the unit a
// Halvora II.
SimUnitConfig processor(uint16_t version, VersionForm form = VersionForm::TwoBytes) {
    SimUnitConfig c = preset("halvora-iii-hdmi");
    c.appVersion = version;
    c.versionForm = form;
    return c;
}

// One table row: how to build the unit, and what the view, the session and the log must hold after
// Connect. The unit is a function rather than a finished configuration, so it is built when the
// test runs.
struct ConnectCase {
    std::string name;
    std::function<SimUnitConfig()> unit;
    uint8_t type;
    std::string status;
    std::string connection;
    uint8_t mask;
    std::vector<int> buttons;
    std::string serialNumber;  // logged for the processor types only
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const ConnectCase& c, std::ostream* os) {
    *os << c.name;
}

// The processor rows sit on both sides of the version limits: 399 and 400 differ in hardware type,
// 150 and 200 in the product name shown, and 65 and 70 in mask and buttons. Designated
// initializers must follow the declaration order of ConnectCase, so a new field has to be added at
// the same position in both places.
std::vector<ConnectCase> cases() {
    return {
        {.name = "Processor450",
         .unit = [] { return processor(450); },
         .type = HW_HV_HDMI,
         .status = "Connected",
         .connection = "Halvora III HDMI\nVersion: 450",
         .mask = 0x0F,
         .buttons = kApplicationButtons,
         .serialNumber = "HD4009"},
        {.name = "Processor400",
         .unit = [] { return processor(400); },
         .type = HW_HV_HDMI,
         .status = "Connected",
         .connection = "Halvora III HDMI\nVersion: 400",
         .mask = 0x0F,
         .buttons = kApplicationButtons,
         .serialNumber = "HD4009"},
        {.name = "Processor399",
         .unit = [] { return processor(399); },
         .type = HW_HV,
         .status = "Connected",
         .connection = "Halvora III\nVersion: 399",
         .mask = 0x0F,
         .buttons = kApplicationButtons,
         .serialNumber = "HD4009"},
        {.name = "Processor250",
         .unit = [] { return processor(250); },
         .type = HW_HV,
         .status = "Connected",
         .connection = "Halvora III\nVersion: 250",
         .mask = 0x0F,
         .buttons = kApplicationButtons,
         .serialNumber = "HD4009"},
        {.name = "Processor200",
         .unit = [] { return processor(200); },
         .type = HW_HV,
         .status = "Connected",
         .connection = "Halvora III\nVersion: 200",
         .mask = 0x0F,
         .buttons = kApplicationButtons,
         .serialNumber = "HD4009"},
        {.name = "Processor150",
         .unit = [] { return preset("halvora-ii"); },
         .type = HW_HV,
         .status = "Connected",
         .connection = "Halvora II\nVersion: 150",
         .mask = 0x0F,
         .buttons = kApplicationButtons,
         .serialNumber = "H20157"},
        {.name = "Processor70",
         .unit = [] { return processor(70); },
         .type = HW_HV,
         .status = "Connected",
         .connection = "Halvora II\nVersion: 70",
         .mask = 0x0F,
         .buttons = kApplicationButtons,
         .serialNumber = "HD4009"},
        {.name = "Processor65",
         .unit = [] { return processor(65); },
         .type = HW_HV,
         .status = "Connected",
         .connection = "Halvora II\nVersion: 65",
         .mask = 0x03,
         .buttons = kSaveOnlyButtons,
         .serialNumber = "HD4009"},
        {.name = "ProcessorOneByte71",
         .unit = [] { return processor(71, VersionForm::OneByte); },
         .type = HW_HV,
         .status = "Connected",
         .connection = "Halvora II\nVersion: 71",
         .mask = 0x0F,
         .buttons = kApplicationButtons,
         .serialNumber = "HD4009"},
        {.name = "ProcessorText",
         .unit = [] { return preset("halvora-iii"); },
         .type = HW_HV,
         .status = "Connected",
         .connection = "Halvora III\nVers: HV OS 01.05",
         .mask = 0x0F,
         .buttons = kApplicationButtons,
         .serialNumber = "H31028"},
        {.name = "Converter",
         .unit = [] { return preset("xav9-0.26"); },
         .type = HW_XAV9,
         .status = "Connected",
         .connection = "XAV9\nVers: 0.26",
         .mask = 0x0F,
         .buttons = kApplicationButtons,
         .serialNumber = ""},
        {.name = "ConverterBootloader",
         .unit = [] { return preset("xav9-0.26-bootonly"); },
         .type = HW_BOOT_XAV9,
         .status = "Connected to Bootloader\n",
         .connection = "XAV9\n",
         .mask = 0x11,
         .buttons = kBootloaderButtons,
         .serialNumber = ""},
        {.name = "HalvoraIIBootloader",
         .unit = [] { return preset("halvora-ii-bootonly"); },
         .type = HW_BOOT_HVII,
         .status = "Connected to Bootloader\n",
         .connection = "Halvora II\n",
         .mask = 0x11,
         .buttons = kBootloaderButtons,
         .serialNumber = ""},
        {.name = "HdmiBootloader",
         .unit = [] { return preset("halvora-iii-hdmi-bootonly"); },
         .type = HW_BOOT_HVIII,
         .status = "Connected to Bootloader\n",
         .connection = "Halvora III HDMI\n",
         .mask = 0x11,
         .buttons = kBootloaderButtons,
         .serialNumber = ""},
        {.name = "OneOtherByte",
         .unit = [] { return processor(65, VersionForm::OneByte); },
         .type = HW_NONE,
         .status = "No Response or Wrong Baud Rate",
         .connection = "",
         .mask = 0x01,
         .buttons = kConnectAndExit,
         .serialNumber = ""},
        {.name = "Silent",
         .unit =
             [] {
                 auto c = processor(450);
                 // connect() selects 19200, so a unit listening at 9600 cannot make sense of the
                 // queries and the result is the one for no answer.
                 c.line.baud = 9600;
                 return c;
             },
         .type = HW_NONE,
         .status = "No Response or Wrong Baud Rate",
         .connection = "",
         .mask = 0x01,
         .buttons = kConnectAndExit,
         .serialNumber = ""},
    };
}

// Adds the usual Connect press and a filtered view of the log to the simulated process. Tests that
// need another port or rate set the selections themselves.
class ConnectTest : public SimProcessTest {
  protected:
    // COM 1 at 19200, as the saved preferences of a first run select.
    void connect() {
        // The lists are addressed by zero-based index: 0 is COM1 here, and 3 is COM4 in the
        // preferences test below.
        view.setSelection(ctl::PortList, 0);
        // Index 2 stands for 19200 and index 4 for 57600, as the UART records expected below show.
        view.setSelection(ctl::BaudList, 2);
        // The command runs to its end inside this call, so callers can check the view and the wire
        // on the next line.
        dialog->OnCommand(ctl::Connect);
    }

    // The log lines of the records Connect writes, in their order.
    static std::vector<std::string> connectRecords() {
        // Filters the log down to the six tags below and keeps the order of the lines, so a test
        // can compare the sequence across tags. logRecords, by contrast, returns the records of
        // one tag.
        std::vector<std::string> records;
        for (const auto& line : readLog()) {
            for (const char* tag : {"FUNCTION: ", "STATUS: ", "CONNECT STATUS: ", "UART: ",
                                    "SERIAL NUMBER: ", "HWINFO: "}) {
                // With start position 0, rfind can match only at the beginning of the line. That
                // keeps "CONNECT STATUS: []" from also matching the "STATUS: " tag and being
                // listed twice.
                if (line.text.rfind(tag, 0) == 0)
                    records.push_back(line.text);
            }
        }
        return records;
    }
};

// Joins the Connect helpers with a table row as parameter, so the test body below runs once for
// each row.
class ConnectTypesTest : public ConnectTest, public ::testing::WithParamInterface<ConnectCase> {};

// Checks one row in two halves: first the live state of session, view and wire, then, once the
// process has ended, the log records derived from the same expected texts.
TEST_P(ConnectTypesTest, TextsButtonsWireAndLog) {
    const ConnectCase& c = GetParam();
    start(c.unit());
    connect();

    EXPECT_EQ(session().m_HWtype, c.type);
    EXPECT_EQ(view.text(ctl::StatusLine), c.status);
    EXPECT_EQ(view.text(ctl::ConnectionLine), c.connection);
    // The mask is the dialog's own value, and the pressable buttons are what the view offers. Both
    // are compared because they can differ, as the reconnect test shows after DisableButtons.
    EXPECT_EQ(dialog->m_ButtonMask, c.mask);
    EXPECT_EQ(pressableButtons(view), c.buttons);
    EXPECT_FALSE(view.isVisible(ctl::UpgradeBoards));
    EXPECT_FALSE(view.isVisible(ctl::DisableJy2Check));
    // The number in this label follows m_WbadCount, which is still zero after a first connect.
    EXPECT_EQ(view.text(ctl::RetriesLabel), "Retries: 0 (WBAD)");
    EXPECT_THAT(view.messageBoxes, IsEmpty());
    EXPECT_THAT(unit->violations(), IsEmpty());

    // True for the two types of a running processor application. Converters and bootloaders get
    // neither the three closing frames nor a serial number record.
    const bool processorApp = c.type == HW_HV || c.type == HW_HV_HDMI;
    // The control command always goes first, with the processor marker.
    EXPECT_EQ(wire().front(), "FE EC 04 0E 02 00");
    if (processorApp) {
        // The last three frames are the serial number request, the control command once more, and
        // the frame that sets variable 24 to 0. Taking three from the end is valid because the
        // first control command and the version query were sent before them.
        const std::vector<std::string> tail(wire().end() - 3, wire().end());
        EXPECT_EQ(tail, (std::vector<std::string>{"FE EC 0C 00 00 00", "FE EC 04 0E 02 00",
                                                  "FE EC 01 18 01 00"}));
        // Index 24 is the 0x18 in the last frame, so this confirms that the unit acted on the
        // frame and not merely that it was sent.
        EXPECT_EQ(unit->globals()[24], 0);  // serial echo switched off
    }

    endProcess();
    // Starts with the two status records that all rows share. A processor gets a further
    // "Connected" between them, giving for version 450 the list "Connecting...", "Connected",
    // "Connected".
    std::vector<std::string> statuses{"Connecting...", c.status};
    if (processorApp)
        statuses.insert(statuses.begin() + 1, "Connected");
    // The log writes line breaks as backslash-n.
    for (auto& s : statuses) {
        // The emptiness test has to come first, since back() on an empty string is undefined. Only
        // a trailing line break is handled, which is enough for "Connected to Bootloader\n".
        if (!s.empty() && s.back() == '\n')
            s = s.substr(0, s.size() - 1) + "\\n";
    }
    EXPECT_THAT(logRecords("STATUS"), ElementsAreArray(statuses));
    std::string loggedConnection = c.connection;
    // Turns each line break into the two characters the log shows. In "Halvora III HDMI\nVersion:
    // 450" the break is at index 16; after the replacement the search resumes there, finds no
    // further break and ends the loop.
    for (size_t at = loggedConnection.find('\n'); at != std::string::npos;
         at = loggedConnection.find('\n', at))
        loggedConnection.replace(at, 1, "\\n");
    // The empty first record comes from clearing the connection line when Connect begins.
    EXPECT_EQ(logRecords("CONNECT STATUS"), (std::vector<std::string>{"", loggedConnection}));
    EXPECT_EQ(logRecords("UART"), std::vector<std::string>{"COM1: 19200"});
    // Types without a serial number must have no such record at all, which is different from one
    // record with empty text.
    EXPECT_EQ(logRecords("SERIAL NUMBER"),
              processorApp ? std::vector<std::string>{c.serialNumber} : std::vector<std::string>{});
    // Just the first record is compared, because the functions logged after it depend on how far
    // identification had to go.
    EXPECT_EQ(logRecords("FUNCTION").front(), "QORConnect");
}

// The row name becomes the last part of the test name. GoogleTest requires these names to be
// unique and to consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Units, ConnectTypesTest, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// An index of -1 means that nothing is selected. Connect must stop at the message box, before a
// UART record is written, the port is opened or a frame is sent.
TEST_F(ConnectTest, NoPortSelected) {
    start(preset("halvora-iii-hdmi"));
    view.setSelection(ctl::PortList, -1);
    view.setSelection(ctl::BaudList, 2);
    dialog->OnCommand(ctl::Connect);

    // ASSERT rather than EXPECT, because the next lines index into the list.
    ASSERT_EQ(view.messageBoxes.size(), 1u);
    EXPECT_FALSE(view.messageBoxes[0].framework);
    EXPECT_EQ(view.messageBoxes[0].text, "Must select a COM port!");
    EXPECT_EQ(view.text(ctl::StatusLine), "Connecting...");
    EXPECT_EQ(pressableButtons(view), kConnectAndExit);
    EXPECT_FALSE(process->port().isOpen());
    EXPECT_THAT(wire(), IsEmpty());

    endProcess();
    // The status is logged a second time on the way out, although its text has not changed.
    EXPECT_EQ(logRecords("STATUS"), (std::vector<std::string>{"Connecting...", "Connecting..."}));
    EXPECT_THAT(logRecords("UART"), IsEmpty());
}

// The counterpart with a port but no rate: the port must stay closed here too.
TEST_F(ConnectTest, NoRateSelected) {
    start(preset("halvora-iii-hdmi"));
    view.setSelection(ctl::PortList, 0);
    view.setSelection(ctl::BaudList, -1);
    dialog->OnCommand(ctl::Connect);

    ASSERT_EQ(view.messageBoxes.size(), 1u);
    EXPECT_FALSE(view.messageBoxes[0].framework);
    EXPECT_EQ(view.messageBoxes[0].text, "Must select a baud rate!");
    // The member ends up at 9600 although no rate was chosen, so its value alone does not tell
    // that a rate was selected.
    EXPECT_EQ(dialog->m_BaudRate, 9600u);
    EXPECT_EQ(view.text(ctl::StatusLine), "Connecting...");
    EXPECT_EQ(pressableButtons(view), kConnectAndExit);
    EXPECT_FALSE(process->port().isOpen());

    endProcess();
    // Comparing the whole filtered list also proves that no UART, serial number or HWINFO record
    // was written.
    EXPECT_EQ(connectRecords(),
              (std::vector<std::string>{"FUNCTION: [QORConnect]", "STATUS: [Connecting...]",
                                        "CONNECT STATUS: []", "STATUS: [Connecting...]"}));
}

// The records of a whole connect in their order: the status line is logged once when the
// processor is known to answer the control frame, and again with the connection line.
TEST_F(ConnectTest, RecordsOfAProcessorConnectInTheirOrder) {
    start(preset("halvora-iii-hdmi"));
    connect();
    endProcess();
    // HWINFO is among the filtered tags, so this list also shows that a processor connect writes
    // no such record.
    EXPECT_EQ(connectRecords(), (std::vector<std::string>{
                                    "FUNCTION: [QORConnect]",
                                    "STATUS: [Connecting...]",
                                    "CONNECT STATUS: []",
                                    "UART: [COM1: 19200]",
                                    "FUNCTION: [IdentifyHW]",
                                    "SERIAL NUMBER: [HD4009]",
                                    "STATUS: [Connected]",
                                    "STATUS: [Connected]",
                                    "CONNECT STATUS: [Halvora III HDMI\\nVersion: 450]",
                                }));
}

// Compares the first five and the last two records. What lies between them comes from the identity
// query and is left open here.
TEST_F(ConnectTest, RecordsOfABootloaderConnectInTheirOrder) {
    start(preset("halvora-ii-bootonly"));
    connect();
    endProcess();
    const auto records = connectRecords();
    // Five plus two records are cut out below, so with fewer than seven the two ranges would
    // overlap or run past the list.
    ASSERT_GE(records.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(records.begin(), records.begin() + 5),
              (std::vector<std::string>{"FUNCTION: [QORConnect]", "STATUS: [Connecting...]",
                                        "CONNECT STATUS: []", "UART: [COM1: 19200]",
                                        "FUNCTION: [IdentifyHW]"}));
    EXPECT_EQ(std::vector<std::string>(records.end() - 2, records.end()),
              (std::vector<std::string>{"STATUS: [Connected to Bootloader\\n]",
                                        "CONNECT STATUS: [Halvora II\\n]"}));
    EXPECT_EQ(logRecords("SERIAL NUMBER").size(), 0u);
}

TEST_F(ConnectTest, PortThatCannotBeOpened) {
    // Points COM2 at a path that does not exist, before the process starts. The last argument
    // replaces a value that is already set.
    setenv("QOR_COM2", (root() / "no-such-tty").c_str(), 1);
    start(preset("halvora-iii-hdmi"));
    view.setSelection(ctl::PortList, 1);
    view.setSelection(ctl::BaudList, 2);
    dialog->OnCommand(ctl::Connect);

    EXPECT_EQ(view.text(ctl::StatusLine), "Can't Open Serial Port");
    EXPECT_EQ(view.text(ctl::ConnectionLine), "");
    EXPECT_EQ(pressableButtons(view), kConnectAndExit);
    EXPECT_EQ(session().m_Command.g_ErrorId, 148u);
    // Preferences are written after a successful open, so a failed one must leave no file behind.
    EXPECT_FALSE(std::filesystem::exists(preferencesFile()));

    endProcess();
    // The UART record is written before the open is attempted, which is why it is there even
    // though the open failed.
    EXPECT_EQ(logRecords("UART"), std::vector<std::string>{"COM2: 19200"});
    EXPECT_EQ(logRecords("STATUS"),
              (std::vector<std::string>{"Connecting...", "Can't Open Serial Port"}));
}

// Uses a rate the unit does not listen at, so the connect itself fails. The saved values can then
// come only from the step right after the port was opened.
TEST_F(ConnectTest, PreferencesAreSavedAsSoonAsThePortOpens) {
    auto config = preset("halvora-iii-hdmi");
    start(config, 4);  // the unit listens at 19200, so 57600 reaches it as noise
    view.setSelection(ctl::PortList, 3);
    view.setSelection(ctl::BaudList, 4);
    dialog->OnCommand(ctl::Connect);

    EXPECT_EQ(view.text(ctl::StatusLine), "No Response or Wrong Baud Rate");
    EXPECT_EQ(pressableButtons(view), kConnectAndExit);
    // Bytes arriving as noise prove that the unit was on the opened port and that the missing
    // answer is due to the rate.
    EXPECT_GT(unit->noiseBytes(), 0u);

    // A new object has to load the values from storage, so the check does not depend on what the
    // dialog still holds in memory.
    CRegistry saved(view);
    ASSERT_TRUE(saved.LoadPreferences());
    uint32_t baud = 0;
    uint8_t port = 0, byteSize = 0, parity = 0, stopBits = 0;
    saved.GetPreferences(baud, port, byteSize, parity, stopBits);
    EXPECT_EQ(baud, 57600u);
    // The saved port is the COM number 4, one more than the list index 3 selected above.
    EXPECT_EQ(port, 4);
    EXPECT_EQ(byteSize, 8);

    endProcess();
    EXPECT_EQ(logRecords("UART"), std::vector<std::string>{"COM4: 57600"});
}

TEST_F(ConnectTest, PreferencesThatCannotBeSavedDoNotStopConnecting) {
    // A plain file takes the name needed for the folder, so the folder cannot be created and
    // saving fails.
    writeFile(configDir() / "veltra", "a file where the folder should be");
    start(preset("halvora-iii-hdmi"));
    connect();

    // Two boxes are expected in this order: one flagged as the framework's, then the program's
    // own. Connecting goes on after both.
    ASSERT_EQ(view.messageBoxes.size(), 2u);
    EXPECT_TRUE(view.messageBoxes[0].framework);
    EXPECT_FALSE(view.messageBoxes[1].framework);
    EXPECT_EQ(view.messageBoxes[1].text, "save registry settings failed");
    EXPECT_EQ(view.text(ctl::StatusLine), "Connected");
    EXPECT_EQ(pressableButtons(view), kApplicationButtons);
}

// The first connect leaves the bootloader buttons and texts in place, so the second one has
// something to clear when it finds no unit.
TEST_F(ConnectTest, ConnectAgainStartsFromConnectAndExit) {
    start(preset("xav9-0.26-bootonly"));
    connect();
    ASSERT_EQ(pressableButtons(view), kBootloaderButtons);
    unit->config().line.baud = 9600;  // the unit goes deaf to this rate
    connect();
    EXPECT_EQ(view.text(ctl::StatusLine), "No Response or Wrong Baud Rate");
    EXPECT_EQ(view.text(ctl::ConnectionLine), "");
    EXPECT_EQ(pressableButtons(view), kConnectAndExit);
    EXPECT_EQ(session().m_HWtype, HW_NONE);
}

TEST_F(ConnectTest, ReconnectIdentifiesAgainWithoutTouchingButtonsOrPort) {
    start(preset("halvora-iii-hdmi"));
    connect();
    ASSERT_EQ(pressableButtons(view), kApplicationButtons);

    // The workflows disable the buttons and send the unit into its bootloader.
    dialog->DisableButtons(dialog->m_ButtonMask);
    // ASSERT, because reconnecting to a unit that is still in its application would test something
    // else.
    ASSERT_TRUE(veltra().GotoBOOTMode(0));
    // Virtual time must pass before the unit is in its bootloader. Without the wait,
    // identification could still meet the application.
    clock.sleepMs(100);
    // Remembers how many frames were sent so far, so that this index later gives the first frame
    // of the reconnect.
    const size_t writesBefore = wire().size();
    const std::string prefsBefore = readFile(preferencesFile());

    dialog->QORReConnect();

    EXPECT_EQ(session().m_HWtype, HW_BOOT_HVIII);
    EXPECT_EQ(view.text(ctl::StatusLine), "Connected to Bootloader\n");
    EXPECT_EQ(view.text(ctl::ConnectionLine), "Halvora III HDMI\n");
    // A full connect to a bootloader sets 0x11. Reconnecting keeps the 0x0F of the earlier
    // connect, so the mask no longer matches the type found.
    EXPECT_EQ(dialog->m_ButtonMask, 0x0F);
    // Disabling with mask 0x0F took Connect away but left Exit, and reconnecting did not enable
    // anything again.
    EXPECT_EQ(pressableButtons(view), std::vector<int>{ctl::Exit});
    EXPECT_EQ(wire()[writesBefore], "FE EC 04 0E 02 00");
    EXPECT_EQ(readFile(preferencesFile()), prefsBefore);
    EXPECT_THAT(unit->violations(), IsEmpty());

    endProcess();
    // One UART record in the whole log means that the second identification ran on the port
    // already open.
    EXPECT_EQ(logRecords("UART").size(), 1u);
    EXPECT_EQ(logRecords("FUNCTION")[0], "QORConnect");
    // The first connect wrote two of these records and the reconnect two more, so the last two
    // belong to the reconnect: the cleared line and the new text.
    const auto connectStatus = logRecords("CONNECT STATUS");
    EXPECT_EQ(std::vector<std::string>(connectStatus.end() - 2, connectStatus.end()),
              (std::vector<std::string>{"", "Halvora III HDMI\\n"}));
}

// Plants a recognisable value in each place, so that a value which survives the reconnect can be
// told from one that was reset.
TEST_F(ConnectTest, ReconnectStartsFromClearedValues) {
    start(preset("xav9-1.0"));
    connect();
    process->currentFile() = "fp.hex";
    session().m_Command.g_ErrorId = 121;
    session().g_VersionText = "stale";
    dialog->m_WbadCount = 3;
    view.setProgressPos(57);

    dialog->QORReConnect();

    EXPECT_EQ(process->currentFile(), "");
    EXPECT_EQ(session().m_Command.g_ErrorId, 0u);
    EXPECT_EQ(session().g_VersionText, "Vers: 1.0");
    // The retry count is the exception: it is carried over, and the label is written from it.
    EXPECT_EQ(view.text(ctl::RetriesLabel), "Retries: 3 (WBAD)");
    EXPECT_EQ(view.progressPos(), 0);
    EXPECT_EQ(view.text(ctl::ConnectionLine), "XAV9\nVers: 1.0");
}

TEST_F(ConnectTest, SerialNumberRecordIsEmptyWhenNoSixByteReplyCame) {
    auto config = preset("halvora-iii-hdmi");
    // The fault names the command byte and which reply it hits. Number 0 drops every reply to that
    // command, while 1 in the next test drops just the first.
    config.faults.replies.push_back({0x0C, 0, ReplyFault::Kind::Drop});
    start(config);
    connect();
    // The serial number is only logged: connecting goes on.
    EXPECT_EQ(view.text(ctl::StatusLine), "Connected");
    // The error number stays set although the status line reads "Connected", so it is no sign that
    // connecting failed.
    EXPECT_EQ(session().m_Command.g_ErrorId, 158u);
    endProcess();
    // The record is still written when no bytes came, with empty text.
    EXPECT_EQ(logRecords("SERIAL NUMBER"), std::vector<std::string>{""});
}

// The second request is answered. ReadSerialNumber reports failure in that case but fills the
// buffer, and the record shows those bytes.
TEST_F(ConnectTest, SerialNumberOfALateReplyIsLogged) {
    auto config = preset("halvora-iii-hdmi");
    config.faults.replies.push_back({0x0C, 1, ReplyFault::Kind::Drop});
    start(config);
    connect();
    EXPECT_EQ(view.text(ctl::StatusLine), "Connected");
    endProcess();
    EXPECT_EQ(logRecords("SERIAL NUMBER"), std::vector<std::string>{"HD4009"});
}

}  // namespace
