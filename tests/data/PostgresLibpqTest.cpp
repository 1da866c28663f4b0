/*
 * Runs AdoQuery against a live PostgreSQL server through libpq, covering failover between hosts,
 * password files and certificate checks. The tests share a fixture with a temporary directory and
 * one query: a test writes a data link into the directory, passes it to use(), then reads a value
 * with single() or an error text with openError. Local sockets play the hosts that are down, and
 * openssl makes the certificates. The TLS test also changes the server's own settings and resets
 * them on leaving, so the order in which its objects are declared matters.
 */
#include "data/AdoQuery.h"
#include "QueryProbe.h"
#include "support/Postgres.h"
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/socket.h>
#include <unistd.h>

using namespace quelvane;
using test::openAll;
using test::openError;

namespace {

// A TCP socket on 127.0.0.1 that listens and never answers (the kernel completes the handshake), or
// that is closed again, so that its port refuses.
class LocalPort
{
public:
    explicit LocalPort(bool listening)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        // sin_port stays zero, so bind picks a free port and getsockname reads back which one it
        // was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // On failure port stays 0, which the test rejects before using it. A socket that was
        // opened is still closed by the destructor.
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        if (listening)
            ::listen(m_socket, 8);
        else
            close();
    }
    ~LocalPort() { close(); }
    void close()
    {
        if (m_socket >= 0)
            ::close(m_socket);
        // The reset lets the destructor run after an explicit close without closing a descriptor
        // number that may have been reused since.
        m_socket = -1;
    }
    int port = 0;

private:
    int m_socket = -1;
};

class PostgresLibpq : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Folds an error or a result of another shape into the returned text, so a failed EXPECT_EQ
    // shows what happened. Two rows, for instance, give "not one value".
    QString single(const QString& sql)
    {
        const test::Opened opened = openAll(query, sql);
        if (!opened.error.isEmpty())
            return QStringLiteral("error: ") + opened.error;
        return opened.rows.size() == 1 && opened.rows[0].size() == 1 ? opened.rows[0][0]
                                                                     : QStringLiteral("not one value");
    }

    void use(const QString& dataLink) { query.setConnectionString(test::connectionStringFor(dataLink)); }

    // Declared before query and therefore destroyed after it, so the data link files outlive the
    // query that was pointed at them.
    QTemporaryDir dir;
    AdoQuery query{test::dottedFormats()};
};

// Runs a command, failing the test with its output when it does not succeed.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Merged, so that what the program writes to stderr is part of the failure message below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished is false when the program could not start or is still running after 60
    // seconds. The exit code has a meaning only after a normal exit, hence the order of the
    // checks.
    const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    // ADD_FAILURE does not stop the test, so callers wrap run() in ASSERT_TRUE.
    if (!ok)
        ADD_FAILURE() << program.toStdString() << ": " << process.readAll().toStdString();
    return ok;
}

} // namespace

// Data Source lists hosts tried in turn: one that refuses and one that never answers are passed
// over, each within the Connect Timeout.
TEST_F(PostgresLibpq, HostListPassesOverHostsThatAreDown)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    const LocalPort refusing(false);
    const LocalPort silent(true);
    ASSERT_GT(refusing.port, 0);
    ASSERT_GT(silent.port, 0);
    const QString dataSource = QStringLiteral("127.0.0.1:%1, 127.0.0.1:%2,%3:%4")
                                   .arg(refusing.port)
                                   .arg(silent.port)
                                   .arg(server.host)
                                   .arg(server.port);
    // Quotes inside the password are doubled because the value is itself quoted: a"b is written as
    // "a""b". The four-argument arg() fills its markers in one pass, so a %1 inside the password
    // is left as it is.
    use(test::writeFile(dir, QStringLiteral("hosts.udl"),
                        QStringLiteral("[oledb]\r\nProvider=PostgreSQL;Data Source=\"%1\";Initial Catalog=%2;"
                                       "User ID=%3;Password=\"%4\";Connect Timeout=2\r\n")
                            .arg(dataSource, server.database, server.user,
                                 QString(server.password).replace(QLatin1String("\""), QLatin1String("\"\"")))
                            .toUtf8()));

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(single(QStringLiteral("select inet_server_port()")), QString::number(server.port));
    // The refusing port fails at once and the silent one uses up the 2 second timeout, so a
    // shorter time would mean it was not waited for; 100 ms are left as slack. The upper bound
    // equals three hosts at 2 seconds each.
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_LT(clock.elapsed(), 6000);

    // All down: each host's reason, and no password.
    const QString allDown = server.writeLibpqDataLink(
        dir, QStringLiteral("down.udl"), server.password, QString(),
        QStringLiteral("127.0.0.1:%1,127.0.0.1:%2").arg(refusing.port).arg(refusing.port));
    use(allDown);
    const QString error = openError(query, QStringLiteral("select 1"));
    // The same refusing port is listed twice, so a count of 2 shows that both attempts are
    // reported and not just the last.
    EXPECT_EQ(error.count(QLatin1String("Connection refused")), 2) << error.toStdString();
    EXPECT_FALSE(error.contains(server.password));
    EXPECT_FALSE(query.connected());
}

// Without a password in the data link, libpq's password file gives it: named by passfile or by
// PGPASSFILE.
TEST_F(PostgresLibpq, PasswordFileGivesThePassword)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    // Colons separate the fields of the password file. Backslashes are doubled first, otherwise
    // those added before colons would be doubled too: a:b\c must become a\:b\\c.
    QString escaped = server.password;
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"))
        .replace(QLatin1String(":"), QLatin1String("\\:"));
    const QString passfile = test::writeFile(dir, QStringLiteral("pgpass"),
                                             QStringLiteral("%1:%2:%3:%4:%5\n")
                                                 .arg(server.host)
                                                 .arg(server.port)
                                                 .arg(server.database, server.user, escaped)
                                                 .toUtf8());
    // libpq ignores a password file that group or others can access.
    ASSERT_TRUE(QFile::setPermissions(passfile, QFile::ReadOwner | QFile::WriteOwner));

    // Without the file the server has to ask for a password; if it let the user in anyway, the two
    // checks that follow would prove nothing.
    use(server.writeLibpqDataLink(dir, QStringLiteral("nopw.udl"), QString()));
    const QString error = openError(query, QStringLiteral("select 1"));
    EXPECT_TRUE(error.contains(QLatin1String("password"))) << error.toStdString();

    use(server.writeLibpqDataLink(dir, QStringLiteral("passfile.udl"), QString(),
                                  QStringLiteral("passfile='%1'").arg(passfile)));
    EXPECT_EQ(single(QStringLiteral("select current_user")), server.user);

    // Set before the query opens, because libpq looks at the variable when it connects.
    qputenv("PGPASSFILE", passfile.toUtf8());
    AdoQuery byEnvironment(test::dottedFormats());
    byEnvironment.setConnectionString(
        test::connectionStringFor(server.writeLibpqDataLink(dir, QStringLiteral("env.udl"), QString())));
    const test::Opened opened = openAll(byEnvironment, QStringLiteral("select current_user"));
    // Unset before the results are checked, so the variable does not leak into later tests of this
    // process.
    qunsetenv("PGPASSFILE");
    EXPECT_EQ(opened.error, QString());
    EXPECT_EQ(opened.rows, std::vector<QStringList>({{server.user}}));
}

// TLS with a server certificate made here: sslmode=verify-full connects with the CA that signed
// it and refuses the server with another CA.
TEST_F(PostgresLibpq, VerifiedTlsTakesTheRightCaOnly)
{
    QUELVANE_REQUIRE_POSTGRES(server);
    const QString openssl = QStringLiteral("openssl");
    auto path = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    // Both are self-signed CAs, but just "ca" signs the server's certificate. "other" is well
    // formed too, so refusing it comes down to the signature.
    for (const char* ca : {"ca", "other"}) {
        ASSERT_TRUE(
            run(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                          QStringLiteral("/CN=quelvane test %1").arg(ca), "-keyout",
                          path(ca) + QStringLiteral(".key"), "-out", path(ca) + QStringLiteral(".crt")}));
    }
    const QString extensions =
        test::writeFile(dir, QStringLiteral("san.cnf"), "subjectAltName=IP:127.0.0.1\n");
    ASSERT_TRUE(run(openssl, {"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
                              path("server.key"), "-out", path("server.csr")}));
    // verify-full compares the host with the names in the certificate as well as checking its
    // chain, so the address has to be in the certificate. It is passed through -extfile at the
    // signing step, since the request carries no such extension.
    ASSERT_TRUE(run(openssl, {"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.crt"), "-CAkey",
                              path("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", extensions, "-out",
                              path("server.crt")}));
    // The server reads its key and certificate as its own user.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                          QFile::ExeGroup);
    // The server refuses a key of its own user that group or others can access. With these
    // permissions the key must belong to that user, hence the chown when running as root.
    QFile::setPermissions(path("server.key"), QFile::ReadOwner | QFile::WriteOwner);
    if (::getuid() == 0) {
        const passwd* postgres = ::getpwnam("postgres");
        ASSERT_NE(postgres, nullptr);
        for (const char* file : {"server.key", "server.crt"})
            ASSERT_EQ(::chown(path(file).toLocal8Bit().constData(), postgres->pw_uid, postgres->pw_gid), 0);
    }

    // The server's superuser over its local socket, which trusts it.
    AdoQuery administrator(test::dottedFormats());
    // A socket folder is a host; the port names its socket file.
    administrator.setConnectionString(test::connectionStringFor(test::writeFile(
        dir, QStringLiteral("admin.udl"),
        QStringLiteral("Provider=PostgreSQL;Data Source=[%1]:%2;Initial Catalog=postgres;User ID=postgres")
            .arg(QDir(server.dataDir).absoluteFilePath(QStringLiteral("../socket")))
            .arg(server.port)
            .toUtf8())));
    // ALTER SYSTEM runs alone, outside a batch's transaction, and returns no result set.
    const auto configure = [&](const QStringList& statements) {
        // ALTER SYSTEM gives no rows, so openError reports that even on success. This one text is
        // dropped and others are collected; an empty result means the statements and the reload
        // went through.
        QString errors;
        for (const QString& statement : statements) {
            const QString error = openError(administrator, statement);
            if (error != QLatin1String("CommandText does not return a result set"))
                errors += error;
        }
        return errors + openError(administrator, QStringLiteral("select pg_reload_conf()"));
    };
    ASSERT_EQ(configure({QStringLiteral("alter system set ssl_cert_file = '%1'").arg(path("server.crt")),
                         QStringLiteral("alter system set ssl_key_file = '%1'").arg(path("server.key")),
                         QStringLiteral("alter system set ssl = on")}),
              QString());
    // Resets the settings on leaving the test, also when a later ASSERT returns early. It is
    // declared after administrator and configure, which undo uses, and so is destroyed before
    // them.
    struct Restore
    {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } const restore{[&] {
        configure({QStringLiteral("alter system reset ssl"),
                   QStringLiteral("alter system reset ssl_cert_file"),
                   QStringLiteral("alter system reset ssl_key_file")});
    }};
    // pg_reload_conf returns once the reload is signalled, not once it is applied, so the setting
    // is polled until it reads "on".
    ASSERT_TRUE(test::waitFor([&] {
        return openAll(administrator, QStringLiteral("show ssl")).rows == std::vector<QStringList>{{"on"}};
    }));

    use(server.writeLibpqDataLink(
        dir, QStringLiteral("tls.udl"), server.password,
        QStringLiteral("sslmode=verify-full sslrootcert='%1'").arg(path("ca.crt"))));
    // Looks up the row of this very session, so "True" means the query's own connection is
    // encrypted.
    EXPECT_EQ(single(QStringLiteral("select ssl from pg_stat_ssl where pid = pg_backend_pid()")), "True");

    // A fresh query has no connection from the successful case, so opening it must go through a
    // new handshake.
    AdoQuery other(test::dottedFormats());
    other.setConnectionString(test::connectionStringFor(server.writeLibpqDataLink(
        dir, QStringLiteral("other.udl"), server.password,
        QStringLiteral("sslmode=verify-full sslrootcert='%1'").arg(path("other.crt")))));
    const QString error = openError(other, QStringLiteral("select 1"));
    EXPECT_TRUE(error.contains(QLatin1String("certificate verify failed"))) << error.toStdString();
    EXPECT_FALSE(other.connected());
}
