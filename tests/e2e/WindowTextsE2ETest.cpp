// The real program with its window's module, in the operators' locales: the texts the window
// shows (grid cells, the printed report's title and rows, the reason for red) read back over
// AT-SPI as a screen reader reads them.
#include "AccessibleTree.h"
#include "MonitorFolder.h"
#include "support/TestSupport.h"
#include "support/X11Session.h"

#include <gtest/gtest.h>
#include <QDateTime>
#include <sqlite3.h>

namespace quelvane::e2e {
namespace {

struct LocaleCase
{
    const char* locale;
    // The values as the grid shows them, the report's row, and how a date and time is written.
    const char* amount;
    const char* rate;
    const char* at;
    const char* reportRow;
    const char* dateTimeFormat; // QDateTime's pattern for the same text
};

void PrintTo(const LocaleCase& c, std::ostream* os)
{
    *os << c.locale;
}

const LocaleCase Cases[] = {
    {"ru_RU.UTF-8", "250,5", "1234,5", "30.12.2026 09:15:00",
     R"(1,"Иванов И.И.","250,5","1234,5","30.12.2026 09:15:00")", "dd.MM.yyyy HH:mm:ss"},
    {"de_DE.UTF-8", "250,5", "1234,5", "30.12.2026 09:15:00",
     R"(1,"Иванов И.И.","250,5","1234,5","30.12.2026 09:15:00")", "dd.MM.yyyy HH:mm:ss"},
    {"C", "250.5", "1234.5", "2026-12-30 09:15:00", R"(1,"Иванов И.И.",250.5,1234.5,"2026-12-30 09:15:00")",
     "yyyy-MM-dd HH:mm:ss"},
};

const QByteArray OneTransfer =
    "CREATE TABLE transfers(id INTEGER PRIMARY KEY, payee TEXT, amount NUMERIC, rate REAL, at DATETIME);"
    "INSERT INTO transfers VALUES (1, 'Иванов И.И.', 250.5, 1234.5, '2026-12-30 09:15:00');";

const AccessibleNode* findNode(const QList<AccessibleNode>& nodes,
                               const std::function<bool(const AccessibleNode&)>& test)
{
    for (const AccessibleNode& node : nodes)
        if (test(node))
            return &node;
    return nullptr;
}

// Whether `text` is the date and time of a second from `from` to `to` in `format`.
bool isTimeBetween(const QString& text, const QDateTime& from, const QDateTime& to, const QString& format)
{
    for (QDateTime t = from.addMSecs(-from.time().msec()); t <= to; t = t.addSecs(1))
        if (text == t.toString(format))
            return true;
    return false;
}

class WindowTextsE2E : public ::testing::TestWithParam<LocaleCase>
{
protected:
    void SetUp() override
    {
        QStringList missing = e2e::missingTools() + AccessibilityBus::missingTools();
        if (!missing.isEmpty()) {
            if (test::suiteRequiresAllComponents())
                FAIL() << "missing tools: " << missing.join(QLatin1Char(' ')).toStdString();
            GTEST_SKIP() << "missing tools: " << missing.join(QLatin1Char(' ')).toStdString();
        }
        ASSERT_TRUE(session.start()) << session.error().toStdString();
        ASSERT_TRUE(session.startSessionBus()) << session.error().toStdString();
        ASSERT_TRUE(accessibility.start()) << accessibility.error().toStdString();
    }

    // Reads the program's tree until `ready` finds what it waits for in it.
    QList<AccessibleNode> treeWhen(const std::function<bool(const QList<AccessibleNode>&)>& ready,
                                   const QStringList& press = {})
    {
        QList<AccessibleNode> nodes;
        QStringList toPress = press;
        test::waitFor(
            [&] {
                const auto tree = accessibility.tree(monitor->pid(), toPress);
                if (!tree)
                    return false;
                toPress.clear();
                nodes = *tree;
                return ready(nodes);
            },
            std::chrono::seconds(30));
        return nodes;
    }

    X11Session session;
    AccessibilityBus accessibility{session};
    std::unique_ptr<MonitorFolder> folder;
    std::unique_ptr<Child> monitor;
};

TEST_P(WindowTextsE2E, GridReportAndReasonAreInTheLocaleTheProgramStartedIn)
{
    const LocaleCase& c = GetParam();
    folder = std::make_unique<MonitorFolder>(300, OneTransfer, QString(),
                                             "SELECT id, payee, amount, rate, at FROM transfers ORDER BY id");
    QProcessEnvironment env = session.environment();
    env.insert(QStringLiteral("LC_ALL"), QLatin1String(c.locale));
    env.insert(QStringLiteral("LANG"), QLatin1String(c.locale));
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // No spooler: the print fails after its window has shown the report.
    env.insert(QStringLiteral("CUPS_SERVER"), session.folder() + QStringLiteral("/no-cupsd.sock"));
    monitor = std::make_unique<Child>(folder->program(), QStringList(), env, folder->dir.path(),
                                      folder->dir.filePath(QStringLiteral("quelvane.log")));
    ASSERT_TRUE(monitor->started());

    const auto cellNamed = [](const char* text) {
        return [text](const AccessibleNode& n) {
            return n.role == QLatin1String("table cell") && n.name == QString::fromUtf8(text);
        };
    };
    // Before the first cycle the grid holds one empty cell.
    QList<AccessibleNode> tree = treeWhen([&](const QList<AccessibleNode>& nodes) {
        return findNode(nodes, [](const AccessibleNode& n) {
            return n.role == QLatin1String("table cell") && n.name.startsWith(QStringLiteral("Иванов"));
        });
    });
    QStringList cells;
    for (const AccessibleNode& n : tree)
        if (n.role == QLatin1String("table cell"))
            cells << n.name;
    EXPECT_TRUE(findNode(tree, cellNamed(c.amount))) << cells.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(findNode(tree, cellNamed(c.rate))) << cells.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(findNode(tree, cellNamed(c.at))) << cells.join(QLatin1Char('|')).toStdString();

    // The report of the print window: its title with the time of the print, then the row.
    const QDateTime beforePrint = QDateTime::currentDateTime();
    const auto report = [](const AccessibleNode& n) {
        return n.role == QLatin1String("text") && n.text.startsWith(Caption + QStringLiteral(" на "));
    };
    tree = treeWhen([&](const QList<AccessibleNode>& nodes) { return findNode(nodes, report); },
                    {QStringLiteral("Print")});
    const QDateTime afterPrint = QDateTime::currentDateTime();
    const AccessibleNode* reportNode = findNode(tree, report);
    ASSERT_TRUE(reportNode) << "no print window with the report";
    const QStringList lines = reportNode->text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << reportNode->text.toStdString();
    EXPECT_TRUE(isTimeBetween(lines[0].mid(Caption.size() + 4), beforePrint, afterPrint,
                              QLatin1String(c.dateTimeFormat)))
        << lines[0].toStdString();
    EXPECT_EQ(lines[2].toStdString(), c.reportRow);

    // The reason for red on the period label starts with the time of the failed cycle.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(folder->database.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    const QDateTime beforeFailure = QDateTime::currentDateTime();
    const int dropped = sqlite3_exec(db, "DROP TABLE transfers", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(dropped, SQLITE_OK);
    const auto reason = [](const AccessibleNode& n) {
        return n.role == QLatin1String("label") && n.name.startsWith(QStringLiteral("Период")) &&
               !n.description.isEmpty();
    };
    tree = treeWhen([&](const QList<AccessibleNode>& nodes) { return findNode(nodes, reason); });
    const AccessibleNode* label = findNode(tree, reason);
    ASSERT_TRUE(label) << "the label never told why the cycle failed";
    const QString when = label->description.section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(
        isTimeBetween(when, beforeFailure, QDateTime::currentDateTime(), QLatin1String(c.dateTimeFormat)))
        << label->description.toStdString();
    EXPECT_TRUE(label->description.contains(QStringLiteral("no such table")))
        << label->description.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Locales, WindowTextsE2E, ::testing::ValuesIn(Cases),
    [](const ::testing::TestParamInfo<LocaleCase>& param) {
        QString name = QLatin1String(param.param.locale);
        name.replace(QLatin1Char('.'), QLatin1Char('_')).replace(QLatin1Char('-'), QString());
        return name.toStdString();
    });

} // namespace
} // namespace quelvane::e2e
