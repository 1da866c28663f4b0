#pragma once

// The built program run as cron or a monitoring engine runs it.
#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace quelvane::test {

struct ProgramRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

inline QString builtProgram()
{
    return qEnvironmentVariable("QUELVANE_EXECUTABLE");
}

// The program as a cron job starts it: no display of any kind. Its standard output goes to
// outputFile when one is named; `unset` names variables taken away before `settings` (NAME=VALUE)
// are put in.
inline ProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& workingDir,
                             const QString& outputFile = QString(), const QStringList& settings = {},
                             const QStringList& unset = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : unset)
        env.remove(name);
    for (const QString& setting : settings)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(workingDir);
    if (!outputFile.isEmpty())
        process.setStandardOutputFile(outputFile);
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForFinished(30000)) {
        ADD_FAILURE() << "quelvane did not finish: " << process.errorString().toStdString();
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace quelvane::test
