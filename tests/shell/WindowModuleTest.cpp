/*
 * Runs the built program as a child process from a temporary folder, with a chosen file in place
 * of its window module, and judges it by exit kind, status and error output. Each test first
 * writes the module with placeModule, then calls startMonitor, which hands the child a cleaned
 * environment. No usable display is ever offered, so a module that loads properly shows itself by
 * the run getting as far as the display error. Both kinds of failure end with status 2, which is
 * why the message has to tell them apart.
 */
#include "support/TestSupport.h"
#include "WindowBuildId.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

struct MonitorRun
{
    // The defaults are those of a failed run: one that is given up keeps CrashExit and -1, so it
    // cannot pass for the expected normal exit with status 2.
    QProcess::ExitStatus exit = QProcess::CrashExit;
    int status = -1;
    QString error;
};

// The program copied with its modules folder into `folder`, started as the monitor.
MonitorRun startMonitor(const QString& folder, const QMap<QString, QString>& display = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The display variables of the session running the tests are dropped first and the case's own
    // added after; the other way round, the case's values would be removed too.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    for (auto it = display.cbegin(); it != display.cend(); ++it)
        env.insert(it.key(), it.value());
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.start(folder + QStringLiteral("/quelvane"), {});
    MonitorRun run;
    // A program that cannot be started also ends up here, since waitForFinished then returns false
    // as well. After the kill, the second wait lets the child end before the QProcess object is
    // destroyed.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        run.error = QStringLiteral("did not finish");
        return run;
    }
    run.exit = process.exitStatus();
    run.status = process.exitCode();
    run.error = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

class WindowModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("modules"))));
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(QUELVANE_EXECUTABLE), dir.filePath(QStringLiteral("quelvane"))));
        // The copy keeps the file name of the built module, so the cases differ in content and
        // permissions but not in name.
        module =
            dir.filePath(QStringLiteral("modules/") + QFileInfo(QStringLiteral(QUELVANE_WINDOW)).fileName());
        mark = dir.filePath(QStringLiteral("mark"));
        // Set in the test's own environment, which startMonitor copies for the child, so this has
        // to happen before the program is started.
        qputenv("QUELVANE_FOREIGN_MARK", QFile::encodeName(mark));
    }

    void placeModule(const QByteArray& bytes, mode_t mode = 0755)
    {
        // Removing the old file first means that each case starts with a new one, free of the
        // previous case's content and mode.
        QFile::remove(module);
        QFile out(module);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
        out.close();
        // The mode is set explicitly because the one given at creation is narrowed by the umask,
        // which could take away the very write bits that the 0777 case needs.
        ASSERT_EQ(::chmod(QFile::encodeName(module).constData(), mode), 0);
    }

    static QByteArray readAll(const QString& path)
    {
        QFile in(path);
        // A fatal assertion needs a function returning void, so a failed open is recorded here and
        // the caller goes on with empty bytes.
        EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString();
        return in.readAll();
    }

    QTemporaryDir dir;
    QString module;
    QString mark;
};

const char* const NoDisplay = "quelvane: no graphical display";
const char* const Refused = "quelvane: cannot load the monitor's window: The window module";

} // namespace

// Only the module of the program's own build, whole and nobody else's, is loaded; any other ends
// the program with status 2 and a message saying why, never by a signal, and is never run.
TEST_F(WindowModule, OnlyTheModuleOfThisBuildIsLoaded)
{
    const QByteArray genuine = readAll(QStringLiteral(QUELVANE_WINDOW));
    // The same module with one byte of its build id changed: as another build of it.
    QByteArray otherBuild = genuine;
    const QByteArray id = QByteArray::fromHex(QUELVANE_WINDOW_BUILD_ID);
    // The id is searched for as raw bytes, not as hex text. The assertion below stops the test if
    // the module does not contain it, before the index is used.
    const qsizetype at = otherBuild.indexOf(id);
    ASSERT_GE(at, 0);
    // XOR with a nonzero value changes the byte whatever it was, and the file keeps its length, so
    // this case differs from the genuine one in the id alone.
    otherBuild[at] = static_cast<char>(otherBuild[at] ^ 0x5a);

    struct Case
    {
        const char* name;
        QByteArray bytes;
        mode_t moduleMode;
        mode_t folderMode;
        const char* message;
    };
    // The cut case needs a module larger than 204800 bytes; left() would return a smaller one
    // whole. The two loose cases use genuine bytes, so only the permissions can be the cause of
    // refusal.
    const Case cases[] = {
        {"genuine", genuine, 0755, 0755, NoDisplay},
        {"cut", genuine.left(200 * 1024), 0755, 0755, "is cut short"},
        {"other-build", otherBuild, 0755, 0755, "is not the one of this build"},
        {"no-entry", readAll(QStringLiteral(QUELVANE_FOREIGN_LIBRARY)), 0755, 0755,
         "is not the one of this build"},
        {"not-elf", QByteArray(4096, 'x'), 0755, 0755, "is not a shared module for this machine"},
        {"loose-file", genuine, 0777, 0755, "can be written by every user"},
        {"loose-folder", genuine, 0755, 0777, "which can be written by every user"},
    };
    for (const Case& c : cases) {
        placeModule(c.bytes, c.moduleMode);
        // Set for every case, so that one row's folder mode does not carry over to the next.
        ASSERT_EQ(
            ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("modules"))).constData(), c.folderMode), 0);
        const MonitorRun run = startMonitor(dir.path());
        EXPECT_EQ(run.exit, QProcess::NormalExit) << c.name << ": " << run.error.toStdString();
        EXPECT_EQ(run.status, 2) << c.name << ": " << run.error.toStdString();
        // This compares pointers, not text: it works because the genuine row stores the NoDisplay
        // constant itself. That row is the one whose module is accepted, so it must not be asked
        // for the refusal text.
        if (c.message != NoDisplay) {
            EXPECT_TRUE(run.error.contains(QLatin1String(Refused)))
                << c.name << ": " << run.error.toStdString();
        }
        EXPECT_TRUE(run.error.contains(QLatin1String(c.message)))
            << c.name << ": " << run.error.toStdString();
        EXPECT_FALSE(QFile::exists(mark)) << c.name << ": a foreign module was loaded";
    }
}

// No display to open is the same clear failure whether DISPLAY is unset or names no server.
TEST_F(WindowModule, NoDisplayIsAClearFailure)
{
    placeModule(readAll(QStringLiteral(QUELVANE_WINDOW)));
    const QMap<QString, QString> cases[] = {
        {},
        {{QStringLiteral("DISPLAY"), QStringLiteral(":199")}},
        {{QStringLiteral("DISPLAY"), QStringLiteral(":199")},
         {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")}},
    };
    for (const auto& display : cases) {
        const MonitorRun run = startMonitor(dir.path(), display);
        // Joins the values in key order, giving ":199 xcb" for the last case and an empty label
        // for the first.
        const std::string label = QStringList(display.values()).join(' ').toStdString();
        EXPECT_EQ(run.exit, QProcess::NormalExit) << label << ": " << run.error.toStdString();
        EXPECT_EQ(run.status, 2) << label << ": " << run.error.toStdString();
        EXPECT_TRUE(run.error.contains(QLatin1String(NoDisplay))) << label << ": " << run.error.toStdString();
    }
}
