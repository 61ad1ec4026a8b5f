// Command handlers whose workflows are not in the program yet. Each goes away when its
// subsystem defines the handler.
#include "app/QorDlg.h"

void CQorDlg::OnSave() {}
void CQorDlg::OnLoad() {}
void CQorDlg::OnDownload() {}
void CQorDlg::OnBootload() {}
void CQorDlg::OnBoards() {}
