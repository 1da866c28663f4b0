#include "data/Database.h"
#include "data/DataLink.h"
#include "data/DriverThread.h"
#include "platform/Error.h"
#include "support/LocalUsers.h"
#include "support/OdbcDrivers.h"
#include "support/ProgramRun.h"
#include "support/TestSupport.h"

#include <csignal>
#include <grp.h>
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quelvane;

namespace {

bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A folder of the test's holding the real SQLite3 ODBC driver (lib/), a foreign library that
// marks its loading (foreign/), and a database with one row.
class DriverFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QString why;
        const auto installed = test::sqliteOdbcDriver(&why);
        if (!installed) {
            if (test::suiteRequiresAllComponents())
                FAIL() << why.toStdString();
            GTEST_SKIP() << why.toStdString();
        }
        driver = copyInto(QStringLiteral("lib"), *installed);
        foreign = copyInto(QStringLiteral("foreign"), QStringLiteral(QUELVANE_FOREIGN_LIBRARY));
        mark = dir.filePath(QStringLiteral("mark"));
        qputenv("QUELVANE_FOREIGN_MARK", QFile::encodeName(mark));
        database = dir.filePath(QStringLiteral("t.db"));
        test::makeSqliteDatabase(database, "create table t(n integer); insert into t values (7);");
    }

    QString copyInto(const QString& folder, const QString& file)
    {
        EXPECT_TRUE(QDir().mkpath(dir.filePath(folder)));
        const QString copy = dir.filePath(folder + QLatin1Char('/') + QFileInfo(file).fileName());
        EXPECT_TRUE(QFile::copy(file, copy)) << file.toStdString();
        EXPECT_TRUE(setMode(copy, 0755));
        return copy;
    }

    bool foreignLoaded() const { return QFile::exists(mark); }

    QTemporaryDir dir;
    QString driver;
    QString foreign;
    QString mark;
    QString database;
};

// The check run by the built program with these ODBC variables (ODBCINI, ODBCSYSINI);
// exit status and standard error.
std::pair<int, QString> runCheck(const QTemporaryDir& dir, const QString& initString,
                                 const QMap<QString, QString>& variables)
{
    const QString link = test::writeFile(dir, QStringLiteral("x.udl"), "[oledb]\r\n" + initString.toUtf8());
    const QString sql = test::writeFile(dir, QStringLiteral("x.sql"), "select n from t");
    const QString settings =
        test::writeFile(dir, QStringLiteral("x.ini"),
                        QStringLiteral("[Params]\nTimer=1000\nUDL=%1\nSqlfile=%2\n").arg(link, sql).toUtf8());
    QStringList settingsOfTheRun;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        settingsOfTheRun << it.key() + QLatin1Char('=') + it.value();
    const test::ProgramRun run = test::runProgram(
        QStringLiteral(QUELVANE_EXECUTABLE),
        {QStringLiteral("--check"), QStringLiteral("--settings"), settings}, QString(), QString(),
        settingsOfTheRun, {QStringLiteral("ODBCINI"), QStringLiteral("ODBCSYSINI")});
    return {run.exitCode, run.err};
}

} // namespace

// A DSN file names the library to load: it is held to the trusted-file rule, and so is the library
// it leads to, directly or through odbcinst.ini. A data link's Data Source alone reaches it.
TEST_F(DriverFiles, DsnFilesAndTheLibrariesTheyNameAreChecked)
{
    struct Case
    {
        const char* name;
        mode_t dsnFolderMode;
        mode_t dsnFileMode;    // 0: no such file
        const char* driverKey; // the DSN's Driver: "lib", "foreign", "loose" (foreign in a 777
                               // folder), or a name registered in odbcinst.ini as "Evil"
        mode_t driversFileMode;
        const char* refusal; // empty: the check runs
    };
    const Case cases[] = {
        {"genuine", 0755, 0644, "lib", 0644, ""},
        {"dsn-file-666", 0755, 0666, "foreign", 0644, "The DSN file"},
        {"missing-dsn-file-in-sticky-folder", 01777, 0, "foreign", 0644, "The DSN file"},
        {"dsn-folder-777", 0777, 0644, "foreign", 0644, "The DSN file"},
        {"driver-in-loose-folder", 0755, 0644, "loose", 0644, "The ODBC driver"},
        {"registered-driver-in-loose-folder", 0755, 0644, "Evil", 0644, "The ODBC driver"},
        {"loose-driver-list", 0755, 0644, "Evil", 0666, "The ODBC driver list"},
    };
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("loose"))));
    const QString looseForeign = dir.filePath(QStringLiteral("loose/foreign.so"));
    ASSERT_TRUE(QFile::copy(foreign, looseForeign));
    ASSERT_TRUE(setMode(dir.filePath(QStringLiteral("loose")), 0777));

    for (const Case& c : cases) {
        const QString home = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/sys")));
        const QString key = QString::fromLatin1(c.driverKey);
        const QString library = key == "lib"       ? driver
                                : key == "foreign" ? foreign
                                : key == "loose"   ? looseForeign
                                                   : key;
        const QString dsnFile = home + QStringLiteral("/odbc.ini");
        QFile out(dsnFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QStringLiteral("[evildsn]\nDriver=%1\nDatabase=%2\n").arg(library, database).toUtf8());
        out.close();
        QFile drivers(home + QStringLiteral("/sys/odbcinst.ini"));
        ASSERT_TRUE(drivers.open(QIODevice::WriteOnly));
        drivers.write(QStringLiteral("[Evil]\nDriver=%1\n").arg(looseForeign).toUtf8());
        drivers.close();
        if (c.dsnFileMode == 0)
            ASSERT_TRUE(QFile::remove(dsnFile));
        else
            ASSERT_TRUE(setMode(dsnFile, c.dsnFileMode));
        ASSERT_TRUE(setMode(drivers.fileName(), c.driversFileMode));
        ASSERT_TRUE(setMode(home, c.dsnFolderMode));

        QMap<QString, QString> variables{{QStringLiteral("ODBCSYSINI"), home + QStringLiteral("/sys")},
                                         {QStringLiteral("QUELVANE_FOREIGN_MARK"), mark}};
        variables.insert(QStringLiteral("ODBCINI"), dsnFile);
        const auto [status, error] =
            runCheck(dir, QStringLiteral("Provider=MSDASQL;Data Source=evildsn"), variables);
        if (*c.refusal == '\0') {
            EXPECT_EQ(status, 1) << c.name << ": " << error.toStdString();
        } else {
            EXPECT_EQ(status, 2) << c.name;
            EXPECT_TRUE(error.contains(QLatin1String(c.refusal)) &&
                        error.contains(QLatin1String("others could change it")))
                << c.name << ": " << error.toStdString();
        }
        EXPECT_FALSE(foreignLoaded()) << c.name << " loaded the foreign library";
        QFile::remove(mark);
    }
}

// A driver named by path is loaded from the file that was checked: renaming another library into
// its place after the check changes nothing.
TEST_F(DriverFiles, DriverNamedByPathIsLoadedFromTheCheckedFile)
{
    const ConnectionPlan plan =
        planConnection(QStringLiteral("Provider=MSDASQL;Extended Properties=\"DRIVER=%1;Database=%2\"")
                           .arg(driver, database),
                       {});
    ASSERT_NE(plan.driverLibrary, nullptr);
    ASSERT_FALSE(plan.odbcConnectionString.contains(driver)) << plan.odbcConnectionString.toStdString();
    const QString genuine = dir.filePath(QStringLiteral("genuine"));
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("lib")), genuine));
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("foreign")), dir.filePath(QStringLiteral("lib"))));
    ASSERT_TRUE(QFile::rename(dir.filePath(QStringLiteral("lib/") + QFileInfo(foreign).fileName()), driver));

    const auto connection = openConnection(plan, test::dottedFormats(), std::make_shared<DriverLane>());
    const RecordSet rows = connection->execute(QStringLiteral("select n from t"), std::chrono::seconds(10));
    ASSERT_EQ(rows.recordCount(), 1);
    EXPECT_EQ(rows.text(0, 0), QStringLiteral("7"));
    EXPECT_FALSE(foreignLoaded());
}

// The loader knows a library by the name it was loaded under: a descriptor's name handed over once
// never comes to stand for another file, and the same file keeps its name.
TEST_F(DriverFiles, DescriptorNamesAreNeverReusedForAnotherLibrary)
{
    const auto descriptorFor = [&](const QString& library) {
        const ConnectionPlan plan =
            planConnection(QStringLiteral("Provider=MSDASQL;Extended Properties=\"DRIVER=%1;Database=%2\"")
                               .arg(library, database),
                           {});
        return parseOdbcConnectionString(plan.odbcConnectionString).front().second;
    };
    const QString first = descriptorFor(driver);
    const QString second = descriptorFor(foreign);
    EXPECT_TRUE(first.startsWith(QLatin1String("/proc/self/fd/"))) << first.toStdString();
    EXPECT_NE(first, second);
    EXPECT_EQ(descriptorFor(driver), first);
    EXPECT_EQ(QFileInfo(first).canonicalFilePath(), QFileInfo(driver).canonicalFilePath());
    EXPECT_FALSE(foreignLoaded());
}

// Another user swaps the folder holding the driver, in a shared folder without the sticky bit, while
// root checks and connects again and again: the foreign library is never loaded.
TEST_F(DriverFiles, SwappedDriverFolderNeverLoadsTheForeignLibrary)
{
    const test::LocalUsers users(QStringLiteral("swap"));
    if (!users.error().isEmpty()) {
        if (::geteuid() != 0)
            GTEST_SKIP() << users.error().toStdString();
        FAIL() << users.error().toStdString();
    }
    const auto& other = users.other();
    // /tmp/<shared 777>/lib (root's, 755) holding the driver; the other user's own folder beside it
    // holding the foreign library under the driver's name.
    QByteArray sharedName = QDir::tempPath().toLocal8Bit() + "/quelvane-swap-XXXXXX";
    ASSERT_NE(::mkdtemp(sharedName.data()), nullptr);
    const QString shared = QString::fromLocal8Bit(sharedName);
    ASSERT_TRUE(setMode(shared, 0777));
    const QString lib = shared + QStringLiteral("/lib");
    ASSERT_TRUE(QDir().mkpath(lib));
    const QString named = lib + QLatin1Char('/') + QFileInfo(driver).fileName();
    ASSERT_TRUE(QFile::copy(driver, named));
    const QString theirs = shared + QStringLiteral("/theirs");
    ASSERT_TRUE(QDir().mkpath(theirs));
    ASSERT_TRUE(QFile::copy(foreign, theirs + QLatin1Char('/') + QFileInfo(driver).fileName()));
    for (const QString& path : {theirs, theirs + QLatin1Char('/') + QFileInfo(driver).fileName()})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), other.uid, other.gid), 0);

    // The other user renames the two folders round and round until stopped.
    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(other.gid) != 0 || ::setuid(other.uid) != 0)
            ::_exit(3);
        const QByteArray a = QFile::encodeName(lib), b = QFile::encodeName(theirs),
                         t = QFile::encodeName(shared + QStringLiteral("/parked"));
        for (;;) {
            ::rename(a.constData(), t.constData());
            ::rename(b.constData(), a.constData());
            ::rename(a.constData(), b.constData());
            ::rename(t.constData(), a.constData());
        }
    }
    const QString init =
        QStringLiteral("Provider=MSDASQL;Extended Properties=\"DRIVER=%1;Database=%2\"").arg(named, database);
    int refused = 0;
    constexpr int Attempts = 300;
    for (int attempt = 0; attempt < Attempts && !foreignLoaded(); ++attempt) {
        try {
            const ConnectionPlan plan = planConnection(init, {});
            openConnection(plan, test::dottedFormats(), std::make_shared<DriverLane>());
        } catch (const Error& error) {
            ++refused;
            // Refused as loose, or found missing in the middle of a swap.
            if (!error.message().contains(QLatin1String("others could change it")) &&
                !error.message().startsWith(QLatin1String("Cannot open the ODBC driver")))
                ADD_FAILURE() << error.message().toStdString();
        }
    }
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    QDir(shared).removeRecursively();
    EXPECT_FALSE(foreignLoaded());
    EXPECT_EQ(refused, Attempts) << "a check passed a driver in a folder every user can write";
}
