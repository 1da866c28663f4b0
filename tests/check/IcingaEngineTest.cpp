// The check as Icinga 2 runs it: a private daemon with every path in the test's folder, a
// CheckCommand whose arguments are the check's options, and the states, outputs and performance
// data read back from its perfdata writer's files, one record a line.
#include "CheckProgram.h"
#include "support/TestSupport.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <QDir>
#include <QFile>
#include <QMap>

using quelvane::test::builtProgram;

namespace {

// One case: name and vars go into an Icinga Service object, and the other fields are compared with
// the perfdata record whose SERVICEDESC equals the name. The name is the sole link between a case
// and its result, so it must be unique in the list, and a quote or a tab in it would break the
// configuration or the record.
struct Service
{
    QString name;
    QString vars; // the service's custom variables, as Icinga's configuration writes them
    // The plugin state number: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.
    int state;
    QString outputStarts;
    // Ends at "time=" because the measured time that follows differs from run to run.
    QString perfdataStarts;
};

using Record = QMap<QString, QString>;

// The perfdata writer's records, from its rotated files and the one being written: a record is a
// line of KEY::VALUE fields joined by tabs. A line that does not start a record is kept under "".
QList<Record> perfdataRecords(const QString& folder)
{
    // Stays empty while the writer has produced nothing, which the polling test reads as "not
    // checked yet".
    QList<Record> records;
    // The pattern matches service-perfdata.tmp, which is being written, as well as the rotated
    // files, so a result is visible before its file is rotated.
    for (const QString& name : QDir(folder).entryList({QStringLiteral("service-perfdata*")}, QDir::Files)) {
        QFile file(QDir(folder).filePath(name));
        // Rotation can rename a file between the listing and this open. Skipping it loses nothing
        // lasting, since the test reads the folder again on its next poll.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            // A file that ends in a line break yields an empty last piece, which must not count as
            // a broken record.
            if (raw.isEmpty())
                continue;
            const QString line = QString::fromUtf8(raw);
            Record record;
            if (!line.startsWith(QLatin1String("SERVICEDESC::"))) {
                // The empty key marks the line for the test's later check. Such a record has no
                // SERVICEDESC, so it matches no service in the meantime.
                record.insert(QString(), line);
            } else {
                // The value is everything after the first separator, so later ones survive:
                // "SERVICEOUTPUT::a::b" gives the key SERVICEOUTPUT and the value "a::b".
                for (const QString& field : line.split(QLatin1Char('\t')))
                    record.insert(field.section(QLatin1String("::"), 0, 0),
                                  field.section(QLatin1String("::"), 1));
            }
            records.append(record);
        }
    }
    return records;
}

} // namespace

TEST(IcingaEngine, StatesOutputAndPerfdataOfACheckCommand)
{
    // The macro returns from the function it stands in when the engine is absent, so it belongs
    // directly in the test body and not in a helper or lambda.
    QUELVANE_REQUIRE_ENGINE(icinga, "icinga2", "icinga2");
    ASSERT_FALSE(builtProgram().isEmpty()) << "QUELVANE_EXECUTABLE is not set";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* folder : {"data", "log", "cache", "spool", "run"})
        ASSERT_TRUE(QDir(dir.path()).mkdir(QLatin1String(folder)));
    const QString db = dir.filePath(QStringLiteral("transfers.db"));
    // Three rows give the count that the cases expect. The payees hold the two characters that
    // plugin output cannot carry raw: '|' starts the performance data and a line break ends the
    // status line.
    quelvane::test::makeSqliteDatabase(db,
                                       "create table t(id integer, payee text);"
                                       "insert into t values (1, 'a|b'), (2, 'line' || char(10) || 'break'),"
                                       "(3, 'x');");
    const QString udl = quelvane::test::writeSqliteDataLink(dir, QStringLiteral("db.udl"), db);
    // Writes name.sql and name.ini and returns the path of the .ini. Both paths are filled in by
    // one arg call, so a '%' followed by a digit inside the first cannot be taken for a
    // placeholder.
    const auto settings = [&](const char* name, const char* sql) {
        const QString sqlFile =
            quelvane::test::writeFile(dir, QLatin1String(name) + QStringLiteral(".sql"), sql);
        return quelvane::test::writeFile(
            dir, QLatin1String(name) + QStringLiteral(".ini"),
            QStringLiteral("[Params]\nCaption=Desk\nUDL=%1\nSqlfile=%2\n").arg(udl, sqlFile).toUtf8());
    };
    const QString waiting = settings("waiting", "select id, payee from t order by id");
    // The condition 0 is false for every row, so the query succeeds with an empty result.
    const QString none = settings("none", "select id from t where 0");
    const QString count = settings("count", "select count(*) from t");
    const QString text = settings("text", "select payee from t order by id");
    // This file is not created: the case needs a settings path that cannot be read.
    const QString gone = dir.filePath(QStringLiteral("gone.ini"));
    // The second argument is empty or whole configuration lines, each ending in a line break,
    // because the closing brace of the Service object follows it directly.
    const auto vars = [](const QString& file, const char* more) {
        return QStringLiteral("vars.quelvane_settings = \"%1\"\n%2").arg(file, QLatin1String(more));
    };
    // Performance data reads value;warning;critical;minimum;maximum. Three rows exceed the warning
    // limit 0, which gives state 1 in "verbose"; in "waiting" the range @3: alerts from 3 upwards,
    // so the same three rows give state 2. In "value" the single row holds 3, above the limit 2.
    // In "unjudged" the first payee, a|b, is no number, so the state is 3 and the bar appears as
    // \x7c.
    const std::vector<Service> services = {
        {QStringLiteral("waiting"), vars(waiting, "vars.quelvane_critical = \"@3:\"\n"), 2,
         QStringLiteral("QUELVANE CRITICAL - 3 transfers waiting"), QStringLiteral("rows=3;0;@3:;0; time=")},
        {QStringLiteral("none"), vars(none, ""), 0, QStringLiteral("QUELVANE OK - no transfers waiting"),
         QStringLiteral("rows=0;0;;0; time=")},
        // -vv adds detail, never another state.
        {QStringLiteral("verbose"), vars(waiting, "vars.quelvane_debug = true\n"), 1,
         QStringLiteral("QUELVANE WARNING - 3 transfers waiting (settings %1)").arg(waiting),
         QStringLiteral("rows=3;0;;0; time=")},
        {QStringLiteral("value"), vars(count, "vars.quelvane_value_warning = \"2\"\n"), 1,
         QStringLiteral("QUELVANE WARNING - value 3"), QStringLiteral("rows=1;;;0; value=3;2;;; time=")},
        {QStringLiteral("unjudged"), vars(text, "vars.quelvane_value_critical = \"5\"\n"), 3,
         QStringLiteral("QUELVANE UNKNOWN - the value 'a\\x7cb' is not a number"), QStringLiteral("time=")},
        // Nothing on standard error: the first line is the plugin's status line.
        {QStringLiteral("gone"), vars(gone, ""), 2,
         QStringLiteral("QUELVANE CRITICAL - cannot read the settings file '%1'").arg(gone),
         QStringLiteral("time=")},
    };

    // Icinga leaves out an argument whose macro has no value, so each service passes just the
    // options its vars set. SERVICEDESC has to stay first in the format template, and the keys and
    // file names must match what perfdataRecords looks for.
    QString objects =
        QStringLiteral(
            "object CheckerComponent \"checker\" { }\n"
            "object CheckCommand \"up\" { command = [ \"/bin/true\" ] }\n"
            "object Host \"desk\" { check_command = \"up\"\n enable_active_checks = false }\n"
            "object CheckCommand \"quelvane\" {\n"
            " command = [ \"%1\", \"--check\", \"--format\", \"nagios\" ]\n"
            " arguments = {\n"
            "  \"--settings\" = \"$quelvane_settings$\"\n"
            "  \"-w\" = \"$quelvane_warning$\"\n"
            "  \"-c\" = \"$quelvane_critical$\"\n"
            "  \"--value-warning\" = \"$quelvane_value_warning$\"\n"
            "  \"--value-critical\" = \"$quelvane_value_critical$\"\n"
            "  \"-t\" = \"$quelvane_timeout$\"\n"
            "  \"--max-lines\" = \"$quelvane_max_lines$\"\n"
            "  \"-vv\" = { set_if = \"$quelvane_debug$\" }\n"
            " }\n"
            // One line of output: the perfdata writer keeps a record a line.
            " vars.quelvane_max_lines = 0\n"
            " vars.quelvane_timeout = 30\n"
            "}\n"
            "object PerfdataWriter \"perfdata\" {\n"
            " service_perfdata_path = \"%2/spool/service-perfdata\"\n"
            " service_temp_path = \"%2/spool/service-perfdata.tmp\"\n"
            " host_perfdata_path = \"%2/spool/host-perfdata\"\n"
            " host_temp_path = \"%2/spool/host-perfdata.tmp\"\n"
            " service_format_template = \"SERVICEDESC::$service.name$\\tSERVICESTATE::$service.state_id$"
            "\\tSERVICEPERFDATA::$service.perfdata$\\tSERVICEOUTPUT::$service.output$\"\n"
            " rotation_interval = 1s\n"
            "}\n")
            .arg(builtProgram(), dir.path());
    // The two-second interval brings a first result well within the wait, and one attempt makes a
    // problem state final at once. A service may be checked more than once before the daemon
    // stops.
    for (const Service& service : services)
        objects +=
            QStringLiteral("object Service \"%1\" {\n host_name = \"desk\"\n check_command = \"quelvane\"\n"
                           " check_interval = 2s\n retry_interval = 2s\n max_check_attempts = 1\n%2}\n")
                .arg(service.name, service.vars);
    const QString config = quelvane::test::writeFile(dir, QStringLiteral("icinga2.conf"), objects.toUtf8());

    // The daemon is told to run as the account that already runs the test, so it has no other
    // account to change to. An id without an account entry gives null, which the assertion stops
    // before the names are read.
    const passwd* user = ::getpwuid(::getuid());
    const group* grp = ::getgrgid(::getgid());
    ASSERT_TRUE(user && grp);
    const QString d = dir.path();
    // Declared after dir and therefore destroyed before it: the daemon's processes are ended
    // before their folder is removed.
    quelvane::test::EngineProcess daemon;
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    daemon.start(icinga,
                 {QStringLiteral("daemon"), QStringLiteral("-c"), config, QStringLiteral("-DConfigDir=") + d,
                  QStringLiteral("-DDataDir=%1/data").arg(d), QStringLiteral("-DLogDir=%1/log").arg(d),
                  QStringLiteral("-DCacheDir=%1/cache").arg(d), QStringLiteral("-DSpoolDir=%1/spool").arg(d),
                  QStringLiteral("-DInitRunDir=%1/run").arg(d),
                  QStringLiteral("-DPidPath=%1/run/icinga2.pid").arg(d),
                  QStringLiteral("-DVarsPath=%1/cache/icinga2.vars").arg(d),
                  QStringLiteral("-DObjectsPath=%1/cache/icinga2.debug").arg(d),
                  QStringLiteral("-DStatePath=%1/data/icinga2.state").arg(d),
                  QStringLiteral("-DModAttrPath=%1/data/modified-attributes.conf").arg(d),
                  QStringLiteral("-DRunAsUser=") + QString::fromLocal8Bit(user->pw_name),
                  QStringLiteral("-DRunAsGroup=") + QString::fromLocal8Bit(grp->gr_name)});
    // This proves just that the executable was launched. A rejected configuration shows up later,
    // as a daemon that is no longer running.
    ASSERT_TRUE(daemon.waitForStarted(10000)) << daemon.errorString().toStdString();

    QList<Record> records;
    // The wait also ends when the daemon exits, so that a configuration error is reported at once
    // and not after 90 seconds.
    const bool checked = quelvane::test::waitFor(
        [&] {
            // Read afresh on each poll; the last reading is the one judged below.
            records = perfdataRecords(dir.filePath(QStringLiteral("spool")));
            return daemon.state() == QProcess::NotRunning ||
                   std::all_of(services.begin(), services.end(), [&](const Service& service) {
                       return std::any_of(records.begin(), records.end(), [&](const Record& record) {
                           return record.value(QStringLiteral("SERVICEDESC")) == service.name;
                       });
                   });
        },
        std::chrono::seconds(90));
    // Both conditions are needed: a timeout leaves checked false, while a daemon that exited makes
    // it true with results possibly missing.
    ASSERT_TRUE(checked && daemon.state() == QProcess::Running)
        << "not every service was checked within 90 s:\n"
        << daemon.readAll().toStdString();

    for (const Record& record : records)
        EXPECT_FALSE(record.contains(QString()))
            << "a record broken over lines: " << record.value(QString()).toStdString();
    for (const Service& service : services) {
        SCOPED_TRACE(service.name.toStdString());
        // Takes the first record found for the service; repeated checks of it are not compared.
        const auto found = std::find_if(records.begin(), records.end(), [&](const Record& record) {
            return record.value(QStringLiteral("SERVICEDESC")) == service.name;
        });
        // Stops before the iterator is dereferenced below.
        ASSERT_NE(found, records.end());
        EXPECT_EQ(found->value(QStringLiteral("SERVICESTATE")).toInt(), service.state)
            << found->value(QStringLiteral("SERVICEOUTPUT")).toStdString();
        EXPECT_TRUE(found->value(QStringLiteral("SERVICEOUTPUT")).startsWith(service.outputStarts))
            << found->value(QStringLiteral("SERVICEOUTPUT")).toStdString();
        EXPECT_TRUE(found->value(QStringLiteral("SERVICEPERFDATA")).startsWith(service.perfdataStarts))
            << found->value(QStringLiteral("SERVICEPERFDATA")).toStdString();
    }
}
