/*
 * Makes two system users and a group with the system's account tools and runs test code as one of
 * them in a forked child. The constructor works in a fixed order: remove leftovers, add the group,
 * add the users, look up their ids. The first failure is kept in m_error, and the destructor goes
 * by m_madeGroup and the looked-up uids to decide what to remove.
 */
#include "support/LocalUsers.h"

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <QProcess>
#include <QStandardPaths>
#include <sys/wait.h>
#include <unistd.h>

namespace quelvane::test {

namespace {

bool runTool(const QString& tool, const QStringList& arguments, QString* output = nullptr)
{
    // Given a list of directories, findExecutable searches those and not PATH, so the tools are
    // found even when the caller's PATH lacks the sbin directories.
    const QString program = QStandardPaths::findExecutable(tool, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Also false when the program could not be started. The second wait lets the killed process
    // end before its QProcess is destroyed; output stays untouched on this path.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

LocalUsers::LocalUsers(const QString& tag)
{
    if (::geteuid() != 0) {
        m_error = QStringLiteral("only root can make the test's users");
        return;
    }
    // The tag "acl" gives qv-acl-g, qv-acl-r and qv-acl-o.
    m_group = QStringLiteral("qv-%1-g").arg(tag);
    m_reader.name = QStringLiteral("qv-%1-r").arg(tag);
    m_other.name = QStringLiteral("qv-%1-o").arg(tag);
    // Left over by a run that was killed.
    for (const QString& name : {m_reader.name, m_other.name}) {
        if (::getpwnam(name.toLocal8Bit().constData()) != nullptr)
            run(QStringLiteral("userdel"), {name});
    }
    if (::getgrnam(m_group.toLocal8Bit().constData()) != nullptr)
        run(QStringLiteral("groupdel"), {m_group});

    // --user-group gives each user a primary group of its own, so the gid looked up below is never
    // that of m_group, which the second user holds only as a supplementary group.
    const QStringList common{QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                             QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"),
                             QStringLiteral("--user-group")};
    if (!run(QStringLiteral("groupadd"), {QStringLiteral("--system"), m_group}))
        return;
    // Noted at once, so that the group is removed even when a useradd below fails.
    m_madeGroup = true;
    if (!run(QStringLiteral("useradd"), common + QStringList{m_reader.name}) ||
        !run(QStringLiteral("useradd"),
             common + QStringList{QStringLiteral("--groups"), m_group, m_other.name}))
        return;
    for (Account* account : {&m_reader, &m_other}) {
        // getpwnam may reuse its result on the next call, so the ids are copied out within the
        // same turn.
        const passwd* entry = ::getpwnam(account->name.toLocal8Bit().constData());
        if (entry == nullptr) {
            m_error = QStringLiteral("useradd made no %1").arg(account->name);
            return;
        }
        account->uid = entry->pw_uid;
        account->gid = entry->pw_gid;
    }
}

LocalUsers::~LocalUsers()
{
    for (const Account* account : {&m_reader, &m_other}) {
        // A uid of 0 means that the constructor never got as far as looking this account up.
        if (account->uid != 0)
            runTool(QStringLiteral("userdel"), {account->name});
    }
    if (m_madeGroup)
        runTool(QStringLiteral("groupdel"), {m_group});
}

bool LocalUsers::run(const QString& tool, const QStringList& arguments)
{
    QString output;
    if (runTool(tool, arguments, &output))
        return true;
    // Later failures do not replace the first one.
    if (m_error.isEmpty())
        m_error = QStringLiteral("%1 %2 failed: %3").arg(tool, arguments.join(QLatin1Char(' ')), output);
    return false;
}

QString LocalUsers::runAs(const Account& account, const std::function<QString()>& body)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("no pipe");
    const pid_t child = ::fork();
    if (child < 0)
        return QStringLiteral("no fork");
    // The child leaves through _exit, so the exit handlers and static destructors copied from the
    // parent do not run here.
    if (child == 0) {
        ::close(channel[0]);
        QByteArray answer;
        // The uid must change last: once it is no longer root's, the process may not change its
        // groups. Clearing the supplementary groups drops root's own.
        if (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 || ::setuid(account.uid) != 0)
            answer = "could not become the user";
        else
            answer = body().toUtf8();
        for (qsizetype done = 0; done < answer.size();) {
            const ssize_t count = ::write(channel[1], answer.constData() + done, answer.size() - done);
            if (count <= 0)
                break;
            done += count;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    // The parent's copy of the write end is closed by now; with it open, read would never report
    // the end of the answer.
    QByteArray answer;
    char buffer[4096];
    for (ssize_t count; (count = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (count < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        answer.append(buffer, count);
    }
    ::close(channel[0]);
    // Waited for only after the pipe is read to its end. The other way round, a child with an
    // answer larger than the pipe holds would block in write while the parent waited for it.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Whatever part of the answer had arrived is dropped in favour of the signal's number.
    if (WIFSIGNALED(status))
        return QStringLiteral("the child ended by signal %1").arg(WTERMSIG(status));
    return QString::fromUtf8(answer);
}

bool setAccessList(const QStringList& arguments)
{
    return runTool(QStringLiteral("setfacl"), arguments);
}

} // namespace quelvane::test
