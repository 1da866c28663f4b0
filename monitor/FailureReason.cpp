/*
 * Gathers the messages of the reports that set red, one to a line, and shows them beneath a time.
 */
#include "monitor/FailureReason.h"

#include "platform/RegionalFormats.h"

namespace quelvane {

void FailureReason::noteOutcome(const RefreshOutcome& outcome, StatusImage status)
{
    if (status != RedStatus) {
        m_messages.clear();
        return;
    }
    if (!m_messages.isEmpty())
        m_messages += QLatin1Char('\n');
    m_messages += outcome.message;
}

QString FailureReason::text(StatusImage status, const QDateTime& now, const RegionalFormats& formats) const
{
    if (status != RedStatus)
        return {};
    // One arg() call fills both, so a "%1" inside a message stays as written.
    return QStringLiteral("%1\n%2").arg(formats.formatDateTime(now), m_messages);
}

} // namespace quelvane
