#pragma once
#include <QDialog>
#include <string>

// The About box: the program's icon, the version line and two lines about the maker.
class CAboutDlg : public QDialog {
    Q_OBJECT
  public:
    CAboutDlg(QWidget* parent, const std::string& versionLine, const std::string& noticeLine,
              const std::string& makerLine);
};
