/*
 * Sets up what the print tests run against: a temporary environment variable, a main form on a
 * SQLite file in its own folder, and a cupsd with its own configuration. Each fixture does its
 * setup in the constructor and, where something outlives its members, undoes it in the destructor.
 * The spooler picks a port, writes its two configuration files, starts the daemon and polls it
 * through lpstat; a failure on the way leaves a reason instead of a running state. The free
 * functions read back window text, titles and thread names.
 */
#include "PrintTestSupport.h"

#include "platform/RegionalFormats.h"
#include "print/TPrintForm.h"
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <QDir>
#include <QFile>
#include <QTextEdit>
#include <sys/socket.h>
#include <unistd.h>

namespace quelvane::test {

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value) : m_name(name)
{
    // Being set is tested apart from the value, so a variable that was set but empty comes back
    // empty rather than unset.
    if (qEnvironmentVariableIsSet(name))
        m_previous = qgetenv(name);
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (m_previous)
        qputenv(m_name.constData(), *m_previous);
    else
        qunsetenv(m_name.constData());
}

MainOnDatabase::MainOnDatabase(const QString& caption, const QByteArray& script, const QByteArray& select,
                               const RegionalFormats& formats)
{
    EXPECT_TRUE(m_dir.isValid());
    const MonitorFiles files = writeMonitorFiles(m_dir, script, select);
    m_database = files.database;
    // The three-argument arg() substitutes in one pass, so a caption that itself contains %2 stays
    // as written.
    const QString ini = writeFile(m_dir, QStringLiteral("quelvane.ini"),
                                  QStringLiteral("[Params]\nCaption=%1\nUDL=%2\nSqlfile=%3\n")
                                      .arg(caption, files.dataLink, files.statement)
                                      .toUtf8());
    m_form = std::make_unique<TForm1>(formats, ini);
    m_form->show();
}

void MainOnDatabase::changeDatabase(const QByteArray& script)
{
    makeSqliteDatabase(m_database, script);
}

QStringList windowLines(const TPrintForm& window)
{
    // An empty text yields one empty line, not an empty list.
    return window.RichEdit1->toPlainText().split(QLatin1Char('\n'));
}

bool isTitleAt(const QString& title, const QString& caption, const QDateTime& from, const QDateTime& to,
               const RegionalFormats& formats)
{
    const QString start = caption + QStringLiteral(" на ");
    if (!title.startsWith(start))
        return false;
    const QString when = title.mid(start.size());
    // Titles carry whole seconds, so the walk starts at the beginning of the first one. From
    // 14:05:09.700 to 14:05:10.200 it tries :09.000 and :10.000; stepping from :09.700 would go
    // past the end and miss :10.
    for (QDateTime t = from.addMSecs(-from.time().msec()); t <= to; t = t.addSecs(1))
        if (when == formats.formatDateTime(t))
            return true;
    return false;
}

namespace {

// A port on 127.0.0.1 that nothing listens on now.
int freePort()
{
    // The zeroed address asks for port 0, so bind lets the kernel choose and getsockname reads the
    // choice back. Closing the socket frees the port for cupsd; a failed call gives 0.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool answers(const QByteArray& socket)
{
    QProcess lpstat;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CUPS_SERVER"), QString::fromUtf8(socket));
    // Its answer is read, so in its own words.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    lpstat.setProcessEnvironment(environment);
    lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-r")});
    // False too when lpstat cannot start or takes over five seconds, so the caller simply polls
    // again.
    return lpstat.waitForFinished(5000) && lpstat.exitCode() == 0 &&
           lpstat.readAllStandardOutput().contains("is running");
}

} // namespace

PrivateSpooler::PrivateSpooler()
{
    if (::geteuid() != 0) {
        m_why = QStringLiteral("a private cupsd needs root");
        return;
    }
    const QDir dir(m_dir.path());
    for (const char* folder : {"spool", "cache", "state", "temp", "log"})
        dir.mkpath(QString::fromLatin1(folder));
    // The spooler's children run as lp and read the spool.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                            QFile::ExeGroup);
    const QByteArray root = m_dir.path().toUtf8();
    writeFile(m_dir, QStringLiteral("cupsd.conf"),
              "Listen 127.0.0.1:" + QByteArray::number(freePort()) + "\nListen " + socket() +
                  "\nBrowsing No\nLogLevel warn\nDefaultAuthType None\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    writeFile(m_dir, QStringLiteral("cups-files.conf"),
              "ServerRoot " + root + "\nRequestRoot " + root + "/spool\nCacheDir " + root +
                  "/cache\nStateDir " + root + "/state\nTempDir " + root + "/temp\nErrorLog " + root +
                  "/log/error_log\nAccessLog " + root + "/log/access_log\nPageLog " + root +
                  "/log/page_log\n");
    // Merged output lets one readAll() put both streams into the failure reason.
    m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
    // With -f cupsd stays in the foreground, so pid() and state() describe the daemon itself.
    m_cupsd.start(QStringLiteral("/usr/sbin/cupsd"),
                  {QStringLiteral("-f"), QStringLiteral("-c"), dir.filePath(QStringLiteral("cupsd.conf")),
                   QStringLiteral("-s"), dir.filePath(QStringLiteral("cups-files.conf"))});
    if (!m_cupsd.waitForStarted(10000)) {
        m_why = QStringLiteral("cupsd does not start (package cups): ") + m_cupsd.errorString();
        return;
    }
    // An early exit ends the wait at once; the second state check then turns it into a failure.
    m_running = waitFor([&] { return m_cupsd.state() != QProcess::Running || answers(socket()); },
                        std::chrono::seconds(20)) &&
                m_cupsd.state() == QProcess::Running;
    if (!m_running)
        m_why = QStringLiteral("the private cupsd did not answer: ") + QString::fromUtf8(m_cupsd.readAll());
}

PrivateSpooler::~PrivateSpooler()
{
    // Without a process pid() is 0, and kill() on 0 would signal the test's whole process group.
    if (m_cupsd.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(pid()), SIGCONT);
    // A process stopped by SIGSTOP acts on SIGTERM only once continued, hence SIGCONT first.
    m_cupsd.terminate();
    if (!m_cupsd.waitForFinished(10000)) {
        m_cupsd.kill();
        m_cupsd.waitForFinished(10000);
    }
}

QByteArray PrivateSpooler::socket() const
{
    return m_dir.filePath(QStringLiteral("cups.sock")).toUtf8();
}

int threadCount(const QString& name)
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    // Each folder here is one thread. One that ends after the listing fails to open and is not
    // counted. The kernel keeps 15 bytes of a name, so a longer one finds no match.
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            ++count;
    }
    return count;
}

} // namespace quelvane::test
