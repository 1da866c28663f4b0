// The print window and the Print button on the offscreen platform. The CUPS client is pointed at a
// printer that does not exist, so every print here meets "no default printer" and makes no job.
#include "app/Application.h"
#include "print/PrintWindows.h"
#include "print/ReportBuilder.h"
#include "print/TPrintForm.h"
#include "PrintTestSupport.h"
#include "support/RecordingPresenter.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTextEdit>

using namespace quelvane;

namespace {

const QString NoDefaultPrinterBox = QStringLiteral("There is no default printer currently selected.");

const QByteArray Transfers = "create table t(id integer, payee text, amount text, note text);"
                             "insert into t values(7, 'перевод 12', '250,00', null);"
                             "insert into t values(8, 'ООО \"Ромашка\"', '10', 'Иванов');";
const QByteArray SelectTransfers = "select id, payee, amount, note from t order by id";

class PrintWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::errorBoxes().texts.clear();
        test::errorBoxes().titles.clear();
    }

    test::ScopedEnv noPrinter{"LPDEST", test::NoSuchPrinter};
};

void pressKey(QWidget* target, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

} // namespace

TEST_F(PrintWindowTest, PrintButtonShowsTheGridsReportAndKeepsItWhenPrintingFails)
{
    test::MainOnDatabase main(QStringLiteral("Касса 1"), Transfers, SelectTransfers);
    TForm1& f = main.form();
    ASSERT_TRUE(test::refresh(f));

    const QDateTime before = QDateTime::currentDateTime();
    f.BitBtn3->click();
    const QDateTime after = QDateTime::currentDateTime();

    ASSERT_FALSE(PrintForm.isNull());
    TPrintForm* window = PrintForm;
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), nullptr);
    const QStringList lines = test::windowLines(*window);
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(test::isTitleAt(lines[0], QStringLiteral("Касса 1"), before, after))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QStringLiteral("7,\"перевод 12\",\"250,00\","));
    EXPECT_EQ(lines[3], QStringLiteral("8,\"ООО \"\"Ромашка\"\"\",10,Иванов"));
    EXPECT_EQ(test::errorBoxes().texts, QStringList{NoDefaultPrinterBox});

    // The report is a snapshot: a later cycle with other rows leaves it as it was.
    main.changeDatabase("delete from t; insert into t values(9, 'x', '1', 'y');");
    ASSERT_TRUE(test::refresh(f));
    EXPECT_EQ(f.StringGrid1->model()->index(0, 0).data().toString(), QStringLiteral("9"));
    EXPECT_EQ(test::windowLines(*window), lines);

    // Printing again looks for a default printer again; the window stays open.
    window->BitBtn1->click();
    EXPECT_EQ(test::errorBoxes().texts, (QStringList{NoDefaultPrinterBox, NoDefaultPrinterBox}));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(PrintWindowTest, BeforeTheFirstCycleTheReportHoldsOneComma)
{
    test::MainOnDatabase main(QString(), Transfers, SelectTransfers);
    const QDateTime before = QDateTime::currentDateTime();
    main.form().BitBtn3->click();
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_FALSE(PrintForm.isNull());
    const QStringList lines = test::windowLines(*PrintForm);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(test::isTitleAt(lines[0], QString(), before, after)) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral(" на ")));
    EXPECT_EQ(lines[1], QString());
    EXPECT_EQ(lines[2], QStringLiteral(","));
}

// A report longer than the window opens at its top, the title line in view, the caret before it.
TEST_F(PrintWindowTest, ALongReportOpensAtItsTopWithTheCaretAtTheStart)
{
    test::MainOnDatabase main(QStringLiteral("Длинный"),
                              "create table t(id integer, payee text, amount text, note text);"
                              "with recursive n(i) as (select 1 union all select i + 1 from n where i < 80)"
                              " insert into t select i, 'payee', '1', null from n;",
                              SelectTransfers);
    ASSERT_TRUE(test::refresh(main.form()));
    main.form().BitBtn3->click();
    ASSERT_FALSE(PrintForm.isNull());
    ASSERT_EQ(test::windowLines(*PrintForm).size(), 82);
    QTextEdit& text = *PrintForm->RichEdit1;
    QCoreApplication::processEvents();
    ASSERT_GT(text.verticalScrollBar()->maximum(), 0) << "the report fits the window";
    EXPECT_EQ(text.verticalScrollBar()->value(), 0);
    EXPECT_EQ(text.textCursor().position(), 0);
    EXPECT_EQ(text.cursorForPosition(QPoint(2, 2)).blockNumber(), 0);
}

TEST_F(PrintWindowTest, WindowSettingsFocusAndKeys)
{
    test::MainOnDatabase main(QStringLiteral("K"), Transfers, SelectTransfers);
    main.form().BitBtn3->click();
    QPointer<TPrintForm> window = PrintForm;
    ASSERT_FALSE(window.isNull());

    EXPECT_EQ(window->windowTitle(), QStringLiteral("Печать"));
    EXPECT_EQ(window->frameGeometry().size(), QSize(664, 313));
    EXPECT_EQ(window->font().pointSize(), 8);
    EXPECT_EQ(window->BitBtn1->text(), QStringLiteral("Print"));
    EXPECT_EQ(window->BitBtn1->icon().pixmap(QSize(16, 16)).size(), QSize(16, 16));
    EXPECT_EQ(window->BitBtn2->text(), QStringLiteral("&Close"));
    // The door is drawn 18 pixels square in both its states, not a smaller picture in that room.
    EXPECT_EQ(window->BitBtn2->iconSize(), QSize(18, 18));
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
        EXPECT_EQ(window->BitBtn2->icon().pixmap(QSize(18, 18), mode).size(), QSize(18, 18)) << mode;
    EXPECT_TRUE(window->RichEdit1->isReadOnly());
    EXPECT_EQ(window->RichEdit1->font().pointSize(), 12);
    // The text above a 38 pixel panel, whose buttons keep their distance from its right edge (the
    // form was laid out 656 pixels wide inside its frame).
    const auto checkLayout = [&] {
        const int w = window->width();
        const int h = window->height();
        EXPECT_EQ(window->RichEdit1->geometry(), QRect(0, 0, w, h - 38));
        EXPECT_EQ(window->Panel1->geometry(), QRect(0, h - 38, w, 38));
        EXPECT_EQ(window->BitBtn1->geometry(), QRect(w - (656 - 491), 8, 71, 25));
        EXPECT_EQ(window->BitBtn2->geometry(), QRect(w - (656 - 569), 8, 71, 25));
    };
    checkLayout();
    window->resize(window->width() + 100, window->height() + 50);
    checkLayout();

    ASSERT_TRUE(test::waitFor([&] { return QApplication::focusWidget() == window->BitBtn1; }));
    // Enter presses the focused Print button: a second print, a second error box.
    pressKey(window->BitBtn1, Qt::Key_Return);
    EXPECT_EQ(test::errorBoxes().texts, (QStringList{NoDefaultPrinterBox, NoDefaultPrinterBox}));

    // Esc in the text box is the text box's own.
    window->RichEdit1->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return window->RichEdit1->hasFocus(); }));
    pressKey(window->RichEdit1, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());

    // Elsewhere it presses Close, which disposes of the window.
    window->BitBtn1->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return window->BitBtn1->hasFocus(); }));
    pressKey(window->BitBtn1, Qt::Key_Escape);
    EXPECT_TRUE(test::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }));
}

TEST_F(PrintWindowTest, CloseDisposesOfItsOwnWindowOnlyAndTheCloseBoxOnlyHides)
{
    test::MainOnDatabase main(QStringLiteral("K"), Transfers, SelectTransfers);
    TForm1& f = main.form();
    f.BitBtn3->click();
    const QPointer<TPrintForm> first = PrintForm;
    f.BitBtn3->click();
    const QPointer<TPrintForm> second = PrintForm;
    f.BitBtn3->click();
    const QPointer<TPrintForm> third = PrintForm;
    ASSERT_TRUE(first && second && third);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);

    second->BitBtn2->click();
    EXPECT_TRUE(test::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return second.isNull();
    }));
    ASSERT_TRUE(first && third);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(third->isVisible());
    EXPECT_EQ(PrintForm, third);

    // The caption's close box only hides; the window goes with the main window.
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(first.isNull());
    EXPECT_FALSE(first->isVisible());

    main.destroyForm();
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(third.isNull());
    EXPECT_TRUE(PrintForm.isNull());
}

TEST_F(PrintWindowTest, ReportBeyondTheTextCapacityIsRefusedAndNotShown)
{
    ResultGrid grid;
    grid.setRowCount(5);
    grid.setCell(0, 1, QStringLiteral("first"));
    grid.setCell(0, 2, QStringLiteral("second"));
    grid.setCell(0, 3, QString(TPrintForm::TextCapacity, QLatin1Char('x')));
    grid.setCell(0, 4, QStringLiteral("after"));
    PrintWindows windows{test::dottedFormats()};
    runHandler([&] { windows.openReport(QStringLiteral("K"), grid); });
    EXPECT_EQ(test::errorBoxes().texts, QStringList{QStringLiteral("RichEdit line insertion error.")});
    ASSERT_FALSE(PrintForm.isNull());
    EXPECT_FALSE(PrintForm->isVisible());
    // The lines up to the one that no longer fits are in the box, a paragraph each.
    const QStringList lines =
        reportLines(QStringLiteral("K"), QDateTime::currentDateTime(), test::dottedFormats(), grid);
    const auto huge = std::find_if(lines.cbegin(), lines.cend(), [](const QString& line) {
        return line.size() >= TPrintForm::TextCapacity;
    });
    const qsizetype refused = huge - lines.cbegin();
    ASSERT_GT(refused, 1);
    const QStringList shown = PrintForm->RichEdit1->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(shown.size(), refused);
    EXPECT_EQ(shown.mid(1), lines.mid(1, refused - 1));
}

// With no notification area on the offscreen platform the window minimizes where it would go into
// the tray; the tray itself is for the tests on a real X display.
TEST_F(PrintWindowTest, ReturningFromAPrintWindowSendsTheMainWindowAway)
{
    test::MainOnDatabase main(QStringLiteral("K"), Transfers, SelectTransfers);
    TForm1& f = main.form();
    ASSERT_TRUE(test::waitFor([&] { return f.isMinimized(); })); // its first activation

    const auto focusMainWindow = [&] {
        f.showNormal();
        f.activateWindow();
        f.BitBtn1->setFocus();
        return test::waitFor([&] { return f.isMinimized() || f.BitBtn1->hasFocus(); });
    };
    // Still the focused form: coming back changes nothing.
    ASSERT_TRUE(focusMainWindow());
    EXPECT_FALSE(f.isMinimized());

    f.BitBtn3->click();
    const QPointer<TPrintForm> window = PrintForm;
    ASSERT_TRUE(test::waitFor([&] { return window && window->BitBtn1->hasFocus(); }));
    ASSERT_TRUE(focusMainWindow());
    EXPECT_TRUE(f.isMinimized());
    // A restore from minimized is no return from the print window: the window stays.
    ASSERT_TRUE(focusMainWindow());
    EXPECT_FALSE(f.isMinimized());

    // The print window is the focused form again, then closed with its Close button: the main
    // window's next focus sends it away too.
    window->activateWindow();
    window->BitBtn1->setFocus();
    ASSERT_TRUE(test::waitFor([&] { return window->BitBtn1->hasFocus(); }));
    window->BitBtn2->click();
    ASSERT_TRUE(test::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }));
    ASSERT_TRUE(focusMainWindow());
    EXPECT_TRUE(f.isMinimized());
}
