#pragma once

#include "monitor/StatusIndicator.h"

#include <optional>
#include <QString>

namespace quelvane {

struct StatusNotice
{
    QString title;
    QString body;
};

// The desktop notification a finished cycle earns, given the status before it: green turning
// yellow (transfers have appeared) tells the number of records, any other status turning red
// (the check started failing) tells the reason; every other change, and no change, tells nothing.
std::optional<StatusNotice> noticeForChange(StatusImage before, StatusImage now, const QString& caption,
                                            int records, const QString& reason);

} // namespace quelvane
