#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quelvane {

// Ends a check that runs past its deadline, whatever it is waiting for (a connection, a driver
// that ignores its timeout): when the deadline passes before disarm(), expire runs on a thread
// of its own and is expected to end the process. disarm() waits while it runs, so the check's
// own output never mixes with the expiry's.
class CheckWatchdog
{
public:
    CheckWatchdog(std::chrono::milliseconds deadline, std::function<void()> expire);
    ~CheckWatchdog();
    CheckWatchdog(const CheckWatchdog&) = delete;
    CheckWatchdog& operator=(const CheckWatchdog&) = delete;

    void disarm();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_disarmed = false;
    std::thread m_thread;
};

} // namespace quelvane
