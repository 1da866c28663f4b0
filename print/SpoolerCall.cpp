#include "print/SpoolerCall.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <vector>

namespace quelvane {

namespace {

using namespace std::chrono_literals;

// The print's own deadline normally ends a wait first; the GUI steps in only for a call that
// ignores it, a little later.
constexpr std::chrono::milliseconds OverdueGrace = 2s;
constexpr std::chrono::milliseconds OverdueCheckPeriod = 200ms;

// One print's thread and what it shares with the GUI thread.
struct Call
{
    SpoolerWatch watch;
    std::mutex mutex;
    std::condition_variable endedChanged;
    bool ended = false;
    std::exception_ptr error;
    // The event loop the GUI thread waits in, woken when the work ends.
    QEventLoop* waiting = nullptr;
    bool givenUp = false;
};

// The threads of the prints of the run. Used from the GUI thread only; the threads themselves
// touch only their Call.
class CallThreads
{
public:
    CallThreads() = default;
    CallThreads(const CallThreads&) = delete;
    CallThreads& operator=(const CallThreads&) = delete;
    ~CallThreads() { windDown(500ms); }

    static CallThreads& instance()
    {
        static CallThreads threads;
        return threads;
    }

    std::shared_ptr<Call> start(std::function<void(SpoolerWatch&)> work)
    {
        reap();
        for (const Running& running : m_running)
            if (running.call->givenUp)
                throw running.call->watch.silence();
        auto call = std::make_shared<Call>();
        // A thread of Qt's, whose objects may start timers (the text layout does).
        std::unique_ptr<QThread> thread(QThread::create([call, work = std::move(work)] {
            try {
                work(call->watch);
            } catch (...) {
                call->error = std::current_exception();
            }
            const std::lock_guard lock(call->mutex);
            call->ended = true;
            call->endedChanged.notify_all();
            if (call->waiting)
                QMetaObject::invokeMethod(call->waiting, &QEventLoop::quit, Qt::QueuedConnection);
        }));
        thread->setObjectName(QStringLiteral("spooler call"));
        thread->start();
        m_running.push_back({std::move(thread), call});
        return call;
    }

    void windDown(std::chrono::milliseconds bound)
    {
        const auto until = SpoolerWatch::Clock::now() + bound;
        for (Running& running : m_running)
            running.call->watch.cancel();
        for (Running& running : m_running) {
            Call& call = *running.call;
            std::unique_lock lock(call.mutex);
            call.endedChanged.wait_until(lock, until, [&] { return call.ended; });
        }
        for (Running& running : m_running) {
            const std::lock_guard lock(running.call->mutex);
            // A thread still caught in the spooler is left to the end of the process.
            if (running.call->ended)
                running.thread->wait();
            else
                static_cast<void>(running.thread.release());
        }
        m_running.clear();
    }

private:
    struct Running
    {
        std::unique_ptr<QThread> thread;
        std::shared_ptr<Call> call;
    };

    void reap()
    {
        std::erase_if(m_running, [](Running& running) {
            {
                const std::lock_guard lock(running.call->mutex);
                if (!running.call->ended)
                    return false;
            }
            running.thread->wait();
            return true;
        });
    }

    std::vector<Running> m_running;
};

enum class WaitEnd
{
    Ended,
    Overdue,
    ApplicationEnds
};

WaitEnd waitHandlingEvents(Call& call)
{
    QEventLoop loop;
    QTimer check;
    check.setInterval(OverdueCheckPeriod);
    bool overdue = false;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (call.watch.overdue(OverdueGrace)) {
            overdue = true;
            loop.quit();
        }
    });
    {
        const std::lock_guard lock(call.mutex);
        if (call.ended)
            return WaitEnd::Ended;
        call.waiting = &loop;
    }
    check.start();
    // Ends when the work does, when it is overdue, or when the application ends (which ends every
    // event loop of the GUI thread, this one too).
    loop.exec();
    const std::lock_guard lock(call.mutex);
    call.waiting = nullptr;
    if (call.ended)
        return WaitEnd::Ended;
    call.givenUp = true;
    call.watch.cancel();
    return overdue ? WaitEnd::Overdue : WaitEnd::ApplicationEnds;
}

} // namespace

SpoolerWatch::SpoolerWatch(std::chrono::milliseconds deadline) : m_deadline(deadline) {}

SpoolerWatch::Wait::Wait(SpoolerWatch& watch, std::chrono::milliseconds budget)
    : m_watch(watch), m_previous(watch.m_waitEnds.load())
{
    // A print given up asks the spooler nothing more; nobody reads this text.
    if (watch.cancelled())
        throw Error(QStringLiteral("The print was given up"));
    m_watch.m_waitEnds.store((Clock::now() + budget).time_since_epoch().count());
}

SpoolerWatch::Wait::~Wait()
{
    m_watch.m_waitEnds.store(m_previous);
}

bool SpoolerWatch::givesUp()
{
    if (m_cancelled.load())
        return true;
    const Clock::rep ends = m_waitEnds.load();
    if (ends != 0 && Clock::now().time_since_epoch().count() >= ends) {
        m_timedOut.store(true);
        return true;
    }
    return false;
}

bool SpoolerWatch::overdue(std::chrono::milliseconds grace) const
{
    const Clock::rep ends = m_waitEnds.load();
    return ends != 0 && Clock::now().time_since_epoch().count() >= ends + Clock::duration(grace).count();
}

void SpoolerWatch::describe(const QString& server, const QString& printer)
{
    const std::lock_guard lock(m_mutex);
    m_server = server;
    m_printer = printer;
}

Error SpoolerWatch::silence() const
{
    const std::lock_guard lock(m_mutex);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_deadline).count();
    return spoolerDoesNotAnswer(m_server, m_printer,
                                QStringLiteral("no answer within %1 seconds").arg(seconds));
}

Error spoolerDoesNotAnswer(const QString& server, const QString& printer, const QString& reason)
{
    const QString spooler = server.isEmpty() ? QStringLiteral("The print spooler")
                                             : QStringLiteral("The print spooler at %1").arg(server);
    const QString why = printer.isEmpty() ? reason : QStringLiteral("printer %1: %2").arg(printer, reason);
    return Error(QStringLiteral("%1 does not answer (%2)").arg(spooler, why));
}

CallEnd runOffGuiThread(std::function<void(SpoolerWatch&)> work, std::exception_ptr& error)
{
    const std::shared_ptr<Call> call = CallThreads::instance().start(std::move(work));
    switch (waitHandlingEvents(*call)) {
    case WaitEnd::Ended:
        error = call->error;
        return CallEnd::Ended;
    case WaitEnd::Overdue:
        throw call->watch.silence();
    case WaitEnd::ApplicationEnds:
        break;
    }
    return CallEnd::ApplicationEnds;
}

void windDownSpoolerCalls(std::chrono::milliseconds bound)
{
    CallThreads::instance().windDown(bound);
}

} // namespace quelvane
