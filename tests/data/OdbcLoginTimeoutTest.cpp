/*
 * Measures how long AdoQuery takes to give up an ODBC login when the other end accepts the TCP
 * connection but never replies. Each case puts the listener's port into a driver connection
 * string, wraps that in a data-link file, and opens a trivial select through it. The opening must
 * fail with a message, within a window of milliseconds, and leave the query unconnected.
 */
#include "data/AdoQuery.h"
#include "QueryProbe.h"
#include "support/OdbcDrivers.h"
#include "support/Postgres.h"
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <QTemporaryDir>
#include <sys/socket.h>
#include <unistd.h>

using namespace quelvane;

namespace {

// A server that takes connections (the kernel completes them) and never says a word: its socket
// listens, and nothing ever accepts or answers.
class SilentServer
{
public:
    SilentServer()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The zeroed sin_port lets the kernel choose a free port, which getsockname then writes
        // back into the same struct. If a step fails, m_port stays 0 and listening() is false; the
        // destructor still closes the socket if one was made.
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_socket, 16) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    bool listening() const { return m_port > 0; }
    int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

struct Case
{
    const char* label;
    QString extendedProperties; // %1 is the silent server's port
    const char* connectTimeout; // null for none
    qint64 atLeastMs;
    qint64 belowMs;
};

void expectLoginEndsInTime(const Case& c)
{
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    QTemporaryDir dir;
    QString init =
        QStringLiteral("[oledb]\r\nProvider=MSDASQL.1;User ID=u;Password=p;Extended Properties=\"%1\"")
            .arg(c.extendedProperties.arg(silent.port()));
    if (c.connectTimeout != nullptr)
        init += QStringLiteral(";Connect Timeout=%1").arg(c.connectTimeout);
    AdoQuery query(test::dottedFormats());
    query.setConnectionString(
        test::connectionStringFor(test::writeFile(dir, QStringLiteral("x.udl"), init.toUtf8())));
    const auto [error, elapsed] = test::timedError(query, QStringLiteral("select 1"));
    EXPECT_FALSE(error.isEmpty()) << c.label;
    EXPECT_GE(elapsed, c.atLeastMs) << c.label << ": " << error.toStdString();
    EXPECT_LT(elapsed, c.belowMs) << c.label << ": " << error.toStdString();
    EXPECT_FALSE(query.connected()) << c.label;
}

} // namespace

TEST(OdbcLoginTimeout, PostgreSqlDriver)
{
    // The driver's registration comes with the server's set-up.
    QUELVANE_REQUIRE_POSTGRES(server);
    static_cast<void>(server);
    const QString extended =
        QStringLiteral("DRIVER={PostgreSQL Unicode};Servername=127.0.0.1;Port=%1;Database=d");
    // With a limit of 3 seconds the failure must come between 2.5 and 8 seconds. With none given
    // the login must still end by itself, between 14 and 22 seconds.
    for (const Case& c : {Case{"Connect Timeout=3", extended, "3", 2500, 8000},
                          Case{"no Connect Timeout", extended, nullptr, 14000, 22000}})
        expectLoginEndsInTime(c);
}

TEST(OdbcLoginTimeout, MariaDbDriver)
{
    QUELVANE_REQUIRE_MARIADB(server);
    // The two-argument arg replaces both markers in one pass, so the literal %1 put in place of %2
    // survives as PORT=%1, ready for the port that expectLoginEndsInTime fills in.
    expectLoginEndsInTime({"Connect Timeout=3",
                           QStringLiteral("DRIVER={%1};SERVER=127.0.0.1;PORT=%2;DATABASE=d")
                               .arg(server.driver, QStringLiteral("%1")),
                           "3", 2500, 8000});
}
