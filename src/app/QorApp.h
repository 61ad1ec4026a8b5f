#pragma once
#include "app/QorDlg.h"
#include "support/InstanceLock.h"

// The application object: keeps a second copy from running, opens the debug log and runs
// the main dialog modally.
class CQorApp {
  public:
    // The lock is the process's: it is made before the log opens and released after the log
    // has written its closing lines.
    CQorApp(SingleInstanceLock& instanceLock, CDebugLog& log, View& view);
    // Without a window (qor-cli): the message of a second copy goes to prompts, and there is
    // no dialog to run (InitInstance must not be called).
    CQorApp(SingleInstanceLock& instanceLock, CDebugLog& log, UserPrompts& prompts);
    virtual ~CQorApp() = default;

    // Start-up. Returns false always: the program ends once the main dialog has closed (or
    // at once when another copy runs).
    bool InitInstance(const DialogContext& context);
    // What start-up does before the dialog: takes the lock (false, after saying so, when
    // another copy holds it) and opens the debug log.
    bool Start();

    // True when start-up stopped because another copy holds the lock.
    bool anotherInstanceRunning() const { return anotherInstance_; }

  private:
    CDebugLog& log_;
    UserPrompts& prompts_;
    View* view_;
    SingleInstanceLock& instanceLock_;
    bool anotherInstance_ = false;
};
