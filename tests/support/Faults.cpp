/*
 * Runs a loopback TCP relay on a thread of its own and reports how many threads and descriptors
 * the process holds. The constructor opens the listener and a wake pipe before it starts the
 * thread; from then on run() alone touches the list of links. The test's thread steers it by
 * setting an atomic flag and then writing a byte into the pipe, which ends a poll that is waiting.
 */
#include "support/Faults.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace quelvane::test {

namespace {

int listenOnLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0 here, so bind lets the kernel choose a free one, and
    // getsockname writes that choice back into address for the caller.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

int connectToLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// Moves what one side has to the other; false when that side is done.
bool pass(int from, int to)
{
    char buffer[65536];
    // 0 means the peer has closed and a negative count means an error; either ends the link.
    // Reading before the check of `to` empties the socket, so poll does not report the same bytes
    // again.
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    if (to < 0)
        return true; // a silent listener reads and keeps quiet
    // write may take only a part: with 1000 bytes read and 600 written, the next turn sends the
    // 400 that start at buffer + 600.
    for (ssize_t sent = 0; sent < got;) {
        const ssize_t wrote = ::write(to, buffer + sent, static_cast<std::size_t>(got - sent));
        if (wrote <= 0)
            return false;
        sent += wrote;
    }
    return true;
}

} // namespace

struct StallingProxy::Link
{
    // run() sets this to -1 to mark a closed link, which it then erases.
    int client = -1;
    int server = -1; // -1 for a silent listener
};

StallingProxy::StallingProxy(int upstreamPort) : m_upstreamPort(upstreamPort)
{
    m_listener = listenOnLoopback(m_port);
    if (m_listener < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        // The listener may have succeeded and set m_port before the pipe failed, so it is cleared
        // to make listening() false. No thread is started.
        m_port = 0;
        return;
    }
    // The listener and both ends of the pipe.
    m_descriptors = 3;
    m_thread = std::thread([this] { run(); });
}

StallingProxy::~StallingProxy()
{
    // The flag goes first: if the byte did, the loop could drain it, still see the old flag and
    // sleep again.
    m_stop = true;
    wake();
    if (m_thread.joinable())
        m_thread.join();
    // Closed only after the join, because the loop polls and reads these until it ends.
    for (int fd : {m_listener, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void StallingProxy::stall()
{
    m_stalled = true;
    wake();
}

void StallingProxy::resume()
{
    m_stalled = false;
    wake();
}

void StallingProxy::wake()
{
    // Still -1 when the constructor gave up before making the pipe.
    if (m_wake[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    }
}

void StallingProxy::take(std::vector<Link>& links)
{
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    // Without an upstream port, or when the connect fails, server is -1 and what the client sends
    // is read and dropped.
    Link link{client, m_upstreamPort > 0 ? connectToLoopback(m_upstreamPort) : -1};
    links.push_back(link);
    ++m_accepted;
    ++m_open;
    m_descriptors += link.server >= 0 ? 2 : 1;
}

void StallingProxy::run()
{
    std::vector<Link> links;
    while (!m_stop) {
        std::vector<pollfd> polled{{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // Read once for the whole round, as the layout of polled depends on it. Were m_stalled
        // asked again after poll, a resume in between would index link entries that were never
        // added.
        const bool passing = !m_stalled;
        if (passing) {
            for (const Link& link : links) {
                polled.push_back({link.client, POLLIN, 0});
                polled.push_back({link.server, POLLIN, 0}); // a negative descriptor is left out
            }
        }
        // Ends at the latest after a second, or early on a signal; either way m_stop is looked at
        // again.
        if (::poll(polled.data(), polled.size(), 1000) <= 0)
            continue;
        if (polled[1].revents != 0) {
            char drained[64];
            [[maybe_unused]] const ssize_t got = ::read(m_wake[0], drained, sizeof drained);
        }
        if (passing) {
            for (std::size_t i = 0; i < links.size(); ++i) {
                Link& link = links[i];
                // Entries 0 and 1 are the listener and the pipe, so link 0 has entries 2 and 3,
                // link 1 has 4 and 5. This holds only while links keeps its order, hence the erase
                // after the loop.
                const short fromClient = polled[2 + 2 * i].revents;
                const short fromServer = polled[3 + 2 * i].revents;
                const bool done = (fromClient != 0 && !pass(link.client, link.server)) ||
                                  (fromServer != 0 && !pass(link.server, link.client));
                if (done) {
                    ::close(link.client);
                    m_descriptors -= 1;
                    if (link.server >= 0) {
                        ::close(link.server);
                        m_descriptors -= 1;
                    }
                    link.client = -1;
                    --m_open;
                }
            }
            std::erase_if(links, [](const Link& link) { return link.client < 0; });
        }
        // New links come last, since they have no entries in this round's polled. The listener is
        // polled during a stall too, so connections are still taken then.
        if (polled[0].revents != 0)
            take(links);
    }
    for (const Link& link : links) {
        ::close(link.client);
        if (link.server >= 0)
            ::close(link.server);
    }
}

ProcessUse processUse()
{
    ProcessUse use;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // "Threads:" is 8 characters long; stoi skips the blank space before the number.
        if (line.rfind("Threads:", 0) == 0)
            use.threads = std::stoi(line.substr(8));
    }
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] != '.')
                ++use.descriptors;
        }
        ::closedir(fds);
        --use.descriptors; // the listing's own
    }
    return use;
}

} // namespace quelvane::test
