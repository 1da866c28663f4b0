/*
 * Checks which keepalive and timeout settings are added to an ODBC connection string for psqlODBC
 * and MariaDB, and that they take effect on real connections. The merging rules are tested as
 * plain string work, with a table in place of the DSN settings. Two more tests cover how the
 * driver's kind is found, since the kind decides which keys are added. The last two connect
 * through AdoQuery with a data link file written for the test, then read the socket's options back
 * or time a silent command.
 */
#include "data/AdoQuery.h"
#include "data/DataLink.h"
#include "data/OdbcDriverLimits.h"
#include "QueryProbe.h"
#include "support/OdbcDrivers.h"
#include "support/Postgres.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <QTemporaryDir>
#include <sys/socket.h>
#include <sys/stat.h>

using namespace quelvane;
using test::openAll;

namespace {

// odbc.ini as a table: a fake of the DSN settings, for the merging rules alone.
DsnSetting dsnSettings(std::map<QString, QString> settings)
{
    // Only the setting's key is lowercased, so a table entry must be spelled like
    // "pg.keepalivetime": the DSN's name as it stands, a dot, the key in lower case. A null string
    // stands for a setting the DSN lacks. The table is moved into the lambda, which therefore
    // outlives the argument.
    return [settings = std::move(settings)](const QString& dsn, const QString& key) {
        const auto found = settings.find(dsn + QLatin1Char('.') + key.toLower());
        return found == settings.end() ? QString() : found->second;
    };
}

} // namespace

// What is appended, and what a data link's own settings (in its string or its DSN) keep from
// being appended or overridden.
TEST(DriverLimits, DefaultsGoWhereTheDataLinkSetsNone)
{
    const std::chrono::seconds login{15};
    struct Case
    {
        const char* label;
        OdbcDriverKind kind;
        QString connectionString;
        std::map<QString, QString> dsn;
        // Compared as a whole, so the order, case and separators of the appended keys count too.
        QString expected;
    };
    // Probes start after 10 s of silence and repeat every 5 s, and sent data may stay
    // unacknowledged for 30000 ms. The last two settings are libpq options, so they travel inside
    // pqopt, where braces hold the space-separated list together as one value.
    const QString pgDefaults = QStringLiteral(
        "KeepaliveTime=10;KeepaliveInterval=5;pqopt={keepalives_count=3 tcp_user_timeout=30000}");
    // An existing pqopt stays in place and a second one follows, repeating its options and adding
    // the missing ones: with tcp_user_timeout=7000 given, only keepalives_count=3 is new. An
    // option set in one form also holds back its other form: keepalives_idle=4 inside D5 keeps
    // KeepaliveTime out, and D2=1 keeps KeepaliveInterval out.
    const Case cases[] = {
        {"psqlODBC, nothing set",
         OdbcDriverKind::PostgreSql,
         "DSN=pg;UID=u",
         {},
         "DSN=pg;UID=u;" + pgDefaults},
        {"psqlODBC, its own options kept in the pqopt it is given",
         OdbcDriverKind::PostgreSql,
         "DSN=pg;pqopt={sslmode=require tcp_user_timeout=7000}",
         {},
         "DSN=pg;pqopt={sslmode=require tcp_user_timeout=7000};KeepaliveTime=10;KeepaliveInterval=5;"
         "pqopt={sslmode=require tcp_user_timeout=7000 keepalives_count=3}"},
        {"psqlODBC, the DSN's pqopt and keepalive kept",
         OdbcDriverKind::PostgreSql,
         "DSN=pg",
         {{"pg.pqopt", "sslmode=verify-full"}, {"pg.keepalivetime", "60"}},
         "DSN=pg;KeepaliveInterval=5;pqopt={sslmode=verify-full keepalives_count=3 tcp_user_timeout=30000}"},
        // psqlODBC refuses a pqopt option that repeats one of its own keys with another value.
        {"psqlODBC, keepalives in pqopt and abbreviated keys",
         OdbcDriverKind::PostgreSql,
         "DRIVER={PostgreSQL Unicode};D5={keepalives_idle=4};D2=1",
         {},
         "DRIVER={PostgreSQL Unicode};D5={keepalives_idle=4};D2=1;"
         "pqopt={keepalives_idle=4 keepalives_count=3 tcp_user_timeout=30000}"},
        {"psqlODBC, everything set",
         OdbcDriverKind::PostgreSql,
         "DSN=pg;KeepaliveTime=1;KeepaliveInterval=1;pqopt={keepalives_count=1 tcp_user_timeout=1}",
         {},
         "DSN=pg;KeepaliveTime=1;KeepaliveInterval=1;pqopt={keepalives_count=1 tcp_user_timeout=1}"},
        {"MariaDB, nothing set",
         OdbcDriverKind::MariaDb,
         "DRIVER=/x/libmaodbc.so;SERVER=h;",
         {},
         "DRIVER=/x/libmaodbc.so;SERVER=h;CONN_TIMEOUT=15;READ_TIMEOUT=30;WRITE_TIMEOUT=30"},
        {"MariaDB, the string's and the DSN's own kept",
         OdbcDriverKind::MariaDb,
         "DSN=my;read_timeout=5",
         {{"my.write_timeout", "9"}},
         "DSN=my;read_timeout=5;CONN_TIMEOUT=15"},
        {"another driver", OdbcDriverKind::Other, "DSN=x;UID=u", {}, "DSN=x;UID=u"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withDriverLimits(c.connectionString, c.kind, login, dsnSettings(c.dsn)), c.expected)
            << c.label;
    // A login timeout past the silence the sockets are allowed raises it.
    EXPECT_EQ(withDriverLimits(QStringLiteral("SERVER=h"), OdbcDriverKind::MariaDb, std::chrono::seconds(45),
                               dsnSettings({})),
              QStringLiteral("SERVER=h;CONN_TIMEOUT=45;READ_TIMEOUT=45;WRITE_TIMEOUT=45"));
}

// The DSN case needs the test server's registered DSN; the other strings are judged by their text.
// A DSN that leads nowhere counts as Other, the kind that gets no limits.
TEST(DriverLimits, DriverKindByNamePathOrDsn)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    EXPECT_EQ(odbcDriverKindOf(QStringLiteral("DSN=%1;UID=u").arg(server.dsn)), OdbcDriverKind::PostgreSql);
    EXPECT_EQ(odbcDriverKindOf(QStringLiteral("DRIVER={PostgreSQL Unicode};SERVER=h")),
              OdbcDriverKind::PostgreSql);
    EXPECT_EQ(odbcDriverKindOf(QStringLiteral("DRIVER={/usr/lib/odbc/libmaodbc.so};SERVER=h")),
              OdbcDriverKind::MariaDb);
    EXPECT_EQ(odbcDriverKindOf(QStringLiteral("DSN=no such dsn")), OdbcDriverKind::Other);
}

// A driver named by path reaches the driver manager as its checked descriptor: the limits must
// still be the ones of the file behind it.
TEST(DriverLimits, DriverHandedOverByDescriptorKeepsItsKind)
{
    QUELVANE_REQUIRE_MARIADB(server);
    QTemporaryDir dir;
    const ConnectionPlan plan =
        planConnection(QStringLiteral("FILE NAME=") + server.writeDataLink(dir, QStringLiteral("m.udl")), {});
    // Without the descriptor path in the string, the next check could pass on the library's file
    // name alone.
    ASSERT_TRUE(plan.odbcConnectionString.contains(QLatin1String("/proc/self/fd/")))
        << plan.odbcConnectionString.toStdString();
    EXPECT_EQ(odbcDriverKindOf(plan.odbcConnectionString), OdbcDriverKind::MariaDb);
    // This overload takes no kind and has to work it out from the string, so the key appears only
    // if the descriptor was followed to the MariaDB library.
    EXPECT_TRUE(withDriverLimits(plan.odbcConnectionString, std::chrono::seconds(3))
                    .contains(QLatin1String("CONN_TIMEOUT=3")));
}

namespace {

// The results of getsockopt are not checked, so -1 marks an option that could not be read and
// makes the comparison fail. The order of the fields matters, as the expected values are written
// as plain lists.
struct TcpLimits
{
    int keepalive = -1;
    int idle = -1;
    int interval = -1;
    int count = -1;
    int userTimeoutMs = -1;
    bool operator==(const TcpLimits&) const = default;
};

// Lets a failed EXPECT_EQ print the options by name.
std::ostream& operator<<(std::ostream& out, const TcpLimits& l)
{
    return out << "keepalive " << l.keepalive << " idle " << l.idle << " interval " << l.interval << " count "
               << l.count << " user timeout " << l.userTimeoutMs;
}

// The options of this process's socket connected to the port; none when there is not exactly one.
std::optional<TcpLimits> limitsOfSocketTo(int port)
{
    std::optional<TcpLimits> found;
    int matches = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr)
        return std::nullopt;
    while (const dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        struct stat info
        {
        };
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // The name is tested first because atoi turns "." into 0, a real descriptor. Sockets
        // without a peer fail getpeername, and the family is checked before the port is read as an
        // IPv4 one, so a connection over IPv6 or a Unix socket is not found.
        if (entry->d_name[0] == '.' || ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode) ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port)
            continue;
        ++matches;
        TcpLimits limits;
        socklen_t size = sizeof(int);
        ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &limits.keepalive, &size);
        ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &limits.idle, &size);
        ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &limits.interval, &size);
        ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &limits.count, &size);
        ::getsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &limits.userTimeoutMs, &size);
        found = limits;
    }
    ::closedir(fds);
    // With two sockets to the port there is no telling which one belongs to the query.
    return matches == 1 ? found : std::nullopt;
}

} // namespace

// The limits reach the connection's socket through the driver, the data link's own in place of
// the defaults.
TEST(DriverLimits, PostgreSqlSocketOfTheConnection)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    struct Case
    {
        const char* label;
        QString extended;
        TcpLimits expected;
    };
    // Each case changes only what its link names: tcp_user_timeout=7000 and keepalives_idle=4
    // replace 30000 and 10, while the interval of 5 and the count of 3 stay.
    for (const Case& c :
         {Case{"defaults", {}, {1, 10, 5, 3, 30000}},
          Case{
              "the data link's pqopt", "pqopt={tcp_user_timeout=7000 keepalives_idle=4}", {1, 4, 5, 3, 7000}},
          Case{"the data link's keepalive keys",
               "KeepaliveTime=6;KeepaliveInterval=2",
               {1, 6, 2, 3, 30000}}}) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        QString init = QStringLiteral("Provider=MSDASQL.1;Data Source=%1;User ID=%2;Password=\"%3\"")
                           .arg(server.dsn, server.user, QString(server.password).replace("\"", "\"\""));
        if (!c.extended.isEmpty())
            init += QStringLiteral(";Extended Properties=\"%1\"").arg(c.extended);
        // Declared inside the loop so that no connection of an earlier case is left to be counted,
        // yet still alive when the socket is inspected below.
        AdoQuery query(test::dottedFormats());
        query.setConnectionString(
            test::connectionStringFor(test::writeFile(dir, QStringLiteral("pg.udl"), init.toUtf8())));
        ASSERT_EQ(openAll(query, QStringLiteral("select 1")).rows, std::vector<QStringList>({{"1"}}));
        const std::optional<TcpLimits> limits = limitsOfSocketTo(server.port);
        ASSERT_TRUE(limits.has_value());
        EXPECT_EQ(*limits, c.expected);
    }
}

// A read timeout of the data link's own reaches the driver in place of the default: a command
// silent for longer is given back by the driver, with no deadline of the caller's.
TEST(DriverLimits, MariaDbReadTimeoutOfTheDataLink)
{
    QUELVANE_REQUIRE_MARIADB(server);
    QTemporaryDir dir;
    AdoQuery query(test::dottedFormats());
    query.setCommandTimeout(std::chrono::seconds(0));
    query.setConnectionString(test::connectionStringFor(server.writeDataLink(
        dir, QStringLiteral("my.udl"), server.password, QStringLiteral("READ_TIMEOUT=2"))));
    const auto [error, elapsed] = test::timedError(query, QStringLiteral("SELECT SLEEP(6)"));
    EXPECT_TRUE(error.contains(QLatin1String("Lost connection"))) << error.toStdString();
    // The 2 s limit must end the command well before the 6 s sleep does; under the default of 30 s
    // the sleep would finish without an error.
    EXPECT_LT(elapsed, 5000);
}
