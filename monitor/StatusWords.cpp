/*
 * Picks the sentence for a status: yellow alone uses the record count, and red falls back to a
 * general word when the reason is empty.
 */
#include "monitor/StatusWords.h"

namespace quelvane {

QString statusWords(StatusImage status, int records, const QString& reason)
{
    switch (status) {
    case GreenStatus:
        return QStringLiteral("Переводов к отправке нет");
    case YellowStatus:
        return QStringLiteral("Переводов к отправке: %1").arg(records);
    case RedStatus:
        break;
    }
    return reason.isEmpty() ? QStringLiteral("Ошибка") : reason;
}

} // namespace quelvane
