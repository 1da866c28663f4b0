// The refresh cycle against the database's floor, both measured in this process.
//
//   quelvane_bench --sql FILE [--sqlite LABEL,DATALINK,DBFILE]... [--odbc LABEL,DATALINK,CONNECTION]...
//                  [--libpq LABEL,DATALINK,CONNINFO]... [--summary FILE] [Google Benchmark options]
//
// For each case it registers cycle/LABEL (the program's refresh through the data-link file) and
// floor/LABEL (the bare loop over the same statement; for libpq the whole result by PQexec, and
// floor-rows/LABEL row by row as well) and writes, per case, one summary line: label, rows of the
// cycle, rows of the floor, median cycle, median floor and median row-by-row floor (0 when there is
// none) in nanoseconds, tab-separated.

#include "data/StatementFile.h"
#include "Floors.h"
#include "platform/RegionalFormats.h"
#include "ProgramCycle.h"

#include <benchmark/benchmark.h>
#include <clocale>
#include <cstdio>
#include <map>
#include <memory>
#include <QApplication>
#include <QFile>
#include <QTextStream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quelvane;

namespace {

// One LABEL,DATALINK,TARGET argument. The label forms the benchmark names and is also the key by
// which the summary finds the medians again, so two cases with the same label would share one
// entry.
struct Case
{
    std::string label;
    QString dataLink;
    enum Kind
    {
        Sqlite,
        Odbc,
        Libpq
    };
    QString floorTarget; // database file, ODBC connection string or libpq conninfo
    Kind kind = Sqlite;
};

// Keeps the console output and remembers every median, in nanoseconds.
class MedianReporter : public benchmark::ConsoleReporter
{
public:
    MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    // Medians exist only when a benchmark is repeated (--benchmark_repetitions of 2 or more);
    // without repetitions both maps stay empty and the summary gets no lines. Failed runs are
    // passed over.
    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.error_occurred || run.aggregate_name != "median")
                continue;
            // The adjusted time is per iteration in the run's own unit and the multiplier is that
            // unit's count per second: 12.5 ms becomes 12.5 * 1e9 / 1e3 = 12,500,000 ns.
            // function_name is the registered name without the "/real_time" suffix, so it matches
            // the names main looks up.
            medians[run.run_name.function_name] =
                run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const auto rows = run.counters.find("rows");
            if (rows != run.counters.end())
                rowCounts[run.run_name.function_name] = rows->second.value;
        }
    }

    std::map<std::string, double> medians;
    std::map<std::string, double> rowCounts;
};

// Matches only the NAME=VALUE form at the very start of the argument. The "=" belongs to the
// prefix, so "--sqlite=..." is not taken for "--sql". On a mismatch value is left as it was.
bool takeOption(const std::string& argument, const char* name, std::string& value)
{
    const std::string prefix = std::string(name) + "=";
    if (argument.rfind(prefix, 0) != 0)
        return false;
    value = argument.substr(prefix.size());
    return true;
}

bool parseCase(const std::string& value, Case::Kind kind, Case& result)
{
    const std::size_t first = value.find(',');
    // Without a first comma the search must not go on: npos + 1 wraps to 0 and would start again
    // at the beginning.
    const std::size_t second = first == std::string::npos ? first : value.find(',', first + 1);
    if (second == std::string::npos)
        return false;
    result.label = value.substr(0, first);
    result.dataLink = QString::fromStdString(value.substr(first + 1, second - first - 1));
    // Everything after the second comma is the target, so a connection string may hold commas
    // itself: "a,b.udl,x=1,y=2" gives "a", "b.udl" and "x=1,y=2".
    result.floorTarget = QString::fromStdString(value.substr(second + 1));
    result.kind = kind;
    return true;
}

int usage(const char* why)
{
    std::fprintf(stderr,
                 "quelvane_bench: %s\nusage: quelvane_bench --sql=FILE [--sqlite=LABEL,DATALINK,DBFILE]... "
                 "[--odbc=LABEL,DATALINK,CONNECTION]... [--libpq=LABEL,DATALINK,CONNINFO]... "
                 "[--summary=FILE] [benchmark options]\n",
                 why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");

    // Our own options are taken out before Google Benchmark reads the rest.
    std::vector<char*> rest{argv[0]};
    std::string sqlFile;
    std::string summaryFile;
    std::vector<Case> cases;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        std::string value;
        Case entry;
        if (takeOption(argument, "--sql", value)) {
            sqlFile = value;
        } else if (takeOption(argument, "--summary", value)) {
            summaryFile = value;
        } else if (takeOption(argument, "--sqlite", value) || takeOption(argument, "--odbc", value) ||
                   takeOption(argument, "--libpq", value)) {
            // takeOption does not say which of the three names matched, so the kind is read from
            // the argument again. Sqlite can be the fallback because this branch is entered only
            // for one of the three.
            const Case::Kind kind = argument.rfind("--odbc", 0) == 0    ? Case::Odbc
                                    : argument.rfind("--libpq", 0) == 0 ? Case::Libpq
                                                                        : Case::Sqlite;
            if (!parseCase(value, kind, entry))
                return usage("a case is LABEL,DATALINK,TARGET");
            cases.push_back(entry);
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (sqlFile.empty() || cases.empty())
        return usage("--sql and at least one case are needed");

    // Counted before the closing null pointer is added, so that rest[restCount] is that null, as
    // in a normal argv.
    int restCount = static_cast<int>(rest.size());
    rest.push_back(nullptr);
    // The grid's view needs a widget application; the window system is the offscreen one unless
    // the caller chose another.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to restCount and the array, so both are declared before it and
    // outlive it. It removes the options it knows and lowers restCount; Google Benchmark then does
    // the same, and whatever is still left is reported as an error.
    QApplication app(restCount, rest.data());
    benchmark::Initialize(&restCount, rest.data());
    if (benchmark::ReportUnrecognizedArguments(restCount, rest.data()))
        return 2;

    const QString statement = loadStatementFile(QString::fromStdString(sqlFile));
    for (const Case& entry : cases) {
        // Built once per case, outside the timed loop, and shared by the copies of the lambda, so
        // all iterations and repetitions use the same object. Wall-clock time is measured, because
        // CPU time would leave out the waiting for a database server in another process.
        auto cycle = std::make_shared<bench::ProgramCycle>(entry.dataLink, QString::fromStdString(sqlFile));
        benchmark::RegisterBenchmark(("cycle/" + entry.label).c_str(),
                                     [cycle](benchmark::State& state) {
                                         int rows = 0;
                                         try {
                                             for (auto _ : state)
                                                 rows = cycle->run();
                                         } catch (const std::exception& error) {
                                             // The exception has left the timed loop early.
                                             // Marking the run as failed keeps its time out of the
                                             // median, and the other benchmarks still run.
                                             state.SkipWithError(error.what());
                                             return;
                                         }
                                         state.counters["rows"] = rows;
                                     })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);

        // Registers a floor with the same clock and unit as the cycle, so that the two medians can
        // be compared directly. The row count is that of the last iteration.
        const auto registerFloor = [](const std::string& name, const std::function<std::size_t()>& floor) {
            benchmark::RegisterBenchmark(name.c_str(),
                                         [floor](benchmark::State& state) {
                                             std::size_t rows = 0;
                                             try {
                                                 for (auto _ : state)
                                                     rows = floor();
                                             } catch (const std::exception& error) {
                                                 state.SkipWithError(error.what());
                                                 return;
                                             }
                                             state.counters["rows"] = static_cast<double>(rows);
                                         })
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        };
        switch (entry.kind) {
        case Case::Odbc: {
            auto odbc = std::make_shared<bench::OdbcFloor>(entry.floorTarget, statement);
            registerFloor("floor/" + entry.label, [odbc] { return odbc->run(); });
            break;
        }
        case Case::Libpq: {
            // The two libpq floors are separate objects with a connection each, since the mode is
            // fixed at construction.
            auto whole =
                std::make_shared<bench::LibpqFloor>(entry.floorTarget, statement, bench::LibpqFloor::Whole);
            registerFloor("floor/" + entry.label, [whole] { return whole->run(); });
            auto rows = std::make_shared<bench::LibpqFloor>(entry.floorTarget, statement,
                                                            bench::LibpqFloor::RowByRow);
            registerFloor("floor-rows/" + entry.label, [rows] { return rows->run(); });
            break;
        }
        case Case::Sqlite: {
            auto sqlite = std::make_shared<bench::SqliteFloor>(entry.floorTarget, statement);
            registerFloor("floor/" + entry.label, [sqlite] { return sqlite->run(); });
            break;
        }
        }
    }

    MedianReporter reporter;
    // Fills the reporter's maps, so the summary can be written only after this call. A case left
    // out by a benchmark filter gets no median.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    if (!summaryFile.empty()) {
        QFile file(QString::fromStdString(summaryFile));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return usage("cannot write the summary file");
        // Declared after the file and so destroyed before it: the stream's buffer is flushed while
        // the file is still open.
        QTextStream out(&file);
        for (const Case& entry : cases) {
            const auto cycle = reporter.medians.find("cycle/" + entry.label);
            const auto floor = reporter.medians.find("floor/" + entry.label);
            // A case needs both medians to get a line. The row-by-row floor is optional: looking
            // it up with [] below yields 0 when there is none.
            if (cycle == reporter.medians.end() || floor == reporter.medians.end())
                continue;
            out << QString::fromStdString(entry.label) << '\t'
                << QString::number(reporter.rowCounts["cycle/" + entry.label], 'f', 0) << '\t'
                << QString::number(reporter.rowCounts["floor/" + entry.label], 'f', 0) << '\t'
                << QString::number(cycle->second, 'f', 0) << '\t' << QString::number(floor->second, 'f', 0)
                << '\t' << QString::number(reporter.medians["floor-rows/" + entry.label], 'f', 0) << '\n';
        }
    }
    return 0;
}
