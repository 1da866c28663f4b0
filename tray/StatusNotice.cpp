/*
 * Compares each finished cycle's status with the previous one and with the status last told, and
 * drops a notice that would only repeat the latter after a short absence. The status is recorded
 * even when no notice is raised.
 */
#include "tray/StatusNotice.h"

#include "monitor/StatusWords.h"

namespace quelvane {

std::optional<StatusNotice> noticeForChange(StatusImage before, StatusImage now, const QString& caption,
                                            int records, const QString& reason)
{
    if (before == GreenStatus && now == YellowStatus)
        return StatusNotice{now, caption, statusWords(now, records, reason)};
    if (before != RedStatus && now == RedStatus)
        return StatusNotice{now, caption, reason};
    return std::nullopt;
}

std::optional<StatusNotice> NoticeGate::cycleEnded(StatusImage now, Clock::time_point at,
                                                   const QString& caption, int records, const QString& reason)
{
    const StatusImage before = m_last;
    m_last = now;
    // How long the status has been away from what the bubble tells, in time and in cycles.
    const bool back = m_told && now == *m_told;
    if (m_told && before == *m_told && !back) {
        m_leftAt = at;
        m_cyclesAway = 1;
    } else if (m_leftAt && !back) {
        ++m_cyclesAway;
    }
    // With a 60 s period and red told, green at 0 s and 30 s, then red at 60 s is a flicker; red
    // at 61 s raises a notice.
    const bool flickered = back && m_leftAt && (m_cyclesAway == 1 || at - *m_leftAt <= m_period);
    if (back)
        m_leftAt.reset();

    std::optional<StatusNotice> notice = noticeForChange(before, now, caption, records, reason);
    if (!notice || flickered)
        return std::nullopt;
    m_told = now;
    m_leftAt.reset();
    return notice;
}

} // namespace quelvane
