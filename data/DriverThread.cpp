#include "data/DriverThread.h"

#include "platform/DriverLocale.h"
#include "platform/Error.h"

#include <exception>
#include <QByteArray>
#include <system_error>
#include <thread>

namespace quelvane {

void CancelPoint::publish(std::function<void()> cancel)
{
    const std::lock_guard lock(m_mutex);
    m_cancel = std::move(cancel);
}

void CancelPoint::withdraw()
{
    const std::lock_guard lock(m_mutex);
    m_cancel = nullptr;
}

void CancelPoint::cancel()
{
    const std::lock_guard lock(m_mutex);
    if (m_cancel)
        m_cancel();
}

bool DriverLane::holdsAbandonedCall() const
{
    const std::lock_guard lock(m_mutex);
    return m_abandoned > 0;
}

void DriverLane::enter() const
{
    std::unique_lock lock(m_mutex);
    if (m_changed.wait_for(lock, LaneGrace, [this] { return m_abandoned == 0; }))
        return;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(DriverClock::now() - m_since).count();
    throw Error(
        QStringLiteral("The database has not given back the %1 abandoned %2 seconds ago; nothing more "
                       "is sent to it until it does")
            .arg(m_what)
            .arg(seconds));
}

void DriverLane::abandoned(const QString& what)
{
    // Under m_mutex, held by the call's run.
    ++m_abandoned;
    m_what = what;
    m_since = DriverClock::now();
}

void DriverLane::cameBack()
{
    // Under m_mutex, held by the call's run.
    --m_abandoned;
    m_changed.notify_all();
}

// One call's threads inside the driver (its work, and the cancel), as the lane counts them.
class DriverTaskRun
{
public:
    DriverTaskRun(std::shared_ptr<DriverLane> lane, QString what)
        : m_lane(std::move(lane)), m_what(std::move(what))
    {
    }

    void enterThread()
    {
        const std::lock_guard lock(m_lane->m_mutex);
        ++m_inside;
    }
    void leaveThread()
    {
        const std::lock_guard lock(m_lane->m_mutex);
        if (--m_inside == 0 && m_abandoned)
            m_lane->cameBack();
    }
    // The caller stops waiting: a thread of the call still in the driver keeps the lane until it
    // leaves. False when none is.
    bool abandonIfInside()
    {
        const std::lock_guard lock(m_lane->m_mutex);
        if (m_inside == 0)
            return false;
        m_abandoned = true;
        m_lane->abandoned(m_what);
        return true;
    }

private:
    const std::shared_ptr<DriverLane> m_lane;
    const QString m_what;
    // Under the lane's mutex.
    int m_inside = 0;
    bool m_abandoned = false;
};

namespace {

// The end of the work, waited for with a deadline, and what it threw.
class Completion
{
public:
    void finish(std::exception_ptr failure)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_finished = true;
            m_failure = std::move(failure);
        }
        m_changed.notify_all();
    }
    bool waitUntil(DriverClock::time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        if (deadline == DriverClock::time_point::max()) {
            m_changed.wait(lock, [this] { return m_finished; });
            return true;
        }
        return m_changed.wait_until(lock, deadline, [this] { return m_finished; });
    }
    bool finished()
    {
        const std::lock_guard lock(m_mutex);
        return m_finished;
    }
    // Once finished: rethrows what the work threw.
    void rethrow()
    {
        const std::lock_guard lock(m_mutex);
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
    std::exception_ptr m_failure;
};

void startCancel(const std::shared_ptr<DriverTaskRun>& run, const std::shared_ptr<CancelPoint>& cancel)
{
    run->enterThread();
    try {
        // A cancel may itself wait on the server, so it runs on a thread of its own too.
        std::thread([run, cancel] {
            cancel->cancel();
            run->leaveThread();
        }).detach();
    } catch (const std::system_error&) {
        run->leaveThread(); // no cancel then: the grace still bounds the wait
    }
}

} // namespace

CallEnd runDriverTask(const std::shared_ptr<DriverLane>& lane, DriverTask task)
{
    lane->enter();
    const auto run = std::make_shared<DriverTaskRun>(lane, task.what);
    const auto completion = std::make_shared<Completion>();
    run->enterThread();
    try {
        std::thread([run, completion, work = std::move(task.work)]() mutable {
            std::exception_ptr failure;
            {
                const DriverLocaleScope locale;
                try {
                    work();
                } catch (...) {
                    failure = std::current_exception();
                }
                // What the work held goes before the lane is told: the driver's handles and socket
                // are released by then.
                work = nullptr;
            }
            run->leaveThread();
            completion->finish(std::move(failure));
        }).detach();
    } catch (const std::system_error& failure) {
        run->leaveThread();
        throw Error(QStringLiteral("No thread could be started for the database call: %1")
                        .arg(QString::fromLocal8Bit(failure.what())));
    }

    const bool inTime =
        completion->waitUntil(task.deadline) || (task.driverKeepsTime && task.driverKeepsTime() &&
                                                 completion->waitUntil(task.deadline + DriverMargin));
    if (inTime) {
        completion->rethrow();
        return CallEnd::Finished;
    }
    if (task.cancel)
        startCancel(run, task.cancel);
    completion->waitUntil(DriverClock::now() + CancelGrace);
    // A cancel still inside the driver keeps the lane as much as the work does.
    if (run->abandonIfInside() && !completion->finished())
        return CallEnd::Abandoned;
    completion->rethrow();
    return CallEnd::Cancelled;
}

void GatedSink::start(const RecordSet& fields)
{
    const std::lock_guard lock(m_mutex);
    if (m_open)
        m_inner.start(fields);
}

void GatedSink::row(const RecordSet& record)
{
    const std::lock_guard lock(m_mutex);
    if (m_open)
        m_inner.row(record);
}

void GatedSink::close()
{
    const std::lock_guard lock(m_mutex);
    m_open = false;
}

} // namespace quelvane
