#include "platform/LongTimer.h"

#include <algorithm>
#include <limits>

namespace quelvane {

namespace {
constexpr std::uint64_t MaxChunk = std::numeric_limits<int>::max();
}

LongTimer::LongTimer(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LongTimer::onChunk);
}

void LongTimer::setInterval(std::uint32_t milliseconds)
{
    m_interval = milliseconds;
    // A period of 0 gives no ticks: armed at 0 the timer would fire at every pass of the loop.
    if (m_enabled && m_interval > 0)
        arm(m_interval);
    else
        m_timer.stop();
}

void LongTimer::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_enabled && m_interval > 0)
        arm(m_interval);
    else
        m_timer.stop();
}

void LongTimer::arm(std::uint64_t remaining)
{
    m_remaining = remaining;
    const std::uint64_t chunk = std::min(remaining, MaxChunk);
    m_remaining -= chunk;
    m_timer.start(static_cast<int>(chunk));
}

void LongTimer::onChunk()
{
    if (m_remaining > 0) {
        arm(m_remaining);
        return;
    }
    // Re-arm before the tick: a tick handler may change the interval or stop the timer.
    arm(m_interval);
    Q_EMIT timeout();
}

} // namespace quelvane
