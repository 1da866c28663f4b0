// The longest time the window's thread does not answer events during a refresh, against the time
// the same refresh held it when it ran on that thread:
//   quelvane_bench_stall SETTINGS LABEL [CYCLES]
// runs CYCLES refreshes (default 9) of the main window made from SETTINGS (Timer=0), each started
// by its Retry button, while a 1 ms timer on the window's thread notes the longest gap between
// its ticks; then as many refreshes of the same statement run on the window's thread. Prints one
// tab-separated line: label, rows, cycles, median cycle ms, longest stall ms, median of the
// cycles' longest stalls ms, median on-thread refresh ms.

#include "app/Application.h"
#include "platform/SettingsFile.h"
#include "ProgramCycle.h"
#include "shell/IsLibraryUnit.h"
#include "shell/TForm1.h"

#include <algorithm>
#include <cstdio>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <vector>

using namespace quelvane;

namespace {

// Notes the longest gap between the ticks of a 1 ms timer: the longest time the thread did not
// get round to its events.
class StallProbe
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
            ++m_ticks;
        });
        m_clock.start();
        m_timer.start();
    }
    void restart()
    {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
        m_ticks = 0;
    }
    double longestMs() const { return static_cast<double>(m_longest) / 1e6; }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    int m_ticks = 0;
};

class PrintingPresenter : public ErrorPresenter
{
public:
    void present(const QString& title, const QString& text) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    }
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fputs("usage: quelvane_bench_stall SETTINGS LABEL [CYCLES]\n", stderr);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const RegionalFormats formats = IsLibraryUnit::initialize();
    Application app(argc, argv, std::make_unique<PrintingPresenter>());
    const QString settingsPath = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const int cycles = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;

    std::vector<double> cycleMs, stallMs, onThreadMs;
    int rows = 0;
    {
        TForm1 form(formats, settingsPath);
        form.show();
        StallProbe probe;
        QElapsedTimer clock;
        for (int i = 0; i <= cycles; ++i) {
            probe.restart();
            clock.start();
            form.BitBtn1->click();
            // Until the hand-over has run and the timer has ticked once after it.
            while (form.ADOQuery1.running())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            const int ticks = probe.ticks();
            while (probe.ticks() == ticks)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (i == 0)
                continue; // the first one connects
            cycleMs.push_back(ms);
            stallMs.push_back(probe.longestMs());
        }
        rows = form.StringGrid1->model()->rowCount();
    }

    // The settings name their files by absolute paths, as bench.sh writes them.
    const SettingsFile settings = SettingsFile::read(settingsPath);
    bench::ProgramCycle onThread(settings.udl, settings.sqlFile);
    QElapsedTimer clock;
    for (int i = 0; i <= cycles; ++i) {
        clock.start();
        onThread.run();
        if (i > 0)
            onThreadMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }

    std::printf("%s\t%d\t%d\t%.3f\t%.3f\t%.3f\t%.3f\n", argv[2], rows, cycles, median(cycleMs),
                *std::max_element(stallMs.begin(), stallMs.end()), median(stallMs), median(onThreadMs));
    return 0;
}
