#include "monitor/AccessibleStatus.h"

#include "monitor/StatusWords.h"

#include <QWidget>

namespace quelvane {

void AccessibleStatus::tell(StatusImage status, int records, const QString& reason)
{
    if (!m_carrier)
        return;
    // The reason's first line is the time of the failed cycle.
    const QString news = status == RedStatus ? QStringLiteral("red\n") + reason.section(QLatin1Char('\n'), 1)
                                             : statusWords(status, records, reason);
    if (m_told && news == m_news)
        return;
    m_told = true;
    m_news = news;
    m_carrier->setAccessibleDescription(statusWords(status, records, reason));
}

} // namespace quelvane
