#pragma once

#include <chrono>

namespace quelvane {

enum class SocketWait
{
    Ready,    // the socket can be read or written as asked (or has failed: the next call tells)
    TimedOut, // the deadline came first
};

// Waits until the socket is readable (and writable, when `write`) or the deadline passes. A
// deadline of time_point::max() waits without end.
SocketWait waitForSocket(int socket, bool write, std::chrono::steady_clock::time_point deadline);

} // namespace quelvane
