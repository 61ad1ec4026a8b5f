#pragma once
#include <QDialog>
#include <string>
#include <vector>

#include "jobs/JobHistory.h"

class QTableView;

// The history of the jobs run on units (jobs/JobHistory.h), newest first, as qor-cli's history
// shows it: when, command, unit, serial, version before and after, outcome, duration; an
// interrupted job's outcome reads INTERRUPTED. problem: why the history could not be read
// (shown above the table); empty when it was.
class CHistoryDlg : public QDialog {
    Q_OBJECT
  public:
    CHistoryDlg(QWidget* parent, const std::vector<HistoryRow>& rows, const std::string& problem);
    QTableView* table() const { return table_; }

  private:
    QTableView* table_;
};

// The history as the window's context menu shows it: the user's own history file, read now.
void ShowHistoryDialog(QWidget* parent);
