/*
 * Guards start-up: Start takes the instance lock before it opens the log, and InitInstance runs
 * the dialog only after both.
 */
#include "app/QorApp.h"

#include "support/DebugLog.h"

CQorApp::CQorApp(SingleInstanceLock& instanceLock, CDebugLog& log, View& view)
    : log_(log), prompts_(view), view_(&view), instanceLock_(instanceLock) {}

CQorApp::CQorApp(SingleInstanceLock& instanceLock, CDebugLog& log, UserPrompts& prompts)
    : log_(log), prompts_(prompts), view_(nullptr), instanceLock_(instanceLock) {}

bool CQorApp::Start() {
    if (!instanceLock_.acquire()) {
        // The running copy's log is left alone: this copy never opens it.
        anotherInstance_ = true;
        prompts_.messageBox("Another instance of QOR is already running.", PromptButtons::Ok,
                            PromptIcon::Information);
        return false;
    }
    log_.OpenLog();
    return true;
}

bool CQorApp::InitInstance(const DialogContext& context) {
    // Without a view, Start is not even called, so neither the lock nor the log is touched.
    if (view_ == nullptr || !Start())
        return false;
    CQorDlg dialog(context);
    view_->runModal(dialog);
    return false;
}
