#pragma once

#include "monitor/StatusIndicator.h"

#include <QString>

namespace quelvane {

// Desktop notifications of status changes through the session bus's notification service.
// Off until enabled; sending never waits for the service, and a desktop without one shows nothing.
class DesktopNotifier
{
public:
    void setEnabled(bool enabled) { m_enabled = enabled; }
    // A cycle ended with this status; notifies when the change from the last one earns it.
    void cycleEnded(StatusImage status, const QString& caption, int records, const QString& reason);

private:
    bool m_enabled = false;
    StatusImage m_last = GreenStatus;
};

} // namespace quelvane
