/*
 * Shows the job history as a read-only table in a modal box. The rows are read once, before the
 * dialog is built, and copied into the model's items, so jobs recorded while it is open do not
 * appear. A failure to read travels as text and is shown as a note above the table, which is there
 * in either case.
 */
#include "ui/qt/HistoryDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {
constexpr int kWidth = 760;
constexpr int kHeight = 360;
}  // namespace

CHistoryDlg::CHistoryDlg(QWidget* parent, const std::vector<HistoryRow>& rows,
                         const std::string& problem)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle("Job History");
    if (parent)
        setFont(parent->font());
    resize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(this);

    // The history's texts are UTF-8 (the unit's Latin-1 texts were converted when written).
    if (!problem.empty() || rows.empty()) {
        // A problem wins over the empty notice, since a failed read also leaves no rows. The table
        // below is still added and shows its headings alone when there are no rows.
        auto* note = new QLabel(
            QString::fromStdString(problem.empty() ? "No jobs in the history yet."
                                                   : "The job history cannot be read: " + problem),
            this);
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        note->setObjectName("historyNote");
        layout->addWidget(note);
    }

    const std::vector<std::string> headings = HistoryHeadings();
    // The view does not take ownership of its model, so the dialog is made its parent to delete it
    // with the box.
    auto* model = new QStandardItemModel(static_cast<int>(rows.size()),
                                         static_cast<int>(headings.size()), this);
    for (size_t column = 0; column < headings.size(); ++column) {
        model->setHorizontalHeaderItem(static_cast<int>(column),
                                       new QStandardItem(QString::fromStdString(headings[column])));
    }
    for (size_t row = 0; row < rows.size(); ++row) {
        const std::vector<std::string> cells = HistoryCells(rows[row]);
        for (size_t column = 0; column < cells.size(); ++column) {
            auto* item = new QStandardItem(QString::fromStdString(cells[column]));
            item->setEditable(false);
            if (rows[row].interrupted) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            model->setItem(static_cast<int>(row), static_cast<int>(column), item);
        }
    }
    table_ = new QTableView(this);
    table_->setObjectName("historyTable");
    table_->setModel(model);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    // Comes after the model is filled and set, because the widths are measured from the cells.
    table_->resizeColumnsToContents();
    layout->addWidget(table_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so it is rejected that fires, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void ShowHistoryDialog(QWidget* parent) {
    std::string problem;
    const std::filesystem::path folder = HistoryFolder();
    std::vector<HistoryRow> rows;
    if (folder.empty()) {
        problem = "there is no home folder";
    } else if (const auto jobs = ReadHistory(folder, "", 0, &problem)) {
        rows = HistoryRows(*jobs);
    }
    CHistoryDlg dialog(parent, rows, problem);
    // Blocks until the box is closed, which keeps the dialog on the stack alive for as long as it
    // is shown.
    dialog.exec();
}
