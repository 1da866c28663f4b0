// What a screen reader finds of the real program over AT-SPI: the names of the window, the grid
// and the report, and the status in words, which changes with the status and is announced.
#include "AccessibleTree.h"
#include "MonitorRun.h"
#include "support/TestSupport.h"
#include "support/X11Session.h"

#include <functional>
#include <gtest/gtest.h>
#include <QDir>

namespace quelvane::e2e {
namespace {

const AccessibleNode* findNode(const QList<AccessibleNode>& nodes,
                               const std::function<bool(const AccessibleNode&)>& test)
{
    for (const AccessibleNode& node : nodes)
        if (test(node))
            return &node;
    return nullptr;
}

bool isPeriodLabel(const AccessibleNode& n)
{
    return n.role == QLatin1String("label") && n.name.startsWith(QStringLiteral("Период"));
}

class AccessibleStatusE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        const bool missing = toolsMissing({QStringLiteral("dbus-daemon"), QStringLiteral("gdbus")}, why);
        const QStringList a11yMissing = AccessibilityBus::missingTools();
        if (missing || !a11yMissing.isEmpty()) {
            why += QLatin1Char(' ') + a11yMissing.join(QLatin1Char(' '));
            if (test::suiteRequiresAllComponents())
                FAIL() << why.toStdString();
            GTEST_SKIP() << why.toStdString();
        }
        ASSERT_TRUE(session.start()) << session.error().toStdString();
        ASSERT_TRUE(session.startTrayHost()) << session.error().toStdString();
        ASSERT_TRUE(session.startSessionBus()) << session.error().toStdString();
        ASSERT_TRUE(accessibility.start()) << accessibility.error().toStdString();
    }

    // The program's tree once `ready` finds what it waits for in it (the last tree read if never).
    QList<AccessibleNode> treeWhen(const Child& monitor,
                                   const std::function<bool(const QList<AccessibleNode>&)>& ready,
                                   const QStringList& press = {})
    {
        QList<AccessibleNode> nodes;
        QStringList toPress = press;
        test::waitFor(
            [&] {
                const auto tree = accessibility.tree(monitor.pid(), toPress);
                if (!tree)
                    return false;
                toPress.clear();
                nodes = *tree;
                return ready(nodes);
            },
            std::chrono::seconds(30));
        return nodes;
    }

    // The status words on the period label once they read `words` (the last read if never).
    QString statusWhen(const Child& monitor, const std::function<bool(const QString&)>& words)
    {
        QString said;
        treeWhen(monitor, [&](const QList<AccessibleNode>& nodes) {
            const AccessibleNode* label = findNode(nodes, isPeriodLabel);
            said = label ? label->description : QString();
            return words(said);
        });
        return said;
    }

    X11Session session;
    AccessibilityBus accessibility{session};
    MonitorRun run{session};
};

TEST_F(AccessibleStatusE2E, WindowGridAndReportHaveNames)
{
    Child& monitor =
        run.start(300, NoTransfers + "INSERT INTO transfers VALUES (1, 'Иванов И.И.', '1500.00');", QString(),
                  {QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")});
    ASSERT_TRUE(monitor.started());
    QList<AccessibleNode> tree = treeWhen(monitor, [](const QList<AccessibleNode>& nodes) {
        return findNode(nodes, [](const AccessibleNode& n) {
            return n.role == QLatin1String("table cell") && n.name == QStringLiteral("Иванов И.И.");
        });
    });
    const AccessibleNode* window = findNode(tree, [](const AccessibleNode& n) { return n.depth == 1; });
    ASSERT_TRUE(window);
    EXPECT_EQ(window->name, Caption) << window->role.toStdString();
    const AccessibleNode* grid =
        findNode(tree, [](const AccessibleNode& n) { return n.role == QLatin1String("table"); });
    ASSERT_TRUE(grid) << "no grid in the tree";
    EXPECT_EQ(grid->name, QStringLiteral("Платежи, готовые к отправке"));

    const auto report = [](const AccessibleNode& n) {
        return n.role == QLatin1String("text") && n.text.startsWith(Caption + QStringLiteral(" на "));
    };
    tree = treeWhen(monitor, [&](const QList<AccessibleNode>& nodes) { return findNode(nodes, report); },
                    {QStringLiteral("Print")});
    const AccessibleNode* reportNode = findNode(tree, report);
    ASSERT_TRUE(reportNode) << "no print window with the report";
    EXPECT_EQ(reportNode->name, QStringLiteral("Отчёт для печати"));
}

// Green, yellow with the number of transfers, red with the reason: each read from the period
// label and each announced once as it comes; a red cycle that only has a new time is not news.
TEST_F(AccessibleStatusE2E, TheStatusInWordsFollowsTheStatusAndEachChangeIsAnnounced)
{
    Child& monitor =
        run.start(300, NoTransfers, QString(), {QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")});
    ASSERT_TRUE(monitor.started());
    const QString green = QStringLiteral("Переводов к отправке нет");
    EXPECT_EQ(statusWhen(monitor, [&](const QString& s) { return s == green; }), green);

    const QString log = QDir(session.folder()).filePath(QStringLiteral("announced.log"));
    const std::unique_ptr<Child> listener = accessibility.listen(monitor.pid(), log);
    ASSERT_TRUE(listener) << "could not listen to the program's announcements";
    const auto announced = [&](const QString& words) {
        return test::waitFor([&] {
            for (const AccessibleNode& change : AccessibilityBus::announcements(log))
                if (change.text == words)
                    return true;
            return false;
        });
    };

    const QString yellow = QStringLiteral("Переводов к отправке: 2");
    ASSERT_TRUE(
        execSql(run.folder().database,
                "INSERT INTO transfers VALUES (1, 'Иванов И.И.', '1500.00'), (2, 'Петров П.П.', '20.00')"));
    EXPECT_EQ(statusWhen(monitor, [&](const QString& s) { return s == yellow; }), yellow);
    EXPECT_TRUE(announced(yellow)) << "the change to yellow was not announced";

    ASSERT_TRUE(execSql(run.folder().database, "DROP TABLE transfers"));
    const QString red =
        statusWhen(monitor, [](const QString& s) { return s.contains(QStringLiteral("no such table")); });
    EXPECT_TRUE(red.contains(QStringLiteral("no such table"))) << red.toStdString();
    EXPECT_TRUE(announced(red)) << "the change to red was not announced";

    // Red for cycles that tell other times of failure (the time is to the second).
    FileOpens cycles(run.folder().dir.filePath(QStringLiteral("query.sql")));
    ASSERT_TRUE(test::waitFor([&] { return cycles.count() * 300 > 1500; }));

    // Back to green: announced too; the red cycles before it were told once.
    ASSERT_TRUE(execSql(run.folder().database,
                        "CREATE TABLE transfers(id INTEGER PRIMARY KEY, payee TEXT, amount TEXT)"));
    EXPECT_EQ(statusWhen(monitor, [&](const QString& s) { return s == green; }), green);
    EXPECT_TRUE(announced(green));
    int redTold = 0;
    for (const AccessibleNode& change : AccessibilityBus::announcements(log)) {
        EXPECT_TRUE(isPeriodLabel(change)) << change.role.toStdString() << " " << change.name.toStdString();
        redTold += change.text.contains(QStringLiteral("no such table")) ? 1 : 0;
    }
    EXPECT_EQ(redTold, 1) << "a failing check was announced again at every cycle";
    EXPECT_TRUE(monitor.running());
}

} // namespace
} // namespace quelvane::e2e
