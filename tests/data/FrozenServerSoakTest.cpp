#include "data/AdoQuery.h"
#include "data/DriverThread.h"
#include "QueryProbe.h"
#include "support/Faults.h"
#include "support/OdbcDrivers.h"
#include "support/Postgres.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <set>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <thread>

using namespace quelvane;
using test::openAll;
using test::openError;
using test::ProcessUse;
using test::processUse;

// Cycles against a server that stops answering, run as the monitor runs them: each one opens the
// statement and fails. However many there are, the process holds one abandoned call at most: its
// threads and descriptors stay bounded, and once the server answers again the next cycles work.

namespace {

constexpr std::chrono::seconds CommandTimeout{1};

// A refusal while an abandoned call is still inside the driver.
bool isRefusal(const QString& error)
{
    return error.contains(QLatin1String("has not given back"));
}

struct Soak
{
    QStringList errors;
    ProcessUse peak;
    qint64 longestCycleMs = 0;
};

// Runs cycles until `enough` says so or `cycles` have run, sampling the process after each;
// `ownDescriptors` are the test's own (a proxy's), left out of the count.
Soak soak(AdoQuery& query, const QString& sql, int cycles, const std::function<int()>& ownDescriptors,
          const std::function<bool(const Soak&)>& enough = {})
{
    Soak result;
    for (int cycle = 0; cycle < cycles && !(enough && enough(result)); ++cycle) {
        QElapsedTimer clock;
        clock.start();
        result.errors.append(openError(query, sql));
        result.longestCycleMs = std::max(result.longestCycleMs, clock.elapsed());
        ProcessUse use = processUse();
        use.descriptors -= ownDescriptors ? ownDescriptors() : 0;
        result.peak.threads = std::max(result.peak.threads, use.threads);
        result.peak.descriptors = std::max(result.peak.descriptors, use.descriptors);
    }
    return result;
}

// Cycles until one gives the row, at most `cycles`; the errors of those that did not.
QStringList recover(AdoQuery& query, const QString& sql, const QStringList& expected, int cycles)
{
    QStringList errors;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const test::Opened opened = openAll(query, sql);
        if (opened.error.isEmpty() && opened.rows == std::vector<QStringList>{expected})
            return {};
        errors.append(opened.error);
    }
    return errors;
}

// A data-link file with a login timeout of its own.
QString withConnectTimeout(const QString& dataLink, int seconds)
{
    QFile file(dataLink);
    if (!file.open(QIODevice::ReadOnly))
        return dataLink;
    const QByteArray line = file.readAll().trimmed();
    file.close();
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(line + ";Connect Timeout=" + QByteArray::number(seconds) + "\r\n");
    return dataLink;
}

void expectNoSecret(const QStringList& errors, const QString& password)
{
    for (const QString& error : errors)
        EXPECT_FALSE(error.contains(password)) << error.toStdString();
}

// The client ports of this process's connections to the server: its backends name them, and no
// other test's backend may be stopped.
std::set<std::string> ownClientPorts(int serverPort)
{
    std::set<std::string> ports;
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr)
        return ports;
    while (const dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in peer{};
        sockaddr_in local{};
        socklen_t length = sizeof peer;
        socklen_t localLength = sizeof local;
        if (entry->d_name[0] != '.' && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == serverPort &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0)
            ports.insert("(" + std::to_string(ntohs(local.sin_port)) + ")");
    }
    ::closedir(fds);
    return ports;
}

// Stops each backend of this process's connections as soon as it runs a statement, as if the
// server froze under each connection in turn; continues them all when it goes.
class BackendFreezer
{
public:
    BackendFreezer(const QString& role, int serverPort)
        : m_title(("postgres: " + role + " ").toStdString()), m_serverPort(serverPort),
          m_thread([this] { run(); })
    {
    }
    ~BackendFreezer() { thaw(); }
    BackendFreezer(const BackendFreezer&) = delete;
    BackendFreezer& operator=(const BackendFreezer&) = delete;

    void thaw()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (pid_t pid : m_frozen)
            ::kill(pid, SIGCONT);
    }
    // False when a backend could not be stopped (not root).
    bool allowed() const { return !m_refused; }
    std::size_t frozen() const { return m_count; }

private:
    void run()
    {
        while (!m_stop) {
            freezeRunningBackends();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void freezeRunningBackends()
    {
        const std::set<std::string> ports = ownClientPorts(m_serverPort);
        DIR* proc = ::opendir("/proc");
        if (proc == nullptr)
            return;
        while (const dirent* entry = ::readdir(proc)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0 || m_frozen.count(pid) != 0)
                continue;
            std::ifstream file("/proc/" + std::string(entry->d_name) + "/cmdline");
            std::string title;
            std::getline(file, title, '\0');
            // "postgres: ROLE DATABASE 127.0.0.1(PORT) SELECT": the title ends with the command.
            const std::size_t open = title.find('(');
            const std::size_t close = title.find(')', open);
            if (title.rfind(m_title, 0) != 0 || title.find(" SELECT") == std::string::npos ||
                open == std::string::npos || close == std::string::npos ||
                ports.count(title.substr(open, close - open + 1)) == 0)
                continue;
            if (::kill(pid, SIGSTOP) != 0) {
                m_refused = true;
                continue;
            }
            m_frozen.insert(pid);
            m_count = m_frozen.size();
        }
        ::closedir(proc);
    }

    const std::string m_title;
    const int m_serverPort;
    std::set<pid_t> m_frozen; // the freezer's thread only, then thaw()
    std::atomic<std::size_t> m_count{0};
    std::atomic<bool> m_refused{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

TEST(FrozenServerSoak, PostgreSqlBackendsFrozenUnderEachStatement)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    QTemporaryDir dir;
    AdoQuery query(test::dottedFormats());
    query.setCommandTimeout(CommandTimeout);
    query.setConnectionString(test::connectionStringFor(server.writeDataLink(dir, QStringLiteral("pg.udl"))));
    ASSERT_EQ(openAll(query, QStringLiteral("select 1")).rows, std::vector<QStringList>({{"1"}}));
    const ProcessUse before = processUse();

    BackendFreezer freezer(server.user, server.port);
    const QString slow = QStringLiteral("select 2 from pg_sleep(0.5)");
    const Soak frozen = soak(query, slow, 15, {});
    if (!freezer.allowed()) {
        if (test::suiteRequiresAllComponents())
            FAIL() << "cannot stop the server's backends (needs root)";
        GTEST_SKIP() << "cannot stop the server's backends (needs root)";
    }
    EXPECT_GE(freezer.frozen(), 1u);
    for (const QString& error : frozen.errors)
        EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(frozen.errors.front().startsWith(QLatin1String("The command timed out")))
        << frozen.errors.front().toStdString();
    EXPECT_TRUE(std::all_of(frozen.errors.cbegin() + 1, frozen.errors.cend(), isRefusal))
        << frozen.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(frozen.longestCycleMs, 6000);
    // The abandoned statement's thread, and its cancel's while that runs.
    EXPECT_LE(frozen.peak.threads, before.threads + 2);
    EXPECT_LE(frozen.peak.descriptors, before.descriptors + 2);
    EXPECT_EQ(freezer.frozen(), 1u) << "a new connection was made beside the frozen one";
    expectNoSecret(frozen.errors, server.password);

    freezer.thaw();
    EXPECT_EQ(recover(query, slow, {"2"}, 3), QStringList());
    EXPECT_TRUE(test::waitFor([&] { return processUse().threads <= before.threads; }));
}

TEST(FrozenServerSoak, MariaDbBehindAProxyThatStallsAfterTheLogin)
{
    QUELVANE_REQUIRE_MARIADB(server);
    test::StallingProxy proxy(server.port);
    ASSERT_TRUE(proxy.listening());
    test::MariaDbServer proxied = server;
    proxied.port = proxy.port();
    QTemporaryDir dir;
    AdoQuery query(test::dottedFormats());
    query.setCommandTimeout(CommandTimeout);
    query.setConnectionString(test::connectionStringFor(
        withConnectTimeout(proxied.writeDataLink(dir, QStringLiteral("my.udl")), 2)));
    ASSERT_EQ(openAll(query, QStringLiteral("SELECT 1")).rows, std::vector<QStringList>({{"1"}}));
    const auto proxyDescriptors = [&] { return proxy.descriptors(); };
    ProcessUse before = processUse();
    before.descriptors -= proxy.descriptors();

    proxy.stall();
    // The command's own socket gives it back after the driver's read timeout, but the cancel's
    // connection (MariaDB's cancel logs in anew, with no timeout) waits until the network answers.
    const Soak frozen = soak(query, QStringLiteral("SELECT 2"), 15, proxyDescriptors);
    EXPECT_TRUE(frozen.errors.front().startsWith(QLatin1String("The command timed out")))
        << frozen.errors.front().toStdString();
    EXPECT_TRUE(std::all_of(frozen.errors.cbegin() + 1, frozen.errors.cend(), isRefusal))
        << frozen.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(frozen.longestCycleMs, 6000);
    // The abandoned command's thread and its cancel's, the cancel's connection beside the command's.
    EXPECT_LE(frozen.peak.threads, before.threads + 2);
    EXPECT_LE(frozen.peak.descriptors, before.descriptors + 1);
    EXPECT_EQ(proxy.open(), 2);
    expectNoSecret(frozen.errors, server.password);

    proxy.resume();
    EXPECT_EQ(recover(query, QStringLiteral("SELECT 3"), {"3"}, 3), QStringList());
    EXPECT_TRUE(test::waitFor([&] { return processUse().threads <= before.threads; }));
}

// Logins against a listener that never answers: a driver that keeps its login timeout gives each
// back, one that waits for ever has its one attempt abandoned and the next refused.
TEST(FrozenServerSoak, MariaDbLoginsAgainstASilentListener)
{
    QUELVANE_REQUIRE_MARIADB(server);
    struct Case
    {
        const char* label;
        const char* options;
        bool driverGivesBack;
    };
    for (const Case& c : {Case{"the data link's login timeout", "", true},
                          Case{"a data link that lets the driver wait for ever", "CONN_TIMEOUT=0", false}}) {
        SCOPED_TRACE(c.label);
        auto silent = std::make_unique<test::StallingProxy>();
        ASSERT_TRUE(silent->listening());
        test::MariaDbServer unanswered = server;
        unanswered.port = silent->port();
        QTemporaryDir dir;
        AdoQuery query(test::dottedFormats());
        query.setConnectionString(test::connectionStringFor(
            withConnectTimeout(unanswered.writeDataLink(dir, QStringLiteral("x.udl"), server.password,
                                                        QString::fromLatin1(c.options)),
                               1)));
        ProcessUse before = processUse();
        before.descriptors -= silent->descriptors();

        const Soak logins = soak(query, QStringLiteral("SELECT 1"), 8, [&] { return silent->descriptors(); });
        for (const QString& error : logins.errors)
            EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(silent->accepted(), c.driverGivesBack ? 8 : 1);
        EXPECT_EQ(std::count_if(logins.errors.cbegin(), logins.errors.cend(), isRefusal),
                  c.driverGivesBack ? 0 : 7)
            << logins.errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_LT(logins.longestCycleMs, 5000);
        EXPECT_LE(logins.peak.threads, before.threads + 1);
        EXPECT_LE(logins.peak.descriptors, before.descriptors + 1);
        expectNoSecret(logins.errors, server.password);

        // The listener's end closes the abandoned attempt's connection: the driver lets it go.
        silent.reset();
        EXPECT_TRUE(test::waitFor([&] { return processUse().threads <= before.threads; }));
    }
}
