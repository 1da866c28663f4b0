// Runs one refresh into the grid, its model and view, then reports the resident memory of the
// process holding that result:  quelvane_bench_hold DATALINK SQLFILE
// prints "rows=N cells=N peak_kb=N current_kb=N".

#include "platform/RegionalFormats.h"
#include "ProgramCycle.h"

#include <clocale>
#include <cstdio>
#include <exception>
#include <QApplication>
#include <QFile>
#include <sys/resource.h>
#include <unistd.h>

namespace {

long currentResidentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: quelvane_bench_hold DATALINK SQLFILE\n", stderr);
        return 2;
    }
    std::setlocale(LC_ALL, "");
    quelvane::takeStartupRegionalFormats();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        quelvane::bench::ProgramCycle cycle(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
        const int rows = cycle.run();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("rows=%d cells=%lld peak_kb=%ld current_kb=%ld\n", rows,
                    static_cast<long long>(rows) * cycle.grid().colCount(), usage.ru_maxrss,
                    currentResidentKb());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quelvane_bench_hold: %s\n", error.what());
        return 1;
    }
    return 0;
}
