// Runs one refresh into the grid, its model and view, then reports how long it took and the
// resident memory of the process holding that result:
//   quelvane_bench_hold DATALINK SQLFILE [HELD_LIMIT_MB [TIMEOUT_S]]
// prints "rows=N cells=N ms=N peak_kb=N current_kb=N", or "refused ms=N peak_kb=N: MESSAGE" for a
// cycle that failed (a result past the limit, the window's default one unless given, or the
// statement's timeout, the window's 10 s unless given).

#include "platform/RegionalFormats.h"
#include "ProgramCycle.h"

#include <clocale>
#include <cstdio>
#include <exception>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <stdexcept>
#include <string>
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
    if (argc < 3 || argc > 5) {
        std::fputs("usage: quelvane_bench_hold DATALINK SQLFILE [HELD_LIMIT_MB [TIMEOUT_S]]\n", stderr);
        return 2;
    }
    std::setlocale(LC_ALL, "");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        const std::size_t limit = argc >= 4 && std::stoull(argv[3]) > 0
                                      ? std::stoull(argv[3]) * 1024 * 1024
                                      : quelvane::RefreshCycle::defaultHeldBytesLimit();
        quelvane::bench::ProgramCycle cycle(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                                            limit);
        if (argc == 5)
            cycle.setCommandTimeout(std::chrono::seconds(std::stoll(argv[4])));
        QElapsedTimer clock;
        clock.start();
        rusage usage{};
        try {
            const int rows = cycle.run();
            const qint64 ms = clock.elapsed();
            getrusage(RUSAGE_SELF, &usage);
            std::printf("rows=%d cells=%lld ms=%lld peak_kb=%ld current_kb=%ld\n", rows,
                        static_cast<long long>(rows) * cycle.grid().colCount(), static_cast<long long>(ms),
                        usage.ru_maxrss, currentResidentKb());
        } catch (const std::runtime_error& refused) {
            const qint64 ms = clock.elapsed();
            getrusage(RUSAGE_SELF, &usage);
            std::printf("refused ms=%lld peak_kb=%ld: %s\n", static_cast<long long>(ms), usage.ru_maxrss,
                        refused.what());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quelvane_bench_hold: %s\n", error.what());
        return 1;
    }
    return 0;
}
