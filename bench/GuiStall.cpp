// The longest time the window's thread does not answer events, and how long a click on the tray
// entry takes to bring the window back on screen, while the window refreshes or prints:
//   quelvane_bench_stall cycle SETTINGS LABEL CYCLES
//   quelvane_bench_stall frozen SETTINGS LABEL CYCLES CONNINFO
//   quelvane_bench_stall print SETTINGS LABEL PRINTS SPOOLER_PID
// cycle: CYCLES refreshes of the main window made from SETTINGS (Timer=0), each started by its
// Retry button with the window shown, while a 1 ms timer on the window's thread notes the longest
// gap between its ticks; then as many with the window in the tray, the tray entry clicked at a
// point further into each cycle; then as many refreshes of the same statement run on the window's
// thread, as the window once ran them.
// frozen: each refresh runs while the server process behind the window's connection is stopped
// (SIGSTOP; found through a connection of our own made from CONNINFO) and ends by the statement's
// deadline; the tray entry is clicked 1 s into it.
// print: the Print button pressed while the spooler SPOOLER_PID (the one CUPS_SERVER names) is
// stopped; the tray entry is clicked 1 s into it.
// The tray needs a notification area (an XEmbed tray on X11); without one its columns are "-".
// Prints one tab-separated line: label, rows, cycles, median cycle ms, longest stall ms, median of
// the cycles' longest stalls ms, median on-thread refresh ms, longest and median tray restore ms,
// and the last error the window presented.

#include "app/Application.h"
#include "platform/RegionalFormats.h"
#include "platform/SettingsFile.h"
#include "ProgramCycle.h"
#include "shell/IsLibraryUnit.h"
#include "shell/TForm1.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <libpq-fe.h>
#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <string>
#include <vector>

using namespace quelvane;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point from, Clock::time_point to = Clock::now())
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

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
            const Clock::time_point now = Clock::now();
            m_longest = std::max(m_longest, msSince(m_last, now));
            m_last = now;
            ++m_ticks;
        });
        m_timer.start();
    }
    void restart()
    {
        m_last = Clock::now();
        m_longest = 0;
        m_ticks = 0;
    }
    double longestMs() const { return m_longest; }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    Clock::time_point m_last = Clock::now();
    double m_longest = 0;
    int m_ticks = 0;
};

class NotingPresenter : public ErrorPresenter
{
public:
    void present(const QString& title, const QString& text) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        last = text;
        ++count;
    }
    QString last;
    int count = 0;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString figure(const std::vector<double>& values, bool longest)
{
    if (values.empty())
        return QStringLiteral("-");
    return QString::number(longest ? *std::max_element(values.begin(), values.end()) : median(values), 'f',
                           3);
}

// Runs the events until `done`, or `limit` has passed; whether it came.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const Clock::time_point end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The widget of the tray entry where it sits in an XEmbed notification area; null when the
// window is not in a tray.
QWidget* trayEntry()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0 && widget->isVisible())
            return widget;
    return nullptr;
}

// A left click on the tray entry as the notification area hands it over: posted to the entry's
// widget, so it waits behind whatever the thread is doing, as a real click would.
bool clickTrayEntry()
{
    QWidget* entry = trayEntry();
    if (entry == nullptr)
        return false;
    const QPointF local(entry->width() / 2.0, entry->height() / 2.0);
    const QPointF global = entry->mapToGlobal(local);
    QCoreApplication::postEvent(entry, new QMouseEvent(QEvent::MouseButtonPress, local, global,
                                                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(entry, new QMouseEvent(QEvent::MouseButtonRelease, local, global,
                                                       Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    return true;
}

// When the window was next painted on screen after being armed.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget& window) : m_window(window) { window.installEventFilter(this); }
    void arm() { m_paintedAt.reset(); }
    const std::optional<Clock::time_point>& paintedAt() const { return m_paintedAt; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_window && event->type() == QEvent::Paint && !m_paintedAt && m_window.isVisible() &&
            !m_window.isMinimized())
            m_paintedAt = Clock::now();
        return false;
    }

private:
    QWidget& m_window;
    std::optional<Clock::time_point> m_paintedAt;
};

// The window as the operator leaves it: hidden in the tray, or shown and painted.
class Window
{
public:
    Window(const RegionalFormats& formats, const QString& settingsPath)
        : m_form(formats, settingsPath), m_paints(m_form)
    {
        m_form.show();
        // Once activated the window goes to the tray; brought back, it stays.
        waitUntil([this] { return !m_form.isVisible() && trayEntry() != nullptr; }, std::chrono::seconds(3));
        m_hasTray = trayEntry() != nullptr;
        if (m_hasTray)
            restore();
        waitUntil([this] { return m_paints.paintedAt().has_value(); }, std::chrono::seconds(3));
    }

    TForm1& form() { return m_form; }
    bool hasTray() const { return m_hasTray; }

    bool intoTray()
    {
        if (!m_hasTray)
            return false;
        // The entry leaves a restored window a double-click interval later: gone first, so the
        // widget clicked is the one the minimize makes.
        waitUntil([] { return trayEntry() == nullptr; }, std::chrono::seconds(2));
        // Through the window manager, as its minimize button does.
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("windowminimize"), QString::number(m_form.winId())});
        return waitUntil([this] { return !m_form.isVisible() && trayEntry() != nullptr; },
                         std::chrono::seconds(5));
    }

    // Clicks the tray entry at `at` (or at once, when past); the restore's time is counted from
    // `at`, as a click then would have waited for the thread.
    void clickTrayAt(Clock::time_point at)
    {
        m_clickAt = at;
        m_paints.arm();
        const auto delay =
            std::chrono::ceil<std::chrono::milliseconds>(std::max(at - Clock::now(), Clock::duration{}));
        QTimer::singleShot(delay, Qt::PreciseTimer, &m_form, [] { clickTrayEntry(); });
    }
    // The time from the click to the window painted on screen, waiting up to `limit` for it.
    std::optional<double> restoredMs(std::chrono::milliseconds limit)
    {
        if (!waitUntil([this] { return m_paints.paintedAt().has_value(); }, limit))
            return std::nullopt;
        return msSince(m_clickAt, *m_paints.paintedAt());
    }

    // Starts a refresh as the Retry button does and runs the events until it has been handed over
    // and the probe's timer has ticked once after it; the refresh's time.
    double refresh(StallProbe& probe)
    {
        const Clock::time_point start = Clock::now();
        m_form.BitBtn1->click();
        while (m_form.ADOQuery1.running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double ms = msSince(start);
        const int ticks = probe.ticks();
        while (probe.ticks() == ticks)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return ms;
    }

private:
    void restore()
    {
        clickTrayAt(Clock::now());
        restoredMs(std::chrono::seconds(5));
    }

    TForm1 m_form;
    PaintWatch m_paints;
    bool m_hasTray = false;
    Clock::time_point m_clickAt;
};

struct Figures
{
    int rows = 0;
    int cycles = 0;
    std::vector<double> cycleMs, stallMs, onThreadMs, restoreMs;
};

void measureCycles(Window& window, int cycles, Figures& out)
{
    StallProbe probe;
    for (int i = 0; i <= cycles; ++i) {
        probe.restart();
        const double ms = window.refresh(probe);
        if (i == 0)
            continue; // the first one connects
        out.cycleMs.push_back(ms);
        out.stallMs.push_back(probe.longestMs());
    }
    // With the window in the tray, clicked at a point further into each refresh.
    const double typical = median(out.cycleMs);
    for (int i = 1; i <= cycles && window.intoTray(); ++i) {
        probe.restart();
        const auto offset = std::chrono::duration<double, std::milli>(typical * i / (cycles + 1));
        window.clickTrayAt(Clock::now() + std::chrono::duration_cast<Clock::duration>(offset));
        window.refresh(probe);
        if (const std::optional<double> ms = window.restoredMs(std::chrono::seconds(30)))
            out.restoreMs.push_back(*ms);
        out.stallMs.push_back(probe.longestMs());
    }
    out.rows = window.form().StringGrid1->model()->rowCount();
    out.cycles = cycles;
}

// The server processes of every other client of the database, as a connection of our own sees
// them: while the bench runs, those of the window.
class ServerFreezer
{
public:
    explicit ServerFreezer(const QString& conninfo) : m_conn(PQconnectdb(conninfo.toUtf8().constData()))
    {
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw std::runtime_error(PQerrorMessage(m_conn));
    }
    ~ServerFreezer()
    {
        thaw();
        PQfinish(m_conn);
    }
    ServerFreezer(const ServerFreezer&) = delete;
    ServerFreezer& operator=(const ServerFreezer&) = delete;

    int freeze()
    {
        PGresult* result =
            PQexec(m_conn, "SELECT pid FROM pg_stat_activity WHERE backend_type = 'client backend' "
                           "AND pid <> pg_backend_pid() AND datname = current_database()");
        for (int r = 0; PQresultStatus(result) == PGRES_TUPLES_OK && r < PQntuples(result); ++r) {
            const pid_t pid = std::atoi(PQgetvalue(result, r, 0));
            if (::kill(pid, SIGSTOP) == 0)
                m_stopped.push_back(pid);
        }
        PQclear(result);
        return static_cast<int>(m_stopped.size());
    }
    void thaw()
    {
        for (const pid_t pid : m_stopped)
            ::kill(pid, SIGCONT);
        m_stopped.clear();
    }

private:
    PGconn* m_conn;
    std::vector<pid_t> m_stopped;
};

void measureFrozen(Window& window, int cycles, const QString& conninfo, Figures& out)
{
    ServerFreezer freezer(conninfo);
    StallProbe probe;
    for (int i = 0; i < cycles; ++i) {
        // Connected first, so that there is a server process to stop.
        window.refresh(probe);
        if (freezer.freeze() == 0)
            throw std::runtime_error("no server process of the window's connection to stop");
        const bool inTray = window.intoTray();
        probe.restart();
        if (inTray)
            window.clickTrayAt(Clock::now() + std::chrono::seconds(1));
        out.cycleMs.push_back(window.refresh(probe));
        out.stallMs.push_back(probe.longestMs());
        if (inTray)
            if (const std::optional<double> ms = window.restoredMs(std::chrono::seconds(5)))
                out.restoreMs.push_back(*ms);
        freezer.thaw();
    }
    out.rows = window.form().StringGrid1->model()->rowCount();
    out.cycles = cycles;
}

int threadsNamed(const char* name)
{
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

void measurePrints(Window& window, int prints, pid_t spooler, const NotingPresenter& presenter, Figures& out)
{
    StallProbe probe;
    window.refresh(probe);
    for (int i = 0; i < prints; ++i) {
        const bool inTray = window.intoTray();
        if (::kill(spooler, SIGSTOP) != 0)
            throw std::runtime_error("cannot stop the spooler");
        const int boxes = presenter.count;
        probe.restart();
        const Clock::time_point start = Clock::now();
        if (inTray)
            window.clickTrayAt(start + std::chrono::seconds(1));
        window.form().BitBtn3->click();
        // The print gives up by its own deadline; its box ends it.
        waitUntil([&] { return presenter.count > boxes; }, std::chrono::seconds(90));
        out.cycleMs.push_back(msSince(start));
        // A print that held the thread all along shows as one gap once the timer ticks again.
        const int ticks = probe.ticks();
        waitUntil([&] { return probe.ticks() > ticks; }, std::chrono::seconds(5));
        out.stallMs.push_back(probe.longestMs());
        if (inTray)
            if (const std::optional<double> ms = window.restoredMs(std::chrono::seconds(5)))
                out.restoreMs.push_back(*ms);
        ::kill(spooler, SIGCONT);
        // The thread caught in the spooler ends once it answers; the next print starts afresh.
        waitUntil([] { return threadsNamed("spooler call") == 0; }, std::chrono::seconds(60));
    }
    out.rows = window.form().StringGrid1->model()->rowCount();
    out.cycles = prints;
}

int usage()
{
    std::fputs("usage: quelvane_bench_stall cycle SETTINGS LABEL CYCLES\n"
               "       quelvane_bench_stall frozen SETTINGS LABEL CYCLES CONNINFO\n"
               "       quelvane_bench_stall print SETTINGS LABEL PRINTS SPOOLER_PID\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return usage();
    const std::string mode = argv[1];
    if ((mode == "cycle" && argc != 5) || ((mode == "frozen" || mode == "print") && argc != 6) ||
        (mode != "cycle" && mode != "frozen" && mode != "print"))
        return usage();
    std::setlocale(LC_ALL, "");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const RegionalFormats formats = IsLibraryUnit::initialize();
    auto presenter = std::make_unique<NotingPresenter>();
    const NotingPresenter& presented = *presenter;
    Application app(argc, argv, std::move(presenter));
    const QString settingsPath = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const int cycles = std::max(1, std::atoi(argv[4]));

    Figures figures;
    try {
        Window window(formats, settingsPath);
        if (mode == "cycle")
            measureCycles(window, cycles, figures);
        else if (mode == "frozen")
            measureFrozen(window, cycles, QString::fromLocal8Bit(argv[5]), figures);
        else
            measurePrints(window, cycles, static_cast<pid_t>(std::atoi(argv[5])), presented, figures);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quelvane_bench_stall: %s\n", error.what());
        return 1;
    }

    if (mode == "cycle") {
        // The settings name their files by absolute paths, as bench.sh writes them.
        const SettingsFile settings = SettingsFile::read(settingsPath);
        bench::ProgramCycle onThread(settings.udl, settings.sqlFile);
        for (int i = 0; i <= cycles; ++i) {
            const Clock::time_point start = Clock::now();
            onThread.run();
            if (i > 0)
                figures.onThreadMs.push_back(msSince(start));
        }
    }

    QString note = presented.last.simplified();
    note.replace(QLatin1Char('\t'), QLatin1Char(' '));
    std::printf("%s\t%d\t%d\t%.3f\t%s\t%s\t%s\t%s\t%s\t%s\n", argv[3], figures.rows, figures.cycles,
                median(figures.cycleMs), qPrintable(figure(figures.stallMs, true)),
                qPrintable(figure(figures.stallMs, false)), qPrintable(figure(figures.onThreadMs, false)),
                qPrintable(figure(figures.restoreMs, true)), qPrintable(figure(figures.restoreMs, false)),
                note.isEmpty() ? "-" : note.toUtf8().constData());
    return 0;
}
