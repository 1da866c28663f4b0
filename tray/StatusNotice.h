#pragma once

#include "monitor/StatusIndicator.h"

#include <chrono>
#include <optional>
#include <QString>

namespace quelvane {

struct StatusNotice
{
    StatusImage status = GreenStatus;
    QString title;
    QString body;
};

// The desktop notification a finished cycle earns, given the status before it: green turning
// yellow (transfers have appeared) tells the number of records, any other status turning red
// (the check started failing) tells the reason; every other change, and no change, tells nothing.
std::optional<StatusNotice> noticeForChange(StatusImage before, StatusImage now, const QString& caption,
                                            int records, const QString& reason);

// Which finished cycles raise the program's one bubble. A status that comes back to the one the
// bubble still tells, after being away for no more than one refresh period (or for one cycle
// only, whatever the clock says), raises nothing: a flicker is not news.
class NoticeGate
{
public:
    using Clock = std::chrono::steady_clock;

    void setPeriod(std::chrono::milliseconds period) { m_period = period; }
    std::optional<StatusNotice> cycleEnded(StatusImage now, Clock::time_point at, const QString& caption,
                                           int records, const QString& reason);

private:
    std::chrono::milliseconds m_period{0};
    StatusImage m_last = GreenStatus;
    std::optional<StatusImage> m_told; // what the bubble tells, once there is one
    std::optional<Clock::time_point> m_leftAt;
    int m_cyclesAway = 0; // cycles that found another status since it left
};

} // namespace quelvane
