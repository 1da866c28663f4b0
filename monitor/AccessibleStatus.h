#pragma once

#include "monitor/StatusIndicator.h"

#include <QPointer>
#include <QString>

class QWidget;

namespace quelvane {

// The status in words as the accessible description of a widget of the window, so that screen
// readers read it and, through the description's change event, announce it when it changes.
// While red only a new reason is news: the time of the failed cycle alone changing each period
// is not announced again.
class AccessibleStatus
{
public:
    void setCarrier(QWidget* carrier) { m_carrier = carrier; }
    void tell(StatusImage status, int records, const QString& reason);

private:
    QPointer<QWidget> m_carrier;
    QString m_news;
    bool m_told = false;
};

} // namespace quelvane
