// The check as a real Nagios core runs it: a private core with one host and a service per case,
// checks forced through its external command file, and the states and plugin output read back
// from the core's status file.
#include "support/Postgres.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <unistd.h>

namespace {

using Fields = QMap<QString, QString>;

// The servicestatus blocks of a status file, by service description.
QMap<QString, Fields> serviceStatuses(const QString& statusFile)
{
    QFile file(statusFile);
    QMap<QString, Fields> services;
    // The core may not have written the file yet. An empty map makes each service look unchecked,
    // so the caller goes on polling.
    if (!file.open(QIODevice::ReadOnly))
        return services;
    // Fields gather here from the opening line of a block to its closing brace, then are stored
    // together.
    Fields block;
    bool inService = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        // Lines inside a block are indented, so they are trimmed before the exact comparisons
        // below.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line == QLatin1String("servicestatus {")) {
            inService = true;
            block.clear();
        } else if (inService && line == QLatin1String("}")) {
            // Braces that close other kinds of block do not reach this branch, because inService
            // is false there. A later block with the same description replaces the earlier one.
            inService = false;
            services.insert(block.value(QStringLiteral("service_description")), block);
        } else if (inService) {
            // Splits at the first '=', since values contain more of them:
            // "performance_data=rows=2;0;;0;" gives the key performance_data and the value
            // "rows=2;0;;0;". The test below drops lines with no '=' (-1) or with nothing before
            // it (0).
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals > 0)
                block.insert(line.left(equals), line.mid(equals + 1));
        }
    }
    return services;
}

// One case, used twice: name and settings define the service in the core's configuration, and the
// rest is compared with the status block stored under the same name. Names must therefore be
// unique; they also name the files that writeSettings creates.
struct Service
{
    QString name;
    QString settings; // the settings file its check reads
    int state;
    // Empty when the message's wording comes from the database server; the test then checks its
    // parts.
    QString output;      // plugin_output, exactly
    QString perfdataHas; // the start of performance_data
    // Empty means no demand, as every text contains the empty string.
    QString longHas;     // in long_plugin_output (its line breaks written \n by the core)
};

// Owns the private folder and the core running in it. A test first calls writeSettings for its
// cases, then writeConfiguration, then runChecks, because the core reads its configuration when it
// starts and the checks read the settings files when they are forced.
class NagiosEngine : public ::testing::Test
{
protected:
    // A failure or a skip here keeps the test body from running, but TearDown is still called.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        program = qEnvironmentVariable("QUELVANE_EXECUTABLE");
        ASSERT_FALSE(program.isEmpty()) << "QUELVANE_EXECUTABLE is not set";
        // With folders given, just these are searched and not PATH, which often lacks /usr/sbin
        // for ordinary users.
        nagios = QStandardPaths::findExecutable(QStringLiteral("nagios4"),
                                                {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        if (nagios.isEmpty()) {
            if (quelvane::test::suiteRequiresAllComponents())
                FAIL() << "nagios4 (package nagios4-core) is required";
            GTEST_SKIP() << "nagios4 is not installed";
        }
    }

    // Asks the core to end, then kills it if it has not done so after 15 seconds. It must be gone
    // before the fixture removes the folder it writes to.
    void TearDown() override
    {
        // Covers a test that was skipped or failed before the core started, and a core that exited
        // by itself.
        if (core.state() == QProcess::NotRunning)
            return;
        core.terminate();
        if (!core.waitForFinished(15000)) {
            core.kill();
            core.waitForFinished(5000);
        }
    }

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Writes the statement and the settings that point to it, both named after the case, and
    // returns the settings path, which becomes $ARG1$ of the check command.
    QString writeSettings(const QString& name, const QString& udl, const QByteArray& sql)
    {
        const QString sqlFile = quelvane::test::writeFile(dir, name + QStringLiteral(".sql"), sql);
        return quelvane::test::writeFile(
            dir, name + QStringLiteral(".ini"),
            QStringLiteral("[Params]\nCaption=%1\nUDL=%2\nSqlfile=%3\n").arg(name, udl, sqlFile).toUtf8());
    }

    // The core's configuration, run as the user running the test, everything in the private folder.
    void writeConfiguration(const std::vector<Service>& services)
    {
        // The core puts the text after the '!' of a service's check_command in place of $ARG1$.
        // The timeperiod block is left open here for the days added by the loop that follows.
        QString objects =
            QStringLiteral("define command {\n command_name host_up\n command_line /bin/true\n}\n"
                           "define command {\n command_name quelvane\n command_line %1 --check --format "
                           "nagios --settings $ARG1$\n}\n"
                           "define timeperiod {\n timeperiod_name always\n alias always\n")
                .arg(program);
        for (const char* day : {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"})
            objects += QStringLiteral(" %1 00:00-24:00\n").arg(QLatin1String(day));
        // Starts with the brace that closes the timeperiod, so it has to follow the loop over the
        // days. The contact exists to be referred to by the host and the services; its
        // notifications are turned off, and so are the host's active checks.
        objects += QStringLiteral(
            "}\n"
            "define contact {\n contact_name nobody\n host_notifications_enabled 0\n"
            " service_notifications_enabled 0\n host_notification_period always\n"
            " service_notification_period always\n host_notification_options n\n"
            " service_notification_options n\n host_notification_commands host_up\n"
            " service_notification_commands host_up\n}\n"
            "define host {\n host_name desk\n address 127.0.0.1\n check_command host_up\n"
            " max_check_attempts 1\n check_period always\n contacts nobody\n notification_period always\n"
            " active_checks_enabled 0\n}\n");
        for (const Service& service : services) {
            // Checked only when forced: the interval is a day and the first check is spread far.
            objects +=
                QStringLiteral("define service {\n host_name desk\n service_description %1\n"
                               " check_command quelvane!%2\n max_check_attempts 1\n check_interval 1440\n"
                               " retry_interval 1440\n check_period always\n contacts nobody\n"
                               " notification_period always\n notifications_enabled 0\n}\n")
                    .arg(service.name, service.settings);
        }
        quelvane::test::writeFile(dir, QStringLiteral("objects.cfg"), objects.toUtf8());
        // The main configuration names this folder as check_result_path, so it is made before the
        // core starts. The assertions here return without a value, which is why this method is
        // void; runChecks returns a map and reports with ADD_FAILURE instead.
        ASSERT_EQ(::mkdir(path("spool").toLocal8Bit().constData(), 0700), 0);

        // Naming the account that already runs the test leaves the core no other account to change
        // to. A missing account entry gives null and stops here.
        const passwd* user = ::getpwuid(::getuid());
        const group* grp = ::getgrgid(::getgid());
        ASSERT_TRUE(user && grp);
        // The status file is rewritten every second, so polling sees a result soon after it
        // arrives. The spread is in minutes, 1440 being a day, which keeps unforced checks out of
        // the short test. With state retention off, no earlier results are loaded. The check
        // timeout of 60 seconds is shorter than the 90 that runChecks waits.
        const QString main =
            QStringLiteral(
                "log_file=%1/nagios.log\ncfg_file=%1/objects.cfg\nobject_cache_file=%1/objects.cache\n"
                "precached_object_file=%1/objects.precache\nstatus_file=%1/status.dat\n"
                "status_update_interval=1\nnagios_user=%2\nnagios_group=%3\ncheck_external_commands=1\n"
                "command_file=%1/nagios.cmd\nlock_file=%1/nagios.lock\ntemp_file=%1/nagios.tmp\n"
                "temp_path=%1\ncheck_result_path=%1/spool\nstate_retention_file=%1/retention.dat\n"
                "retain_state_information=0\nuse_retained_program_state=0\nquery_socket=%1/nagios.qh\n"
                "enable_notifications=0\nuse_syslog=0\nlog_rotation_method=n\n"
                "max_service_check_spread=1440\nservice_check_timeout=60\n")
                .arg(dir.path(), QString::fromLocal8Bit(user->pw_name), QString::fromLocal8Bit(grp->gr_name));
        quelvane::test::writeFile(dir, QStringLiteral("nagios.cfg"), main.toUtf8());
    }

    // Starts the core, forces every service's check and waits until the status file holds a result
    // of each.
    QMap<QString, Fields> runChecks(const std::vector<Service>& services)
    {
        // The checks inherit the core's environment. Without these variables the program runs as
        // it would under a service, with no desktop session to connect to.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        core.setProcessEnvironment(env);
        core.setProcessChannelMode(QProcess::MergedChannels);
        // Without the -d option the core stays in the foreground, so this QProcess keeps hold of
        // it and TearDown can end it.
        core.start(nagios, {path("nagios.cfg")});
        if (!core.waitForStarted(10000)) {
            ADD_FAILURE() << "nagios4 did not start: " << core.errorString().toStdString();
            return {};
        }
        // The command file is a FIFO that the core holds open for reading once it is up.
        int fd = -1;
        const QByteArray commandFile = path("nagios.cmd").toLocal8Bit();
        // Ends as well when the core exits, so that a bad configuration is reported without
        // waiting the full 30 seconds.
        const bool open = quelvane::test::waitFor(
            [&] {
                // Opening a FIFO for writing with O_NONBLOCK fails at once while nobody reads it,
                // where a plain open would block the test. Success therefore shows that the core
                // is listening.
                fd = ::open(commandFile.constData(), O_WRONLY | O_NONBLOCK);
                return fd >= 0 || core.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(30));
        // The wait also succeeds when the core has exited, so the descriptor is tested too.
        if (!open || fd < 0) {
            ADD_FAILURE() << "the core's command file did not open:\n" << core.readAll().toStdString();
            return {};
        }
        // Taken once, before any command is sent: it is the time in the commands and the lower
        // bound for last_check below.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        for (const Service& service : services) {
            // The first arg fills both places marked %1. At the time 1700000000 the line for
            // sqlite-none reads "[1700000000]
            // SCHEDULE_FORCED_SVC_CHECK;desk;sqlite-none;1700000000".
            const QByteArray command = QStringLiteral("[%1] SCHEDULE_FORCED_SVC_CHECK;desk;%2;%1\n")
                                           .arg(now)
                                           .arg(service.name)
                                           .toUtf8();
            // One write for each line: a FIFO takes a short line whole or not at all, so a command
            // cannot arrive in pieces. The count is compared because the descriptor does not block
            // and a full FIFO would refuse the line.
            EXPECT_EQ(::write(fd, command.constData(), static_cast<std::size_t>(command.size())),
                      command.size());
        }
        ::close(fd);

        QMap<QString, Fields> statuses;
        const bool checked = quelvane::test::waitFor(
            [&] {
                statuses = serviceStatuses(path("status.dat"));
                return std::all_of(services.begin(), services.end(), [&](const Service& service) {
                    // A service not yet in the file gives empty fields, which fail both conditions
                    // below and keep the wait going.
                    const Fields fields = statuses.value(service.name);
                    return fields.value(QStringLiteral("has_been_checked")) == QLatin1String("1") &&
                           fields.value(QStringLiteral("last_check")).toLongLong() >= now;
                });
            },
            std::chrono::seconds(90));
        // The statuses read so far are still returned, so the test also reports which services
        // differ.
        if (!checked)
            ADD_FAILURE() << "not every check was run within 90 s; the core's log:\n" << logText();
        return statuses;
    }

    std::string logText() const
    {
        // A log that cannot be opened gives a placeholder text, so the failure message can still
        // be built.
        QFile log(path("nagios.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string("(no log)");
    }

    // Declared before core and so destroyed after it: the folder outlives the process object that
    // uses it.
    QTemporaryDir dir;
    QString program;
    QString nagios;
    QProcess core;
};

} // namespace

TEST_F(NagiosEngine, StatesAndPluginOutputOverSqliteAndPostgres)
{
    const QString db = path("transfers.db");
    // The payees hold a bar, which would start the performance data, and a line break, which would
    // end the line, so both must arrive escaped.
    quelvane::test::makeSqliteDatabase(
        db, "create table t(id integer, payee text);"
            "insert into t values (1, 'a|b'), (2, 'line' || char(10) || 'break');");
    const QString sqliteLink = quelvane::test::writeSqliteDataLink(dir, QStringLiteral("db.udl"), db);
    // Two escapings meet in the long output. The program writes the bar of a|b as \x7c, and the
    // core doubles the backslash in its status file, so the file holds a\\x7cb and the C++ literal
    // needs four backslashes. Likewise the break inside the quoted payee is \\n in the file, while
    // a real line break between rows is \n.
    std::vector<Service> services = {
        {QStringLiteral("sqlite-none"),
         writeSettings(QStringLiteral("sqlite-none"), sqliteLink, "select id from t where 0"), 0,
         QStringLiteral("QUELVANE OK - no transfers waiting"), QStringLiteral("rows=0;0;;0; time="),
         QString()},
        {QStringLiteral("sqlite-rows"),
         writeSettings(QStringLiteral("sqlite-rows"), sqliteLink, "select id, payee from t order by id"), 1,
         QStringLiteral("QUELVANE WARNING - 2 transfers waiting"), QStringLiteral("rows=2;0;;0; time="),
         QStringLiteral("id,payee\\n1,a\\\\x7cb\\n2,\"line\\\\nbreak\"")},
        {QStringLiteral("sqlite-failing"),
         writeSettings(QStringLiteral("sqlite-failing"), sqliteLink, "select id from nothere"), 2,
         QStringLiteral("QUELVANE CRITICAL - no such table: nothere"), QStringLiteral("time="), QString()},
    };

    QString why;
    // Without a server the SQLite cases still run, unless the suite must have every component.
    const std::optional<quelvane::test::PostgresServer> server = quelvane::test::postgresServer(&why);
    if (server) {
        const QString pgLink = server->writeDataLink(dir, QStringLiteral("pg.udl"));
        // The same two rows as in SQLite, made without a table, so both databases are held to the
        // same long output. The SQL receives \n inside E'...', which PostgreSQL turns into a line
        // break.
        const QByteArray rows = "select * from (values (1, 'a|b'), (2, E'line\\nbreak')) as t(id, payee)";
        services.push_back({QStringLiteral("pg-none"),
                            writeSettings(QStringLiteral("pg-none"), pgLink, rows + " where id < 0"), 0,
                            QStringLiteral("QUELVANE OK - no transfers waiting"),
                            QStringLiteral("rows=0;0;;0; time="), QString()});
        services.push_back({QStringLiteral("pg-rows"),
                            writeSettings(QStringLiteral("pg-rows"), pgLink, rows + " order by id"), 1,
                            QStringLiteral("QUELVANE WARNING - 2 transfers waiting"),
                            QStringLiteral("rows=2;0;;0; time="),
                            QStringLiteral("id,payee\\n1,a\\\\x7cb\\n2,\"line\\\\nbreak\"")});
        // The empty output selects the check by parts below: PostgreSQL words its own errors, and
        // the wording can vary with the server's language.
        services.push_back(
            {QStringLiteral("pg-failing"),
             writeSettings(QStringLiteral("pg-failing"), pgLink, "select id from no_such_table"), 2,
             QString(), QStringLiteral("time="), QString()});
    } else if (quelvane::test::suiteRequiresAllComponents()) {
        FAIL() << "PostgreSQL is required: " << why.toStdString();
    }

    // Has to come after the last case is added, since it defines one service for each entry, and
    // before the core starts.
    writeConfiguration(services);
    const QMap<QString, Fields> statuses = runChecks(services);
    for (const Service& service : services) {
        SCOPED_TRACE(service.name.toStdString());
        // A service without a result gives empty fields. Its state would then read as 0, but the
        // output checks below fail for it, as each expects some text.
        const Fields fields = statuses.value(service.name);
        const QString output = fields.value(QStringLiteral("plugin_output"));
        EXPECT_EQ(fields.value(QStringLiteral("current_state")).toInt(), service.state)
            << output.toStdString();
        if (service.output.isEmpty())
            EXPECT_TRUE(output.startsWith(QStringLiteral("QUELVANE CRITICAL - ")) &&
                        output.contains(QStringLiteral("no_such_table")))
                << output.toStdString();
        else
            EXPECT_EQ(output, service.output);
        EXPECT_TRUE(fields.value(QStringLiteral("performance_data")).startsWith(service.perfdataHas))
            << fields.value(QStringLiteral("performance_data")).toStdString();
        EXPECT_TRUE(fields.value(QStringLiteral("long_plugin_output")).contains(service.longHas))
            << fields.value(QStringLiteral("long_plugin_output")).toStdString();
        // A monitoring core stores and displays both texts, so the server's password must appear
        // in neither. With a server present this covers the SQLite services as well.
        if (server) {
            for (const QString& field : {output, fields.value(QStringLiteral("long_plugin_output"))})
                EXPECT_FALSE(field.contains(server->password)) << field.toStdString();
        }
    }
}
