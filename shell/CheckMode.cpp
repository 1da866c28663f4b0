#include "shell/CheckMode.h"

#include "monitor/RefreshCycle.h"
#include "monitor/ResultGrid.h"
#include "platform/AdoQuery.h"
#include "platform/Error.h"
#include "platform/IntConv.h"
#include "print/ReportBuilder.h"
#include "shell/SettingsFile.h"

#include <QFileInfo>
#include <QTextStream>

namespace quelvane {

namespace {

void complain(QTextStream& err, const QString& message)
{
    err << "quelvane: " << message << '\n';
    err.flush();
}

} // namespace

int runCheck(const QString& settingsPath, QTextStream& out, QTextStream& err)
{
    // The monitor takes defaults when its own file is missing; a file named on the command line
    // that cannot be read is a mistake worth stopping for.
    if (!settingsPath.isEmpty()) {
        const QFileInfo info(settingsPath);
        if (!info.isFile() || !info.isReadable()) {
            complain(err, QStringLiteral("cannot read the settings file '%1'").arg(settingsPath));
            return CheckFailed;
        }
    }
    SettingsFile settings;
    try {
        settings = SettingsFile::read(settingsPath.isEmpty() ? settingsFilePath() : settingsPath);
    } catch (...) {
        complain(err, exceptionMessage(std::current_exception()));
        return CheckFailed;
    }

    // The period means nothing to a single cycle, but the monitor would stop applying these
    // settings at a bad one, so say so.
    try {
        strToInt64(settings.timer);
    } catch (...) {
        complain(err, QStringLiteral("warning: Timer: %1; the monitor would not apply these settings")
                          .arg(exceptionMessage(std::current_exception())));
    }

    AdoQuery query;
    query.setConnectionString(dataLinkConnectionString(settings.udl));
    ResultGrid grid;
    RefreshCycle cycle(query, grid);

    QStringList failures;
    int records = 0;
    try {
        cycle.run(settings.sqlFile, [&](const RefreshOutcome& outcome) {
            if (outcome.kind == RefreshOutcome::ResultOpened)
                records = outcome.recordCount;
            else
                failures.append(outcome.message);
        });
    } catch (...) {
        failures.append(exceptionMessage(std::current_exception()));
    }

    if (!failures.isEmpty()) {
        for (const QString& failure : failures)
            complain(err, failure);
        return CheckFailed;
    }

    // Rows are gathered into pieces of some size: the whole text at once would double the memory
    // held, and a string per row costs an allocation each.
    constexpr qsizetype PieceLength = 1 << 16;
    QString piece;
    for (int row = 0; row < grid.rowCount(); ++row) {
        appendDelimitedText(piece, grid, row);
        piece.append(QLatin1Char('\n'));
        if (piece.size() >= PieceLength) {
            out << piece;
            piece.resize(0);
            if (out.status() != QTextStream::Ok)
                break;
        }
    }
    out << piece;
    out.flush();
    // Rows that did not reach their reader are no answer: a full disk fails the check.
    if (out.status() != QTextStream::Ok) {
        complain(err, QStringLiteral("cannot write the rows to standard output"));
        return CheckFailed;
    }
    return records > 0 ? CheckRowsWaiting : CheckNoRows;
}

} // namespace quelvane
