#pragma once

#include "monitor/RefreshOutcome.h"
#include "monitor/ResultGrid.h"
#include "platform/RegionalFormats.h"

#include <exception>
#include <memory>
#include <QObject>
#include <QString>
#include <vector>

namespace quelvane {

// What a finished refresh cycle hands over: its reports in the order they were made and, once the
// cycle got as far as opening a result, the grid it wrote, whole and with its fitted widths.
struct FinishedCycle
{
    std::vector<RefreshOutcome> reports;
    std::shared_ptr<const ResultGrid> grid; // null: the grid shown stays as it is
    std::exception_ptr error;               // a failure outside the cycle's guarded blocks
};

// Runs refresh cycles on a thread of its own, where the query and its connection live: connecting,
// running and fetching never hold up the thread that starts the cycles, which gets each finished
// one back through finished(), queued to it.
//
// One cycle at a time: a start while a cycle runs is dropped, not kept for later. The running
// cycle's result is as fresh as the one a second cycle would bring, and a slow database is not
// asked again the moment it answers.
//
// Destroying the runner while a cycle runs abandons the cycle at once: its thread is left inside
// its database call, hands nothing over when that returns, and then ends with its connection.
class CycleRunner : public QObject
{
    Q_OBJECT
public:
    // formats: for the value texts of every cycle.
    explicit CycleRunner(RegionalFormats formats, QObject* parent = nullptr);
    ~CycleRunner() override;
    CycleRunner(const CycleRunner&) = delete;
    CycleRunner& operator=(const CycleRunner&) = delete;

    // Taken by the next cycle; a connection made from another string is dropped then.
    void setConnectionString(const QString& connectionString) { m_connectionString = connectionString; }
    const QString& connectionString() const { return m_connectionString; }

    // Starts a cycle over the statement file unless one is running; whether it started.
    bool start(const QString& sqlFileName);
    // From a start until its finished() has been handled.
    bool running() const { return m_running; }

    // Cycles abandoned in this process whose threads have not yet come back from the database.
    // A process that ends while there are any must not run its static destructors under them.
    static int abandonedCycles();

Q_SIGNALS:
    void finished(const quelvane::FinishedCycle& cycle);

private:
    struct Channel;
    void handOver(const FinishedCycle& cycle);

    std::shared_ptr<Channel> m_channel;
    QString m_connectionString = QStringLiteral("FILE NAME=tramesk.udl");
    bool m_running = false;
};

} // namespace quelvane
