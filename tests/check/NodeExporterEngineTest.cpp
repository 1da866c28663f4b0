// The check as node_exporter's textfile collector reads it: a private exporter on 127.0.0.1 over a
// folder of .prom files that the checks write as a crontab line would, scraped with curl.
#include "CheckProgram.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

using quelvane::test::builtProgram;
using quelvane::test::freePort;
using quelvane::test::runProgram;
using quelvane::test::runTool;

namespace {

class NodeExporterEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_FALSE(builtProgram().isEmpty()) << "QUELVANE_EXECUTABLE is not set";
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("textfile")));
    }

    // Writes the check's metrics into the collector's folder the way the README's crontab line
    // does: into a temporary file, moved into place when the check says the metrics were written.
    int writeMetrics(const QString& name, const QStringList& options)
    {
        const QString target = dir.filePath(QStringLiteral("textfile/") + name + QStringLiteral(".prom"));
        const QStringList shell{
            QStringLiteral("-c"),
            QStringLiteral(R"("$0" --check --format openmetrics "$@" >"$T.tmp" && mv "$T.tmp" "$T")"),
            builtProgram()};
        const quelvane::test::ProgramRun run =
            runProgram(QStringLiteral("/bin/sh"), shell + options, QStringLiteral("/"), QString(),
                       {QStringLiteral("T=") + target});
        EXPECT_EQ(run.err, QString()) << name.toStdString();
        return run.exitCode;
    }

    QTemporaryDir dir;
};

} // namespace

// Two checks of one caption (the default "...") stay two series, told apart by their settings
// files; a check whose settings cannot be read still gives its series with the engine's labels, and
// its file is kept current.
TEST_F(NodeExporterEngine, ChecksOfOneCaptionStayApart)
{
    QUELVANE_REQUIRE_ENGINE(exporter, "prometheus-node-exporter", "prometheus-node-exporter");
    QUELVANE_REQUIRE_TOOL(curl, "curl");
    const QString db = dir.filePath(QStringLiteral("transfers.db"));
    quelvane::test::makeSqliteDatabase(db, "create table t(id integer); insert into t values (1), (2), (3);");
    const QString udl = quelvane::test::writeSqliteDataLink(dir, QStringLiteral("db.udl"), db);
    const auto settings = [&](const char* name, const char* sql) {
        const QString sqlFile =
            quelvane::test::writeFile(dir, QLatin1String(name) + QStringLiteral(".sql"), sql);
        return quelvane::test::writeFile(
            dir, QLatin1String(name) + QStringLiteral(".ini"),
            QStringLiteral("[Params]\nUDL=%1\nSqlfile=%2\n").arg(udl, sqlFile).toUtf8());
    };
    const QString waiting = settings("waiting", "select id from t");
    const QString none = settings("none", "select id from t where 0");
    const QString gone = dir.filePath(QStringLiteral("gone.ini"));
    EXPECT_EQ(writeMetrics(QStringLiteral("waiting"), {"--settings", waiting}), 0);
    EXPECT_EQ(writeMetrics(QStringLiteral("none"), {"--settings", none, "--label", "desk=eu"}), 0);
    EXPECT_EQ(writeMetrics(QStringLiteral("gone"), {"--settings", gone, "--label", "desk=eu"}), 0);

    const quint16 port = freePort();
    ASSERT_NE(port, 0);
    quelvane::test::EngineProcess node;
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start(
        exporter,
        {QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port),
         QStringLiteral("--collector.disable-defaults"), QStringLiteral("--collector.textfile"),
         QStringLiteral("--collector.textfile.directory=") + dir.filePath(QStringLiteral("textfile"))});
    ASSERT_TRUE(node.waitForStarted(10000)) << node.errorString().toStdString();

    QString metrics;
    const QString url = QStringLiteral("http://127.0.0.1:%1/metrics").arg(port);
    const bool up = quelvane::test::waitFor(
        [&] {
            const quelvane::test::ToolRun scrape = runTool(
                curl, {QStringLiteral("-sf"), QStringLiteral("--max-time"), QStringLiteral("5"), url}, {});
            metrics = scrape.output;
            return (scrape.exitCode == 0 && metrics.contains(QLatin1String("node_textfile_scrape_error"))) ||
                   node.state() == QProcess::NotRunning;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(up && node.state() == QProcess::Running) << "the exporter did not answer:\n"
                                                         << node.readAll().toStdString();

    const QString caption = QStringLiteral("caption=\"...\"");
    for (const QString& sample :
         {QStringLiteral("quelvane_rows{%1,settings=\"%2\"} 3").arg(caption, waiting),
          QStringLiteral("quelvane_rows{%1,desk=\"eu\",settings=\"%2\"} 0").arg(caption, none),
          QStringLiteral("quelvane_check_success{caption=\"\",desk=\"eu\",settings=\"%1\"} 0").arg(gone),
          QStringLiteral("node_textfile_scrape_error 0")}) {
        EXPECT_TRUE(metrics.split(QLatin1Char('\n')).contains(sample)) << sample.toStdString() << " in\n"
                                                                       << metrics.toStdString();
    }
    EXPECT_TRUE(metrics.contains(QStringLiteral("reason=\"cannot read the settings file '%1'\"").arg(gone)))
        << metrics.toStdString();
    // What node_exporter says when it drops a series as collected twice.
    EXPECT_FALSE(node.readAll().contains("collected before")) << "a series was dropped";
}
