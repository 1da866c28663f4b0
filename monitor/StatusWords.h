#pragma once

#include "monitor/StatusIndicator.h"

#include <QString>

namespace quelvane {

// The status told in words, for those who cannot see the icon's colour: nothing waiting, the
// number of transfers waiting, or the reason for red (FailureReason's text).
QString statusWords(StatusImage status, int records, const QString& reason);

} // namespace quelvane
