#pragma once

// The built program run as cron or a monitoring engine runs it, and the tools that read its output.
#include "support/TestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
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
// outputFile when one is named.
inline ProgramRun runProgram(const QString& program, const QStringList& arguments, const QString& workingDir,
                      const QString& outputFile = QString(), const QStringList& settings = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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

// A tool the test command installs (jq, promtool): its path, or empty with the test skipped, or
// failed when the suite must have every component.
#define QUELVANE_REQUIRE_TOOL(variable, name)                                                                \
    const QString variable = QStandardPaths::findExecutable(QStringLiteral(name));                           \
    if (variable.isEmpty()) {                                                                                \
        if (quelvane::test::suiteRequiresAllComponents())                                                    \
            FAIL() << name << " is required";                                                                \
        GTEST_SKIP() << name << " is not installed";                                                         \
    }

struct ToolRun
{
    int exitCode = -1;
    QString output; // standard output and error together
};

inline ToolRun runTool(const QString& tool, const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    process.write(input);
    process.closeWriteChannel();
    ToolRun run;
    if (!process.waitForFinished(30000)) {
        ADD_FAILURE() << tool.toStdString() << " did not finish";
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAll());
    return run;
}

// Whether jq reads the text as JSON and finds the condition true.
inline void expectJq(const QString& jq, const QString& json, const char* condition)
{
    const ToolRun run = runTool(jq, {QStringLiteral("-e"), QString::fromUtf8(condition)}, json.toUtf8());
    EXPECT_EQ(run.exitCode, 0) << condition << "\n"
                               << run.output.toStdString() << "\non: " << json.toStdString();
}

} // namespace quelvane::test
