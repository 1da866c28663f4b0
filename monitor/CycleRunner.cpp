#include "monitor/CycleRunner.h"

#include "data/AdoQuery.h"
#include "monitor/RefreshCycle.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace quelvane {

namespace {

std::atomic<int> abandoned{0};

struct Request
{
    QString connectionString;
    QString sqlFileName;
};

// The worker's side: the query with its connection, and the grid as the last cycle left it, which
// a cycle that fails while filling leaves partly rewritten.
class Workshop
{
public:
    explicit Workshop(RegionalFormats formats) : m_query(std::move(formats)) {}

    FinishedCycle run(const Request& request)
    {
        FinishedCycle done;
        try {
            m_query.setConnectionString(request.connectionString);
            // The texts are shared with the grid shown, not copied; only the cells' places are.
            m_working = *m_shown;
            bool opened = false;
            m_cycle.run(request.sqlFileName, [&](const RefreshOutcome& outcome) {
                done.reports.push_back(outcome);
                opened = opened || outcome.kind == RefreshOutcome::ResultOpened;
            });
            if (opened) {
                m_shown = std::make_shared<const ResultGrid>(std::move(m_working));
                done.grid = m_shown;
            }
        } catch (...) {
            done.error = std::current_exception();
        }
        m_working = ResultGrid();
        return done;
    }

private:
    AdoQuery m_query;
    ResultGrid m_working;
    RefreshCycle m_cycle{m_query, m_working};
    std::shared_ptr<const ResultGrid> m_shown = std::make_shared<const ResultGrid>();
};

} // namespace

// What the two threads share; the worker holds it for as long as it runs, so it outlives the
// runner of an abandoned cycle.
struct CycleRunner::Channel
{
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Request> request;
    CycleRunner* owner = nullptr; // null once the runner has gone
    bool inCycle = false;
    std::thread worker;

    // Returns whether the runner went while a cycle ran; the connection is closed by then.
    bool work(RegionalFormats formats)
    {
        Workshop workshop(std::move(formats));
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return request || !owner; });
            if (!owner)
                return false;
            const Request next = std::move(*request);
            request.reset();
            inCycle = true;
            lock.unlock();
            FinishedCycle done = workshop.run(next);
            lock.lock();
            inCycle = false;
            if (!owner)
                return true;
            // Posted while the lock holds the runner alive; should the runner go before it is
            // delivered, the posted call goes with it.
            CycleRunner* const to = owner;
            QMetaObject::invokeMethod(
                to, [to, done = std::move(done)] { to->handOver(done); }, Qt::QueuedConnection);
        }
    }
};

CycleRunner::CycleRunner(RegionalFormats formats, QObject* parent)
    : QObject(parent), m_channel(std::make_shared<Channel>())
{
    m_channel->owner = this;
    m_channel->worker = std::thread([channel = m_channel, formats = std::move(formats)]() mutable {
        if (channel->work(std::move(formats)))
            abandoned.fetch_sub(1);
    });
}

CycleRunner::~CycleRunner()
{
    bool inCycle = false;
    {
        const std::lock_guard lock(m_channel->mutex);
        m_channel->owner = nullptr;
        inCycle = m_channel->inCycle;
        if (inCycle)
            abandoned.fetch_add(1);
    }
    m_channel->wake.notify_one();
    // An idle worker only has its connection to close; one inside a cycle is not waited for.
    if (inCycle)
        m_channel->worker.detach();
    else
        m_channel->worker.join();
}

bool CycleRunner::start(const QString& sqlFileName)
{
    if (m_running)
        return false;
    m_running = true;
    {
        const std::lock_guard lock(m_channel->mutex);
        m_channel->request = Request{m_connectionString, sqlFileName};
    }
    m_channel->wake.notify_one();
    return true;
}

void CycleRunner::handOver(const FinishedCycle& cycle)
{
    // Running until the hand-over has been handled, so that what it shows is there when a waiter
    // sees the cycle end.
    struct Ended
    {
        bool& running;
        ~Ended() { running = false; }
    } ended{m_running};
    Q_EMIT finished(cycle);
}

int CycleRunner::abandonedCycles()
{
    return abandoned.load();
}

} // namespace quelvane
