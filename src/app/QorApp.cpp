#include "app/QorApp.h"

#include "support/DebugLog.h"

CQorApp::CQorApp(SingleInstanceLock& instanceLock, CDebugLog& log, View& view)
    : log_(log), view_(view), instanceLock_(instanceLock) {}

bool CQorApp::InitInstance(const DialogContext& context) {
    if (!instanceLock_.acquire()) {
        // The running copy's log is left alone: this copy never opens it.
        anotherInstance_ = true;
        view_.frameworkMessageBox("Another instance of QOR is already running.", View::Buttons::Ok,
                                  View::Icon::Information);
        return false;
    }
    log_.OpenLog();
    CQorDlg dialog(context);
    view_.runModal(dialog);
    return false;
}
