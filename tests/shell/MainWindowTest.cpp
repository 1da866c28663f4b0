#include "shell/TForm1.h"
#include "support/FormCycle.h"
#include "support/RecordingPresenter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

using namespace quelvane;

namespace {

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        test::errorBoxes().texts.clear();
        test::errorBoxes().titles.clear();
        SqlFileName.clear();
    }

    // Shows a main window reading its settings from dir/quelvane.ini (absent when ini is null).
    TForm1& showForm(const char* ini)
    {
        if (ini)
            test::writeFile(dir, QStringLiteral("quelvane.ini"), ini);
        form = std::make_unique<TForm1>(test::dottedFormats(), dir.filePath(QStringLiteral("quelvane.ini")));
        form->show();
        return *form;
    }

    // A SQLite database with `rows` waiting transfers and the settings naming it.
    QByteArray demoSettings(int rows)
    {
        QByteArray script = "create table transfers(id integer, payee text);";
        for (int i = 1; i <= rows; ++i)
            script += "insert into transfers values(" + QByteArray::number(i) + ", 'payee " +
                      QByteArray::number(i) + "');";
        const test::MonitorFiles files =
            test::writeMonitorFiles(dir, script, "select id, payee from transfers order by id");
        return QStringLiteral("[Params]\nCaption=Ready\nUDL=%1\nSqlfile=%2\n")
            .arg(files.dataLink, files.statement)
            .toUtf8();
    }

    // Runs the application's loop; false when nothing ended it within the deadline.
    static bool runLoopUntilQuit()
    {
        bool timedOut = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            timedOut = true;
            QCoreApplication::quit();
        });
        guard.start(10000);
        QApplication::exec();
        return !timedOut;
    }

    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
};

} // namespace

TEST_F(MainWindowTest, SettingsAreAppliedWhenFirstShown)
{
    const struct
    {
        const char* ini; // null: no settings file
        const char* caption;
        const char* label;
        std::uint32_t interval;
        bool enabled;
        const char* connection;
        const char* sqlFile;
        const char* errorBox; // empty: none
    } cases[] = {
        {nullptr, "...", "Период автоматическго обновления - 0 мс", 0, false, "FILE NAME=tramesk.udl",
         "query.sql", ""},
        {"[Params]\nTimer=-1\n", "...", "Период автоматическго обновления - 4294967295 мс", 4294967295u, true,
         "FILE NAME=tramesk.udl", "query.sql", ""},
        {"[Params]\nTimer=4294967296\n", "...", "Период автоматическго обновления - 0 мс", 0, false,
         "FILE NAME=tramesk.udl", "query.sql", ""},
        {"[Params]\nTimer=$3E8\n", "...", "Период автоматическго обновления - 1000 мс", 1000, true,
         "FILE NAME=tramesk.udl", "query.sql", ""},
        {"[params]\nTIMER=0x3E8\nUDL=other.udl\nSqlfile=sub/q.sql\nCaption=Касса 1\n", "Касса 1",
         "Период автоматическго обновления - 1000 мс", 1000, true, "FILE NAME=other.udl", "sub/q.sql", ""},
        {"[Params]\nCaption=\n", "", "Период автоматическго обновления - 0 мс", 0, false,
         "FILE NAME=tramesk.udl", "query.sql", ""},
        // A bad period: the caption is applied, the rest keeps what the form had.
        {"[Params]\nCaption=C\nTimer=\nUDL=x.udl\nSqlfile=x.sql\n", "C", "Label1", 3000, false,
         "FILE NAME=tramesk.udl", "", "'' is not a valid integer value."},
        {"[Params]\nCaption=C\nTimer=10s\n", "C", "Label1", 3000, false, "FILE NAME=tramesk.udl", "",
         "'10s' is not a valid integer value."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "(no settings file)");
        QFile::remove(dir.filePath(QStringLiteral("quelvane.ini")));
        SetUp();
        TForm1& f = showForm(c.ini);
        EXPECT_EQ(f.windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(f.Label1->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(f.Timer1.interval(), c.interval);
        EXPECT_EQ(f.Timer1.enabled(), c.enabled);
        EXPECT_EQ(f.ADOQuery1.connectionString(), QString::fromUtf8(c.connection));
        EXPECT_EQ(SqlFileName, QString::fromUtf8(c.sqlFile));
        const QStringList expectedBoxes =
            *c.errorBox ? QStringList{QString::fromUtf8(c.errorBox)} : QStringList{};
        EXPECT_EQ(test::errorBoxes().texts, expectedBoxes);
        form.reset();
    }
}

TEST_F(MainWindowTest, ErrorBoxIsTitledWithTheApplicationTitle)
{
    showForm("[Params]\nTimer=abc\n");
    ASSERT_EQ(test::errorBoxes().titles.size(), 1);
    EXPECT_EQ(test::errorBoxes().titles[0], QStringLiteral("test_main_window"));
}

TEST_F(MainWindowTest, GridIsHiddenUntilTheFirstCycleAndRefreshRunsOne)
{
    TForm1& f = showForm(demoSettings(2).constData());
    EXPECT_FALSE(f.Timer1.enabled());
    EXPECT_FALSE(f.StringGrid1->isVisibleTo(&f));
    EXPECT_EQ(f.StringGrid1->model()->columnCount(), 2);
    EXPECT_EQ(f.StringGrid1->columnWidth(0), 64);
    EXPECT_EQ(f.StringGrid1->columnWidth(1), 79);

    // The view is told before the grid changes, and reads it again once the cycle is over.
    const QAbstractItemModel* model = f.StringGrid1->model();
    QList<int> rowsSeen;
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset,
                     [&] { rowsSeen.append(model->rowCount()); });
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { rowsSeen.append(model->rowCount()); });
    ASSERT_TRUE(test::refresh(f));
    EXPECT_EQ(rowsSeen, (QList<int>{1, 2}));
    EXPECT_TRUE(f.StringGrid1->isVisibleTo(&f));
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("payee"));
    EXPECT_EQ(model->index(1, 1).data().toString(), QStringLiteral("payee 2"));
    EXPECT_EQ(f.StringGrid1->columnWidth(1), 8 * 7 + 10);
    EXPECT_TRUE(f.Label1->toolTip().isEmpty());
}

TEST_F(MainWindowTest, PeriodicRefreshFillsTheGrid)
{
    QByteArray ini = demoSettings(1);
    ini += "Timer=20\n";
    TForm1& f = showForm(ini.constData());
    EXPECT_TRUE(test::waitFor(
        [&] { return f.StringGrid1->model()->rowCount() == 1 && f.StringGrid1->isVisibleTo(&f); }));
    EXPECT_EQ(f.StringGrid1->model()->index(0, 1).data().toString(), QStringLiteral("payee 1"));
}

TEST_F(MainWindowTest, FailedCycleTellsWhyUntilTheNextGoodOne)
{
    TForm1& f = showForm(demoSettings(1).constData());
    const QString sql = SqlFileName;
    SqlFileName = dir.filePath(QStringLiteral("missing.sql"));
    ASSERT_TRUE(test::refresh(f));
    EXPECT_TRUE(test::errorBoxes().texts.isEmpty()); // no message box inside the cycle
    const QString why = f.Label1->toolTip();
    EXPECT_TRUE(why.contains(QStringLiteral("missing.sql"))) << why.toStdString();
    EXPECT_EQ(f.StringGrid1->toolTip(), why);
    SqlFileName = sql;
    ASSERT_TRUE(test::refresh(f));
    EXPECT_TRUE(f.Label1->toolTip().isEmpty());
    EXPECT_TRUE(f.StringGrid1->toolTip().isEmpty());
}

TEST_F(MainWindowTest, ExitCommandEndsTheProgramWithoutClosingTheWindow)
{
    TForm1& f = showForm(nullptr);
    QTimer::singleShot(0, f.exitAction, &QAction::trigger);
    EXPECT_TRUE(runLoopUntilQuit());
    EXPECT_TRUE(f.isVisible()); // the close road did not run
}

TEST_F(MainWindowTest, ClosingTheWindowEndsTheProgram)
{
    TForm1& f = showForm(nullptr);
    // Without a tray here the first activation leaves the window minimized; close it after that.
    ASSERT_TRUE(test::waitFor([&] { return f.isMinimized(); }));
    QTimer::singleShot(0, &f, &QWidget::close);
    EXPECT_TRUE(runLoopUntilQuit());
    EXPECT_FALSE(f.isVisible());
}

TEST_F(MainWindowTest, CannotBeMaximizedAndButtonsStayBottomRight)
{
    TForm1& f = showForm(nullptr);
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    f.resize(700, 400);
    QCoreApplication::processEvents();
    const int right = f.Panel1->width();
    EXPECT_EQ(right - f.BitBtn1->geometry().right() - 1, 4);
    EXPECT_EQ(right - f.BitBtn3->geometry().right() - 1, 75);
    EXPECT_EQ(f.Panel1->geometry().bottom(), f.height() - 1);
}

// A cycle refills the grid in place: the selected range and the current cell stay where the rows
// still are, cut at the new last row, and the grid stays scrolled where it was.
TEST_F(MainWindowTest, SelectionCurrentCellAndScrollSurviveACycle)
{
    TForm1& f = showForm(demoSettings(60).constData());
    ASSERT_TRUE(test::refresh(f));
    QTableView& grid = *f.StringGrid1;
    QItemSelectionModel& selection = *grid.selectionModel();
    const QAbstractItemModel& model = *grid.model();
    ASSERT_EQ(model.rowCount(), 60);
    selection.select(QItemSelection(model.index(2, 0), model.index(40, 1)),
                     QItemSelectionModel::ClearAndSelect);
    selection.setCurrentIndex(model.index(40, 1), QItemSelectionModel::NoUpdate);
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum() / 2);
    const int scrolled = grid.verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);

    ASSERT_TRUE(test::refresh(f));
    const QItemSelection whole(model.index(2, 0), model.index(40, 1));
    EXPECT_EQ(selection.selectedIndexes().size(), whole.indexes().size());
    EXPECT_TRUE(selection.isSelected(model.index(2, 0)) && selection.isSelected(model.index(40, 1)));
    EXPECT_EQ(selection.currentIndex(), model.index(40, 1));
    EXPECT_EQ(grid.verticalScrollBar()->value(), scrolled);

    // Fewer rows: the range ends at the new last row, and so does the current cell.
    test::makeSqliteDatabase(dir.filePath(QStringLiteral("transfers.db")),
                             "delete from transfers where id > 20");
    ASSERT_TRUE(test::refresh(f));
    ASSERT_EQ(model.rowCount(), 20);
    EXPECT_EQ(selection.selectedIndexes().size(), 2 * 18);
    EXPECT_TRUE(selection.isSelected(model.index(19, 1)));
    EXPECT_FALSE(selection.isSelected(model.index(1, 0)));
    EXPECT_EQ(selection.currentIndex(), model.index(19, 1));

    // No rows at all: nothing is left to select.
    test::makeSqliteDatabase(dir.filePath(QStringLiteral("transfers.db")), "delete from transfers");
    ASSERT_TRUE(test::refresh(f));
    EXPECT_FALSE(selection.hasSelection());
}

// The Retry glyph: two curved arrows, each the other turned half round, in both its states.
TEST_F(MainWindowTest, RetryGlyphIsTwoCurvedArrows)
{
    TForm1& f = showForm(nullptr);
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        SCOPED_TRACE(mode);
        const QImage glyph = f.BitBtn1->icon().pixmap(QSize(16, 16), mode).toImage();
        ASSERT_EQ(glyph.size(), QSize(16, 16));
        const auto inked = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < 16 && y < 16 && qAlpha(glyph.pixel(x, y)) >= 128;
        };
        // The inked pixels in pieces that touch (corners too).
        std::vector<int> pieces;
        std::vector<bool> seen(256, false);
        for (int start = 0; start < 256; ++start) {
            if (seen[start] || !inked(start % 16, start / 16))
                continue;
            int size = 0;
            std::vector<int> todo{start};
            seen[start] = true;
            while (!todo.empty()) {
                const int at = todo.back();
                todo.pop_back();
                ++size;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int x = at % 16 + dx, y = at / 16 + dy;
                        if (inked(x, y) && !seen[y * 16 + x]) {
                            seen[y * 16 + x] = true;
                            todo.push_back(y * 16 + x);
                        }
                    }
            }
            pieces.push_back(size);
        }
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_GE(std::min(pieces[0], pieces[1]), 20);
        int unlike = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                unlike += inked(x, y) != inked(15 - x, 15 - y) ? 1 : 0;
        EXPECT_LE(unlike, 4);
    }
}

// The longest period reads whole in the label, which ends where the buttons begin; the form's face
// where one of its widths is installed, else a smaller size of the face there is.
TEST_F(MainWindowTest, LongestPeriodReadsWholeBeforeTheButtons)
{
    TForm1& f = showForm("[Params]\nTimer=4294967295\n");
    const QLabel& label = *f.Label1;
    ASSERT_EQ(label.text(), QStringLiteral("Период автоматическго обновления - 4294967295 мс"));
    const auto readsWhole = [&] {
        EXPECT_EQ(label.pos(), QPoint(10, 16));
        EXPECT_EQ(label.geometry().right() + 1, f.BitBtn3->x());
        EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.text()), label.width());
        EXPECT_LE(label.geometry().bottom(), f.Panel1->height() - 1);
    };
    readsWhole();
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) {
        EXPECT_EQ(QFontInfo(label.font()).family(), QStringLiteral("Tahoma"));
        EXPECT_EQ(QFontInfo(label.font()).pixelSize(), QFontInfo(f.font()).pixelSize());
    }
    const QRect print = f.BitBtn3->geometry();

    // A wider face takes a smaller size; the controls stay where they are.
    f.Panel1->setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    f.resize(f.width() + 1, f.height());
    QCoreApplication::processEvents();
    EXPECT_LT(QFontInfo(label.font()).pixelSize(), QFontInfo(f.Panel1->font()).pixelSize());
    EXPECT_GE(QFontInfo(label.font()).pixelSize(), 7);
    readsWhole();
    EXPECT_EQ(f.BitBtn3->geometry(), print.translated(1, 0));
}

// While a statement waits on the database the window goes on answering: Retry returns at once,
// the grid and the status stay as the last cycle left them, and a second Retry starts no second
// cycle; the result then comes in whole, with its status.
TEST_F(MainWindowTest, ACycleRunsWhileTheWindowAnswersAndRetryDuringItStartsNoOther)
{
    TForm1& f = showForm(demoSettings(2).constData());
    ASSERT_TRUE(test::refresh(f));
    const QAbstractItemModel& model = *f.StringGrid1->model();
    const QString database = dir.filePath(QStringLiteral("transfers.db"));
    test::makeSqliteDatabase(database, "insert into transfers values(3, 'payee 3')");
    int handedOver = 0;
    QObject::connect(&f.ADOQuery1, &CycleRunner::finished, [&] { ++handedOver; });
    {
        test::SqliteLock lock(database);
        f.BitBtn1->click();
        ASSERT_TRUE(f.ADOQuery1.running());
        ASSERT_TRUE(test::waitForAWakingThread()) << "the statement did not start waiting";
        f.BitBtn1->click();
        EXPECT_EQ(model.rowCount(), 2);
        EXPECT_EQ(f.toolbarImageList.status(), YellowStatus);
        EXPECT_TRUE(f.ADOQuery1.running());
        EXPECT_EQ(handedOver, 0);
    }
    ASSERT_TRUE(test::waitFor([&] { return !f.ADOQuery1.running(); }));
    EXPECT_EQ(handedOver, 1);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(2, 1).data().toString(), QStringLiteral("payee 3"));
    // The dropped Retry never ran: the next one is the second cycle handed over.
    ASSERT_TRUE(test::refresh(f));
    EXPECT_EQ(handedOver, 2);
}

// Closing during a cycle does not wait for the database: the window goes at once, and the cycle's
// thread ends by itself once its call comes back.
TEST_F(MainWindowTest, ClosingDuringACycleAbandonsIt)
{
    showForm(demoSettings(1).constData());
    test::SqliteLock lock(dir.filePath(QStringLiteral("transfers.db")));
    form->BitBtn1->click();
    ASSERT_TRUE(test::waitForAWakingThread()) << "the statement did not start waiting";
    form.reset();
    EXPECT_EQ(CycleRunner::abandonedCycles(), 1);
    lock.release();
    EXPECT_TRUE(test::waitFor([] { return CycleRunner::abandonedCycles() == 0; }));
}
