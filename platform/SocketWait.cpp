/*
 * Waits with poll() until a socket is ready or a deadline passes, working out the time left anew
 * each round so that interruptions do not lengthen the wait.
 */
#include "platform/SocketWait.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace quelvane {

SocketWait waitForSocket(int socket, bool write, std::chrono::steady_clock::time_point deadline)
{
    using Clock = std::chrono::steady_clock;
    for (;;) {
        int timeoutMs = -1;
        if (deadline != Clock::time_point::max()) {
            // Rounded up, so that 0.4 ms left waits 1 ms instead of counting as timed out.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return SocketWait::TimedOut;
            // The cap keeps the value within int; the loop waits again when it runs out.
            timeoutMs = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        pollfd watched{};
        watched.fd = socket;
        watched.events = static_cast<short>(POLLIN | (write ? POLLOUT : 0));
        const int ready = ::poll(&watched, 1, timeoutMs);
        if (ready > 0)
            return SocketWait::Ready;
        // A bad socket reports itself at the next call on it.
        if (ready < 0 && errno != EINTR)
            return SocketWait::Ready;
    }
}

} // namespace quelvane
