#pragma once

#include "monitor/RefreshOutcome.h"
#include "monitor/StatusIndicator.h"

#include <QDateTime>
#include <QString>

namespace quelvane {

struct RegionalFormats;

// Why the status is red: the messages of the reports that set red in the last cycle (a statement
// file that cannot be read and the run that fails after it both explain it), told with the time.
class FailureReason
{
public:
    void cycleStarted() { m_messages.clear(); }
    // Each report of the cycle with the status it set; a later report that does not set red
    // leaves nothing to explain.
    void noteOutcome(const RefreshOutcome& outcome, StatusImage status);
    // After the cycle: the time and the messages while the status is red, otherwise empty.
    QString text(StatusImage status, const QDateTime& now, const RegionalFormats& formats) const;

private:
    QString m_messages;
};

} // namespace quelvane
