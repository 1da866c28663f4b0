#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace quelvane::test {

// A TCP proxy on 127.0.0.1 and a free port that passes every connection on to a server until it
// is told to stall: then it passes nothing more either way, on the connections it has and on new
// ones, while the kernel keeps them open (a frozen network, a peer that takes data and never
// answers). With no server behind it, a silent listener that takes connections and never answers.
class StallingProxy
{
public:
    explicit StallingProxy(int upstreamPort = 0);
    ~StallingProxy();
    StallingProxy(const StallingProxy&) = delete;
    StallingProxy& operator=(const StallingProxy&) = delete;

    bool listening() const { return m_port > 0; }
    int port() const { return m_port; }

    void stall();
    void resume();

    // Connections taken so far, and open now.
    int accepted() const { return m_accepted; }
    int open() const { return m_open; }
    // The proxy's own descriptors, which the process's count holds beside the client's.
    int descriptors() const { return m_descriptors; }

private:
    struct Link;
    void run();
    void take(std::vector<Link>& links);
    void wake();

    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    int m_upstreamPort = 0;
    std::atomic<bool> m_stalled{false};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_open{0};
    std::atomic<int> m_descriptors{0};
    std::thread m_thread;
};

// What this process holds now, from /proc/self.
struct ProcessUse
{
    int threads = 0;
    int descriptors = 0;
};
ProcessUse processUse();

} // namespace quelvane::test
