#pragma once

#include "monitor/StatusIndicator.h"
#include "tray/StatusNotice.h"

#include <chrono>
#include <optional>
#include <QObject>
#include <QString>

namespace quelvane {

// Desktop notifications of status changes through the session bus's notification service: one
// bubble for the program, which each new notice replaces (the service's id for it is kept),
// showing the status picture. Off until enabled; sending never waits for the service, and a
// desktop without one shows nothing.
class DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);

    void setEnabled(bool enabled) { m_enabled = enabled; }
    // The refresh period: a status that flips back within it raises no second bubble.
    void setPeriod(std::chrono::milliseconds period) { m_gate.setPeriod(period); }
    // A cycle ended with this status; notifies when the change from the last one earns it.
    void cycleEnded(StatusImage status, const QString& caption, int records, const QString& reason);

private:
    void send(const StatusNotice& notice);

    bool m_enabled = false;
    NoticeGate m_gate;
    quint32 m_bubble = 0;                 // the service's id of the bubble, 0 before the first
    bool m_waiting = false;               // for the service's answer to the last notice
    std::optional<StatusNotice> m_queued; // a notice that came meanwhile, sent with the id
};

} // namespace quelvane
