/*
 * Lets a workflow end at a step boundary once an abort is requested.
 */
#include "app/StopBetweenSteps.h"

#include "app/WorkflowHost.h"
#include "support/CommandObserver.h"
#include "support/DebugLog.h"

StopBetweenSteps::StopBetweenSteps(WorkflowHost& host, CDebugLog& log) : host_(host), log_(log) {}

bool StopBetweenSteps::Requested() {
    // Dispatching first lets a waiting Exit count in the answer below.
    host_.Observer().dispatchPendingEvent();
    return host_.AbortRequested();
}

bool StopBetweenSteps::Before(const std::string& step, const std::string& unitState) {
    // The first stop sticks: later calls neither log again nor change the summary.
    if (stopped_)
        return true;
    if (!Requested())
        return false;
    stopped_ = true;
    summary_ = "Stopped before " + step + "; " + unitState + ".";
    log_.WriteLine(summary_);
    return true;
}
