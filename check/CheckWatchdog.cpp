/*
 * Runs the expiry callback on a separate thread unless it is disarmed in time. The callback runs
 * with the mutex held, which makes disarm() and the destructor wait for it.
 */
#include "check/CheckWatchdog.h"

namespace quelvane {

CheckWatchdog::CheckWatchdog(std::chrono::milliseconds deadline, std::function<void()> expire)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    m_thread = std::thread([this, end, expire = std::move(expire)] {
        std::unique_lock lock(m_mutex);
        // The predicate also catches a disarm() that came before the wait began.
        if (!m_changed.wait_until(lock, end, [this] { return m_disarmed; }))
            expire();
    });
}

CheckWatchdog::~CheckWatchdog()
{
    disarm();
    m_thread.join();
}

void CheckWatchdog::disarm()
{
    {
        const std::lock_guard lock(m_mutex);
        m_disarmed = true;
    }
    m_changed.notify_all();
}

} // namespace quelvane
