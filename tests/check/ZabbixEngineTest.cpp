// The check as a Zabbix agent runs it: a private agent on 127.0.0.1 with a user parameter that
// runs the check in json, asked over the agent's own protocol as a server asks (Debian has no
// zabbix_get).
#include "CheckProgram.h"
#include "support/TestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using quelvane::test::builtProgram;
using quelvane::test::freePort;

namespace {

// A passive check: "ZBXD", flag 1, the key's length (8 bytes, little-endian), the key; the answer
// comes back framed the same way. Empty when the agent does not answer within the deadline.
QByteArray askAgent(quint16 port, const QByteArray& key, std::chrono::milliseconds deadline)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    QByteArray answer;
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            ::close(fd);
        return answer;
    }
    QByteArray request("ZBXD\x01", 5);
    quint64 length = static_cast<quint64>(key.size());
    for (int i = 0; i < 8; ++i)
        request.append(static_cast<char>((length >> (8 * i)) & 0xff));
    request.append(key);
    if (::write(fd, request.constData(), static_cast<std::size_t>(request.size())) != request.size()) {
        ::close(fd);
        return answer;
    }
    QElapsedTimer clock;
    clock.start();
    char buffer[4096];
    while (clock.elapsed() < deadline.count()) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 200) <= 0)
            continue;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        answer.append(buffer, got);
    }
    ::close(fd);
    if (answer.size() < 13 || !answer.startsWith("ZBXD"))
        return QByteArray();
    return answer.mid(13);
}

} // namespace

// The agent hands the server whatever the command writes, standard error included: the JSON must
// stay JSON, a failed check most of all.
TEST(ZabbixEngine, UserParameterGetsJsonAlone)
{
    QUELVANE_REQUIRE_ENGINE(agent, "zabbix_agentd", "zabbix-agent");
    ASSERT_FALSE(builtProgram().isEmpty()) << "QUELVANE_EXECUTABLE is not set";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("transfers.db"));
    quelvane::test::makeSqliteDatabase(db, "create table t(id integer, payee text);"
                                           "insert into t values (1, 'ООО \"Ромашка\"'), (2, 'Петров');");
    const QString udl = quelvane::test::writeSqliteDataLink(dir, QStringLiteral("db.udl"), db);
    const auto settings = [&](const char* name, const char* sql, const char* timer) {
        const QString sqlFile =
            quelvane::test::writeFile(dir, QLatin1String(name) + QStringLiteral(".sql"), sql);
        return quelvane::test::writeFile(
            dir, QLatin1String(name) + QStringLiteral(".ini"),
            QStringLiteral("[Params]\nCaption=Desk\nTimer=%1\nUDL=%2\nSqlfile=%3\n")
                .arg(timer, udl, sqlFile)
                .toUtf8());
    };
    const QString waiting = settings("waiting", "select id, payee from t order by id", "5000");
    // A bad Timer is a warning about the settings, which json carries itself.
    const QString badTimer = settings("timer", "select id from t where 0", "10s");
    const QString failing = settings("failing", "select nothere from t", "5000");

    const quint16 port = freePort(20000, 32768); // the agent takes no port above 32767
    ASSERT_NE(port, 0);
    const QString config = quelvane::test::writeFile(
        dir, QStringLiteral("agent.conf"),
        QStringLiteral("PidFile=%1/agent.pid\nLogType=file\nLogFile=%1/agent.log\nListenIP=127.0.0.1\n"
                       "ListenPort=%2\nServer=127.0.0.1\nStartAgents=2\nAllowRoot=1\nTimeout=30\n"
                       "UserParameter=quelvane.check[*],%3 --check --format json --settings $1\n")
            .arg(dir.path())
            .arg(port)
            .arg(builtProgram())
            .toUtf8());
    quelvane::test::EngineProcess zabbix;
    zabbix.setProcessChannelMode(QProcess::MergedChannels);
    zabbix.start(agent, {QStringLiteral("-f"), QStringLiteral("-c"), config});
    ASSERT_TRUE(zabbix.waitForStarted(10000)) << zabbix.errorString().toStdString();
    const bool up = quelvane::test::waitFor(
        [&] {
            return askAgent(port, "agent.ping", std::chrono::seconds(2)) == "1" ||
                   zabbix.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(30));
    const auto agentLog = [&] {
        QFile log(dir.filePath(QStringLiteral("agent.log")));
        return zabbix.readAll().toStdString() +
               (log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string());
    };
    ASSERT_TRUE(up && zabbix.state() == QProcess::Running) << "the agent did not answer:\n" << agentLog();

    struct Case
    {
        QString settings;
        const char* status;
        const char* state;
        int rows; // -1: failed, no row count
    };
    const Case cases[] = {
        {waiting, "waiting", "WARNING", 2},
        {badTimer, "ok", "OK", 0},
        {failing, "failed", "CRITICAL", -1},
        {dir.filePath(QStringLiteral("gone.ini")), "failed", "CRITICAL", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.toStdString());
        const QByteArray value =
            askAgent(port, "quelvane.check[" + c.settings.toUtf8() + "]", std::chrono::seconds(40));
        QJsonParseError error;
        const QJsonObject json = QJsonDocument::fromJson(value, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError)
            << error.errorString().toStdString() << " in: " << value.toStdString() << "\n"
            << agentLog();
        EXPECT_EQ(json[QLatin1String("status")].toString(), QLatin1String(c.status));
        EXPECT_EQ(json[QLatin1String("state")].toString(), QLatin1String(c.state));
        if (c.rows < 0) {
            EXPECT_TRUE(json[QLatin1String("row_count")].isNull());
            EXPECT_FALSE(json[QLatin1String("error")].toString().isEmpty());
        } else {
            EXPECT_EQ(json[QLatin1String("row_count")].toInt(-1), c.rows);
        }
    }
    // The warning is in the object, not beside it.
    const QByteArray warned =
        askAgent(port, "quelvane.check[" + badTimer.toUtf8() + "]", std::chrono::seconds(40));
    EXPECT_TRUE(QJsonDocument::fromJson(warned).object()[QLatin1String("warnings")].toArray().size() == 1)
        << warned.toStdString();
}
