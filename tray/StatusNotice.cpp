#include "tray/StatusNotice.h"

namespace quelvane {

std::optional<StatusNotice> noticeForChange(StatusImage before, StatusImage now, const QString& caption,
                                            int records, const QString& reason)
{
    if (before == GreenStatus && now == YellowStatus)
        return StatusNotice{caption, QStringLiteral("Переводов к отправке: %1").arg(records)};
    if (before != RedStatus && now == RedStatus)
        return StatusNotice{caption, reason};
    return std::nullopt;
}

} // namespace quelvane
