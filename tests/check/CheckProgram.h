#pragma once

// The built program run as cron or a monitoring engine runs it, and the tools that read its output.
#include "support/ProgramRun.h"
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <sys/socket.h>
#include <unistd.h>

namespace quelvane::test {

// A tool the test command installs (jq, promtool): its path, or empty with the test skipped, or
// failed when the suite must have every component.
#define QUELVANE_REQUIRE_TOOL(variable, name)                                                                \
    const QString variable = QStandardPaths::findExecutable(QStringLiteral(name));                           \
    if (variable.isEmpty()) {                                                                                \
        if (quelvane::test::suiteRequiresAllComponents())                                                    \
            FAIL() << name << " is required";                                                                \
        GTEST_SKIP() << name << " is not installed";                                                         \
    }

struct ToolRun
{
    int exitCode = -1;
    QString output; // standard output and error together
};

inline ToolRun runTool(const QString& tool, const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    process.write(input);
    process.closeWriteChannel();
    ToolRun run;
    if (!process.waitForFinished(30000)) {
        ADD_FAILURE() << tool.toStdString() << " did not finish";
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

// Whether jq reads the text as JSON and finds the condition true.
inline void expectJq(const QString& jq, const QString& json, const char* condition)
{
    const ToolRun run = runTool(jq, {QStringLiteral("-e"), QString::fromUtf8(condition)}, json.toUtf8());
    EXPECT_EQ(run.exitCode, 0) << condition << "\n"
                               << run.output.toStdString() << "\non: " << json.toStdString();
}

// Whether nothing listens on the port of 127.0.0.1 at the moment (0: any free port); the port.
inline quint16 bindablePort(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    quint16 bound = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        bound = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// A port on 127.0.0.1 that nothing listened on a moment ago, for a server the test starts; within
// [from, to) for a server that takes only some ports.
inline quint16 freePort(quint16 from = 0, quint16 to = 0)
{
    if (from == 0)
        return bindablePort(0);
    const quint16 span = static_cast<quint16>(to - from);
    const quint16 start = static_cast<quint16>(::getpid() % span);
    for (quint16 i = 0; i < span; ++i) {
        const quint16 port = static_cast<quint16>(from + (start + i) % span);
        if (bindablePort(port) == port)
            return port;
    }
    return 0;
}

// A server a test starts and always stops, with every process it forks: it runs in a process
// group of its own, which is terminated, then killed when it will not end.
class EngineProcess : public QProcess
{
public:
    EngineProcess()
    {
        setChildProcessModifier([] { ::setpgid(0, 0); });
        connect(this, &QProcess::started, this, [this] { m_group = processId(); });
    }
    ~EngineProcess() override
    {
        const qint64 group = m_group;
        if (group <= 0)
            return;
        ::kill(static_cast<pid_t>(-group), SIGTERM);
        if (!waitForFinished(15000))
            ::kill(static_cast<pid_t>(-group), SIGKILL);
        waitForFinished(5000);
        // Children that outlived the leader are in its group still.
        ::kill(static_cast<pid_t>(-group), SIGKILL);
    }

private:
    qint64 m_group = 0;
};

// The engine the test needs: its path, or the test skipped (failed when the suite must have every
// component).
#define QUELVANE_REQUIRE_ENGINE(variable, name, package)                                                     \
    const QString variable = QStandardPaths::findExecutable(                                                 \
        QStringLiteral(name),                                                                                \
        {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin")});                 \
    if (variable.isEmpty()) {                                                                                \
        if (quelvane::test::suiteRequiresAllComponents())                                                    \
            FAIL() << name << " (package " << package << ") is required";                                    \
        GTEST_SKIP() << name << " is not installed (package " << package << ")";                             \
    }

} // namespace quelvane::test
