#include "app/StopBetweenSteps.h"

#include "app/WorkflowHost.h"
#include "support/DebugLog.h"
#include "support/View.h"

StopBetweenSteps::StopBetweenSteps(WorkflowHost& host, View& view, CDebugLog& log)
    : host_(host), view_(view), log_(log) {}

bool StopBetweenSteps::Requested() {
    view_.dispatchPendingEvent();
    return host_.AbortRequested();
}

bool StopBetweenSteps::Before(const std::string& step, const std::string& unitState) {
    if (stopped_)
        return true;
    if (!Requested())
        return false;
    stopped_ = true;
    summary_ = "Stopped before " + step + "; " + unitState + ".";
    log_.WriteLine(summary_);
    return true;
}
