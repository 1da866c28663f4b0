// Desktop notifications of the real program as real notification daemons get them, each daemon
// on the session's own bus, with dbus-monitor recording every Notify call and its answer.
#include "MonitorRun.h"
#include "support/TestSupport.h"
#include "support/X11Session.h"

#include <gtest/gtest.h>
#include <iostream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace quelvane::e2e {
namespace {

// One notification daemon as a test parameter: how to find it, what else it needs installed, and
// how to count its bubbles. The suite runs once for each entry of Daemons.
struct Daemon
{
    // Becomes part of the test's name, where GoogleTest takes letters, digits and underscores,
    // hence xfce4_notifyd without a hyphen.
    const char* name;
    const char* program; // a name on PATH, or under the multiarch library folder
    const char* client;  // its command-line client, if the test reads the daemon through one
    // How many bubbles the daemon shows now; nothing when it cannot tell.
    std::optional<int> (*bubbles)(const X11Session& session, const Child& daemon);
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const Daemon& d, std::ostream* os)
{
    *os << d.name;
}

std::optional<int> dunstBubbles(const X11Session& session, const Child&)
{
    const auto out =
        session.run(QStringLiteral("dunstctl"), {QStringLiteral("count"), QStringLiteral("displayed")});
    // A failed dunstctl gives no value rather than 0, so it can't pass for a daemon that shows no
    // bubbles.
    return out ? std::optional<int>(out->trimmed().toInt()) : std::nullopt;
}

// xfce4-notifyd shows each bubble as a window of its own.
std::optional<int> xfceBubbles(const X11Session& session, const Child& daemon)
{
    int shown = 0;
    for (qulonglong w : session.windowsOf(daemon.pid()))
        shown += session.windowInfo(w).viewable ? 1 : 0;
    return shown;
}

const Daemon Daemons[] = {
    {"dunst", "dunst", "dunstctl", dunstBubbles},
    {"xfce4_notifyd", "xfce4/notifyd/xfce4-notifyd", nullptr, xfceBubbles},
};

// Resolves a bare name through toolPath. A name with a slash is looked up under the architecture
// folders: with x86_64-linux-gnu present, xfce4/notifyd/xfce4-notifyd is tried as
// /usr/lib/x86_64-linux-gnu/xfce4/notifyd/xfce4-notifyd.
QString programPath(const char* program)
{
    const QString name = QLatin1String(program);
    if (!name.contains(QLatin1Char('/')))
        return toolPath(name);
    for (const QString& multiarch :
         QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu*")}))
        if (QFile::exists(QStringLiteral("/usr/lib/%1/%2").arg(multiarch, name)))
            return QStringLiteral("/usr/lib/%1/%2").arg(multiarch, name);
    // Found nowhere: the name goes back as given, so that toolsMissing() can list it among the
    // missing tools.
    return name;
}

// One Notify call as dbus-monitor printed it, with the id the daemon answered.
struct NotifyCall
{
    QString appName;
    quint32 replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    bool hasImage = false;
    // Stays empty until the matching method return is in the log, and also when the daemon answers
    // with an error.
    std::optional<quint32> answer;
};

// Reads the whole log again at every call, so the result covers everything since dbus-monitor
// started and tests can poll it. Works in two passes: lines are grouped into messages, then calls
// are paired with their answers. A log that can't be opened counts as no calls.
QList<NotifyCall> notifyCalls(const QString& monitorLog)
{
    QFile file(monitorLog);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Messages start at the line's first column, their arguments indented below them; a string
    // with a line break goes on at the first column.
    static const QRegularExpression MessageStart(
        QStringLiteral("^(method call|method return|signal|error) "));
    // Each entry is one message: its header line first, then its trimmed arguments, so m[1] is the
    // first argument.
    QList<QStringList> messages;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (MessageStart.match(line).hasMatch())
            messages.append({line});
        else if (!messages.isEmpty() && line.startsWith(QLatin1Char(' ')))
            messages.last().append(line.trimmed());
        else if (!messages.isEmpty() && messages.last().size() > 1)
            messages.last().last() += QLatin1Char('\n') + line;
    }
    // A serial is unique only within its sender's connection, so a call is known by sender and
    // serial together. A call with sender=:1.7 and serial=12 is answered by the return that has
    // destination=:1.7 and reply_serial=12.
    static const QRegularExpression Header(
        QStringLiteral(R"(sender=(\S+) -> destination=(\S+) serial=(\d+))"));
    static const QRegularExpression ReplyTo(
        QStringLiteral(R"(destination=(\S+) serial=\d+ reply_serial=(\d+))"));
    // Cuts from the first quote to the last, so quotes inside the text survive; an argument
    // without a quote gives an empty string.
    const auto unquoted = [](const QString& arg) {
        const qsizetype open = arg.indexOf(QLatin1Char('"'));
        return open < 0 ? QString() : arg.mid(open + 1, arg.lastIndexOf(QLatin1Char('"')) - open - 1);
    };
    QList<NotifyCall> calls;
    QList<std::pair<QString, QString>> keys; // sender and serial of each call
    for (const QStringList& m : messages) {
        // The header and five arguments must be there before m[5] is read; a call that
        // dbus-monitor has written only in part is passed over and picked up by a later poll.
        if (m.first().startsWith(QStringLiteral("method call")) &&
            m.first().contains(QStringLiteral("member=Notify")) && m.size() > 5) {
            const QRegularExpressionMatch h = Header.match(m.first());
            NotifyCall call;
            call.appName = unquoted(m[1]);
            // The argument reads like "uint32 7"; the part after the space is the number.
            call.replacesId = m[2].section(QLatin1Char(' '), 1).toUInt();
            call.appIcon = unquoted(m[3]);
            call.summary = unquoted(m[4]);
            call.body = unquoted(m[5]);
            // The hints come after the body as nested containers, which the grouping flattens into
            // lines, so the key is searched for in the whole message.
            call.hasImage = m.join(QLatin1Char('\n')).contains(QStringLiteral("string \"image-data\""));
            calls.append(call);
            keys.append({h.captured(1), h.captured(3)});
        } else if (m.first().startsWith(QStringLiteral("method return")) && m.size() > 1) {
            const QRegularExpressionMatch r = ReplyTo.match(m.first());
            // Returns to other calls on the bus find no key and give -1. keys and calls grow
            // together, so the index fits both.
            const qsizetype i = keys.indexOf(std::pair{r.captured(1), r.captured(2)});
            if (i >= 0 && m[1].startsWith(QStringLiteral("uint32 ")))
                calls[i].answer = m[1].section(QLatin1Char(' '), 1).toUInt();
        }
    }
    return calls;
}

// Runs one daemon and one bus recorder on a private session for each test; the tests start the
// monitors themselves through run.
class NotificationsE2E : public ::testing::TestWithParam<Daemon>
{
protected:
    // The order matters: the session and its bus come before the daemon that registers there, and
    // recording is under way before a test starts a monitor, so that its first Notify can't be
    // missed.
    void SetUp() override
    {
        QString why;
        QStringList tools{QStringLiteral("dbus-daemon"), QStringLiteral("dbus-monitor"),
                          QStringLiteral("gdbus"), programPath(GetParam().program)};
        if (GetParam().client)
            tools << QLatin1String(GetParam().client);
        if (toolsMissing(tools, why)) {
            // A run that demands all components must not pass by skipping; elsewhere a missing
            // tool skips the test.
            if (test::suiteRequiresAllComponents())
                FAIL() << why.toStdString();
            GTEST_SKIP() << why.toStdString();
        }
        ASSERT_TRUE(session.start()) << session.error().toStdString();
        ASSERT_TRUE(session.startTrayHost()) << session.error().toStdString();
        ASSERT_TRUE(session.startSessionBus()) << session.error().toStdString();
        daemon = std::make_unique<Child>(programPath(GetParam().program), QStringList(),
                                         session.environment(), session.folder(),
                                         QDir(session.folder()).filePath(QStringLiteral("daemon.log")));
        // The daemon started here holds the notification service, no other.
        const QByteArray owner = "(uint32 " + QByteArray::number(daemon->pid()) + ",)";
        // gdbus prints the owner's process id as a tuple, for example (uint32 4321,). While nobody
        // owns the name the call yields no match and the wait goes on.
        ASSERT_TRUE(test::waitFor([&] {
            return session
                       .run(QStringLiteral("gdbus"),
                            {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("--object-path"),
                             QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("--method"),
                             QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
                             QStringLiteral("org.freedesktop.Notifications")})
                       .value_or(QByteArray())
                       .trimmed() == owner;
        })) << "the daemon did not take the notification service";
        monitorLog = QDir(session.folder()).filePath(QStringLiteral("dbus-monitor.log"));
        busMonitor = std::make_unique<Child>(toolPath(QStringLiteral("dbus-monitor")),
                                             QStringList{QStringLiteral("--session")}, session.environment(),
                                             session.folder(), monitorLog);
        // dbus-monitor prints its own NameAcquired once it listens.
        ASSERT_TRUE(test::waitFor([&] { return QFileInfo(monitorLog).size() > 0; }));
    }

    // Prints the evidence for failed tests only, while the session folder with the logs still
    // exists.
    void TearDown() override
    {
        if (!HasFailure())
            return;
        std::cerr << "--- quelvane.log\n" << run.log().toStdString() << "\n";
        QFile calls(monitorLog);
        if (calls.open(QIODevice::ReadOnly))
            std::cerr << "--- dbus-monitor\n" << calls.readAll().right(6000).toStdString() << "\n";
    }

    // Members are destroyed in reverse order: the monitors in run stop first, then the recorder
    // and the daemon, and the session they all run in goes last.
    X11Session session;
    std::unique_ptr<Child> daemon;
    std::unique_ptr<Child> busMonitor;
    QString monitorLog;
    MonitorRun run{session};
};

// Transfers appear, vanish for one cycle and come back, then the check fails: two notices, the
// second replacing the first's bubble, each with the program's icon and the status picture.
TEST_P(NotificationsE2E, OneBubbleThatEachNewStatusReplacesAndAFlickerRaisesNothing)
{
    // The period of 1.5 seconds leaves time, after the icon turns green, to put the rows back
    // before the next check; with a short one the gap could last more than one cycle.
    Child& monitor = run.start(1500, NoTransfers, QStringLiteral("Notify=1\r\n"));
    ASSERT_TRUE(monitor.started());
    ASSERT_TRUE(test::waitFor([&] { return run.iconIs(IconColour::Green); }))
        << "the start did not end in the tray";
    const QString database = run.folder().database;

    ASSERT_TRUE(execSql(
        database, "INSERT INTO transfers VALUES (1, 'Иванов И.И.', '1500.00'), (2, 'Петров П.П.', '20.00')"));
    ASSERT_TRUE(test::waitFor([&] { return run.iconIs(IconColour::Yellow); }));
    // The first notice has to be out before the rows are deleted, or the deletion could overtake
    // it.
    ASSERT_TRUE(test::waitFor([&] { return notifyCalls(monitorLog).size() == 1; }));

    // Gone for one cycle only: the bubble that tells them is still right.
    ASSERT_TRUE(execSql(database, "DELETE FROM transfers"));
    ASSERT_TRUE(test::waitFor([&] { return run.iconIs(IconColour::Green); }));
    ASSERT_TRUE(execSql(
        database, "INSERT INTO transfers VALUES (1, 'Иванов И.И.', '1500.00'), (2, 'Петров П.П.', '20.00')"));
    ASSERT_TRUE(test::waitFor([&] { return run.iconIs(IconColour::Yellow); }));

    // Without the table the statement itself fails, which turns the icon red and puts SQLite's "no
    // such table" in the notice.
    ASSERT_TRUE(execSql(database, "DROP TABLE transfers"));
    ASSERT_TRUE(test::waitFor([&] { return run.iconIs(IconColour::Red); }));
    QList<NotifyCall> calls;
    ASSERT_TRUE(test::waitFor([&] {
        calls = notifyCalls(monitorLog);
        // The answer is logged after its call, so a count of two alone could be seen too early.
        // Accepting more than two lets the exact check below report an extra notice.
        return calls.size() >= 2 && calls.last().answer;
    })) << "calls seen: "
        << calls.size();

    ASSERT_EQ(calls.size(), 2) << "the flicker raised a bubble of its own";
    EXPECT_EQ(calls[0].body, QStringLiteral("Переводов к отправке: 2"));
    EXPECT_TRUE(calls[1].body.contains(QStringLiteral("no such table"))) << calls[1].body.toStdString();
    // Must hold before the answer is dereferenced below.
    ASSERT_TRUE(calls[0].answer);
    // In the notification protocol 0 asks for a new bubble, while another id names the one to
    // replace, and the daemon then answers with that same id. If the first answer is 5, the second
    // call carries 5 and gets 5 back.
    EXPECT_EQ(calls[0].replacesId, 0u);
    EXPECT_EQ(calls[1].replacesId, *calls[0].answer) << "the second notice did not replace the first";
    EXPECT_EQ(calls[1].answer, calls[0].answer);
    for (const NotifyCall& call : calls) {
        EXPECT_EQ(call.summary, Caption);
        EXPECT_EQ(call.appName, QStringLiteral("quelvane"));
        EXPECT_EQ(call.appIcon, QStringLiteral("quelvane"));
        EXPECT_TRUE(call.hasImage) << "no status picture in the notice";
    }
    // What the operator sees: one bubble.
    std::optional<int> bubbles;
    // An empty count never equals 1, so a daemon that can't tell keeps the wait going; the message
    // then shows -1.
    EXPECT_TRUE(test::waitFor([&] { return (bubbles = GetParam().bubbles(session, *daemon)) == 1; }))
        << "bubbles shown: " << bubbles.value_or(-1);
    session.keepScreenshot(QStringLiteral("30-one-bubble-") + QLatin1String(GetParam().name));
    EXPECT_TRUE(monitor.running());
}

// Notifications are opt-in: a monitor without the key changes its status silently; one with it,
// started after, is the only one heard.
TEST_P(NotificationsE2E, WithoutTheKeyTheStatusChangesSilently)
{
    Child& quiet = run.start(300);
    ASSERT_TRUE(test::waitFor([&] { return run.iconIs(IconColour::Green); }));
    ASSERT_TRUE(
        execSql(run.folder(0).database, "INSERT INTO transfers VALUES (1, 'Иванов И.И.', '1500.00')"));
    ASSERT_TRUE(test::waitFor([&] { return run.iconIs(IconColour::Yellow); }));
    ASSERT_TRUE(execSql(run.folder(0).database, "DROP TABLE transfers"));
    ASSERT_TRUE(test::waitFor([&] { return run.iconIs(IconColour::Red); }));
    quiet.stop();
    // iconIs() needs exactly one icon, so the first copy's must be gone before the second starts.
    ASSERT_TRUE(test::waitFor([&] { return session.trayIcons().isEmpty(); }));

    Child& told = run.start(300, NoTransfers, QStringLiteral("Notify=1\r\n"));
    ASSERT_TRUE(test::waitFor([&] { return run.iconIs(IconColour::Green); }));
    ASSERT_TRUE(execSql(run.folder(1).database, "DROP TABLE transfers"));
    ASSERT_TRUE(test::waitFor([&] { return !notifyCalls(monitorLog).isEmpty(); }));
    const QList<NotifyCall> calls = notifyCalls(monitorLog);
    // The log also covers the quiet copy's whole run, so a single call here proves that its
    // changes to yellow and red sent nothing.
    ASSERT_EQ(calls.size(), 1) << "the monitor without Notify=1 was heard too";
    EXPECT_TRUE(calls[0].body.contains(QStringLiteral("no such table"))) << calls[0].body.toStdString();
    EXPECT_TRUE(told.running());
}

// Runs both tests against each daemon, with the daemon's name as the suffix instead of an index.
INSTANTIATE_TEST_SUITE_P(Daemons, NotificationsE2E, ::testing::ValuesIn(Daemons),
                         [](const ::testing::TestParamInfo<Daemon>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
} // namespace quelvane::e2e
