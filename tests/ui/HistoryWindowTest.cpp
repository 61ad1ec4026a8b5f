// The window's job history (its context menu's "History..."), offscreen: the table qor-cli's
// history shows, newest first, an interrupted job marked.
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <filesystem>

#include "ui/WindowTest.h"
#include "ui/qt/HistoryDialog.h"

namespace {

class HistoryWindowTest : public WindowTest {};

// A job's start line and, for one that ended, its end line, as the history holds them.
std::string Job(const std::string& id, bool ended) {
    // The serial number holds a two-byte UTF-8 character (C3 A9), so the table is also tested for
    // decoding the history as UTF-8: the cells below are compared with U+00E9.
    const std::string unit =
        "\"unit_before\":{\"hardware_type\":1,\"name\":\"XAV9\",\"version\":\"Vers: "
        "0.26\",\"serial_number\":\"X\xc3\xa9\"}";
    // The id doubles as the last digit of the start minute: "1" gives 14:31 and "2" gives 14:32.
    // It must therefore be a single digit, and a higher id is a later job.
    std::string lines = "{\"schema\":\"qor.job/1\",\"event\":\"start\",\"job\":\"" + id +
                        "\",\"command\":\"upgrade\",\"started\":\"2026-12-15T14:3" + id +
                        ":00.000Z\"," + unit + "}\n";
    // A job without this second line is one that never reported its end, which the table marks as
    // interrupted. The end line repeats the job's id and start time and adds what only a finished
    // job has: the duration, the outcome and the unit afterwards.
    if (ended) {
        lines += "{\"schema\":\"qor.job/1\",\"event\":\"end\",\"job\":\"" + id +
                 "\",\"command\":\"upgrade\",\"started\":\"2026-12-15T14:3" + id +
                 ":00.000Z\",\"duration_ms\":95400,\"outcome\":\"done\"," + unit +
                 ",\"unit_after\":{\"hardware_type\":1,\"name\":\"XAV9\",\"version\":\"Vers: "
                 "1.0\",\"serial_number\":\"X\xc3\xa9\"}}\n";
    }
    return lines;
}

TEST_F(HistoryWindowTest, ShowsTheJobsNewestFirstWithTheInterruptedOneMarked) {
    std::filesystem::create_directories(stateDir() / "veltra");
    // The older job is written first, the reverse of the rows expected below, so rows shown in
    // file order would fail the test.
    writeFile(historyFile(), Job("1", true) + Job("2", false));
    std::vector<QStringList> cells;
    QStringList headings;
    // The first function works on the open dialog and has to close it, so that the call in the
    // second can return.
    whileModal(
        [&](QWidget* modal) {
            auto* table = modal->findChild<QTableView*>("historyTable");
            ASSERT_NE(table, nullptr);
            const QAbstractItemModel* model = table->model();
            for (int column = 0; column < model->columnCount(); ++column)
                headings << model->headerData(column, Qt::Horizontal).toString();
            // The cells are copied out as text here because the checks run after the dialog has
            // closed.
            for (int row = 0; row < model->rowCount(); ++row) {
                QStringList line;
                for (int column = 0; column < model->columnCount(); ++column)
                    line << model->index(row, column).data().toString();
                cells.push_back(line);
            }
            qobject_cast<QDialog*>(modal)->reject();
        },
        [&] { ShowHistoryDialog(window.get()); });
    EXPECT_EQ(headings, (QStringList{"when", "command", "unit", "serial", "before", "after",
                                     "outcome", "duration"}));
    // Asserted rather than expected, since both rows are indexed next.
    ASSERT_EQ(cells.size(), 2u);
    const QString serial = QString::fromUtf16(u"X\u00e9");
    // The version after and the duration come from the end line, so both cells stay empty for job
    // 2. For job 1, 95400 ms becomes "95.4 s".
    EXPECT_EQ(cells[0], (QStringList{"2026-12-15 14:32:00Z", "upgrade", "XAV9", serial,
                                     "Vers: 0.26", "", "INTERRUPTED", ""}));
    EXPECT_EQ(cells[1], (QStringList{"2026-12-15 14:31:00Z", "upgrade", "XAV9", serial,
                                     "Vers: 0.26", "Vers: 1.0", "done", "95.4 s"}));
}

TEST_F(HistoryWindowTest, WithoutAHistoryItSaysSo) {
    QString note;
    whileModal(
        [&](QWidget* modal) {
            // No history file is written in this test; the dialog still opens, with the message in
            // its note label.
            note = modal->findChild<QLabel*>("historyNote")->text();
            qobject_cast<QDialog*>(modal)->reject();
        },
        [&] { ShowHistoryDialog(window.get()); });
    EXPECT_EQ(note, "No jobs in the history yet.");
}

}  // namespace
