/*
 * Runs the main window, from the settings read at its first showing to the result of each refresh
 * cycle on screen. Timer1's tick and the Retry button both start a cycle on ADOQuery1, whose
 * finished signal brings the outcome to cycleFinished; that replays the reports into the status
 * and tray icon, switches the grid and passes an error on as an exception. The constructor must
 * build the controls before the spoken status, the tray and the signal connections that use them.
 * Signal and window events reach the form's handlers through runHandler, and m_shownOnce and
 * m_cycleHasRun keep first-time work from being repeated over real state.
 */
#include "shell/TForm1.h"

#include "app/Application.h"
#include "app/FocusedFormTracker.h"
#include "monitor/GridPalette.h"
#include "platform/IntConv.h"
#include "shell/LabelFit.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TForm1* Form1 = nullptr;
QString SqlFileName;

using namespace quelvane;

namespace {

// The form was laid out for a client area of this width; the panel's buttons keep their distance
// from its right edge.
constexpr int DesignClientWidth = 442;
constexpr QSize OuterSize(450, 280);
constexpr int PanelHeight = 37;
constexpr int LabelLeft = 10;
constexpr int LabelTop = 16;
constexpr int ButtonTop = 5;
constexpr int ButtonHeight = 28;
constexpr int RetryButtonLeft = 368;
constexpr int RetryButtonWidth = 70;
constexpr int PrintButtonLeft = 296;
constexpr int PrintButtonWidth = 71;
// Distances from the panel's right edge to each button's left edge: 442 - 368 = 74 for Retry and
// 442 - 296 = 146 for Print. Print ends at 296 + 71 = 367, one pixel short of Retry, so a change
// to one position or width has to be checked against the other.
constexpr int RetryButtonRight = DesignClientWidth - RetryButtonLeft;
constexpr int PrintButtonRight = DesignClientWidth - PrintButtonLeft;
// A grid row is this much taller than its font's height.
constexpr int RowPadding = 6;

// The label beside the buttons, word for word as operators know it, the misspelling too.
QString refreshPeriodLabel(std::uint32_t period)
{
    return QStringLiteral("Период автоматическго обновления - %1 мс").arg(period);
}

QIcon glyph(const QString& normal, const QString& disabled = QString())
{
    QIcon icon(normal);
    // With no picture given for the disabled state, Qt derives one from the normal picture.
    if (!disabled.isEmpty())
        icon.addFile(disabled, QSize(), QIcon::Disabled);
    return icon;
}

} // namespace

TForm1::TForm1(const RegionalFormats& formats, QString settingsPath)
    : QWidget(nullptr), ADOQuery1(formats), m_formats(formats), m_settingsPath(std::move(settingsPath)),
      m_outerSize(*this, OuterSize, FramedSize::Centred), m_printWindows(formats)
{
    setObjectName(QStringLiteral("Form1"));
    // CustomizeWindowHint drops the default title bar hints, so just the ones listed are asked
    // for; maximizing is left out, and changeEvent turns it back where it is offered all the same.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Переводы готовые к отправке"));
    // Set before buildControls, which measures the grid's font once to fix the row height.
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    setAutoFillBackground(true);

    Timer1.setObjectName(QStringLiteral("Timer1"));
    // Holds until FormShow puts the period from the settings in its place.
    Timer1.setInterval(3000);
    buildControls();
    m_spokenStatus.setCarrier(Label1);
    m_spokenStatus.tell(GreenStatus, 0, {});

    m_tray = std::make_unique<TrayPresence>(this, mnuTray);
    FocusedFormTracker::instance().registerForm(this, [this] { runHandler([this] { FormActivate(); }); });

    connect(&Timer1, &LongTimer::timeout, this, [this] { runHandler([this] { Timer1Timer(); }); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { runHandler([this] { Timer1Timer(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { runHandler([this] { BitBtn3Click(); }); });
    connect(exitAction, &QAction::triggered, this, [this] { runHandler([this] { exitActionExecute(); }); });
    connect(&ADOQuery1, &CycleRunner::finished, this,
            [this](const FinishedCycle& cycle) { runHandler([&] { cycleFinished(cycle); }); });

    FormCreate();
}

TForm1::~TForm1()
{
    // The members are still alive in the destructor's body, so the window is hidden and
    // FormDestroy can still reach m_tray before it is released.
    hide();
    runHandler([this] { FormDestroy(); });
}

void TForm1::buildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    StringGrid1 = new QTableView(this);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    // The model comes before the column widths below, since the header has no sections to size
    // without it.
    StringGrid1->setModel(&m_gridModel);
    StringGrid1->setAccessibleName(QStringLiteral("Платежи, готовые к отправке"));
    keepCellsInNormalColours(*StringGrid1);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A font height of 13, for example, gives rows of 19 pixels.
    StringGrid1->verticalHeader()->setDefaultSectionSize(StringGrid1->fontMetrics().height() + RowPadding);
    StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    StringGrid1->horizontalHeader()->setHighlightSections(false);
    StringGrid1->setShowGrid(true);
    StringGrid1->setWordWrap(false);
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the buttons rather than walking its cells.
    StringGrid1->setTabKeyNavigation(false);
    for (int c = 0; c < m_grid->colCount(); ++c)
        StringGrid1->setColumnWidth(c, m_grid->colWidth(c));
    // Hidden until the first cycle that ends without an error; cycleFinished shows it.
    StringGrid1->hide();
    layout->addWidget(StringGrid1, 1);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(PanelHeight);
    Panel1->installEventFilter(this);
    // While the grid is hidden the layout skips it, and this stretch keeps the panel at the
    // bottom. Once shown, the grid takes the free height, its factor being 1 against 0 here.
    layout->addStretch(0);
    layout->addWidget(Panel1);

    Label1 = new QLabel(QStringLiteral("Label1"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(LabelLeft, LabelTop);
    Label1->adjustSize();

    BitBtn1 = new QPushButton(
        glyph(QStringLiteral(":/glyphs/retry.png"), QStringLiteral(":/glyphs/retry-disabled.png")),
        QStringLiteral("&Retry"), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setToolTip(QStringLiteral("Обновить"));
    BitBtn1->setAutoDefault(true); // Enter presses it while it has the focus
    BitBtn1->setGeometry(RetryButtonLeft, ButtonTop, RetryButtonWidth, ButtonHeight);

    BitBtn3 =
        new QPushButton(glyph(QStringLiteral(":/glyphs/printer.png")), QStringLiteral("&Print"), Panel1);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setAutoDefault(true);
    BitBtn3->setGeometry(PrintButtonLeft, ButtonTop, PrintButtonWidth, ButtonHeight);

    setTabOrder(StringGrid1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn3);

    ActionList1 = new QObject(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    exitAction = new QAction(QStringLiteral("Закрыть"), ActionList1);
    exitAction->setObjectName(QStringLiteral("exitAction"));

    mnuTray = new QMenu(this);
    mnuTray->setObjectName(QStringLiteral("mnuTray"));
    N1 = mnuTray->addAction(exitAction->text());
    N1->setObjectName(QStringLiteral("N1"));
    // N1 is an action of its own, so text and enabled state are copied over whenever exitAction
    // changes. Setting them emits N1's signal, not exitAction's, so the copy does not loop.
    connect(exitAction, &QAction::changed, N1, [this] {
        N1->setText(exitAction->text());
        N1->setEnabled(exitAction->isEnabled());
    });
    connect(N1, &QAction::triggered, exitAction, &QAction::trigger);
}

// Needs the label and both buttons to exist. In a panel 600 wide Retry goes to 600 - 74 = 526 and
// Print to 600 - 146 = 454, which leaves the label, starting at 10, a room of 444. Print moves
// first because the label is fitted up to its new position.
void TForm1::placePanelButtons()
{
    const int width = Panel1->width();
    BitBtn1->move(width - RetryButtonRight, ButtonTop);
    BitBtn3->move(width - PrintButtonRight, ButtonTop);
    fitLabelBefore(*Label1, BitBtn3->x());
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Panel1 && event->type() == QEvent::Resize)
        placePanelButtons();
    return QWidget::eventFilter(watched, event);
}

void TForm1::FormCreate()
{
    // The query holds no result between cycles: there is nothing to close.
}

void TForm1::FormShow()
{
    const SettingsFile settings = SettingsFile::read(m_settingsPath);
    setWindowTitle(settings.caption);
    const std::uint32_t period = refreshPeriodFrom(strToInt64(settings.timer));
    Timer1.setInterval(period);
    // A period of 0 does not start the timer; Retry still runs cycles.
    if (period > 0)
        Timer1.setEnabled(true);
    // The text is set before the fit, which measures it to choose the font size.
    Label1->setText(refreshPeriodLabel(period));
    fitLabelBefore(*Label1, BitBtn3->x());
    ADOQuery1.setConnectionString(dataLinkConnectionString(settings.udl));
    SqlFileName = settings.sqlFile;
    m_notifier.setEnabled(settings.notify == QStringLiteral("1"));
    m_notifier.setPeriod(std::chrono::milliseconds(period));
}

// Nothing here restarts Timer1, so pressing Retry does not put off the next tick.
void TForm1::Timer1Timer()
{
    // A tick or a click while a cycle runs is dropped (see CycleRunner).
    ADOQuery1.start(SqlFileName);
}

void TForm1::cycleFinished(const FinishedCycle& cycle)
{
    // The reports are replayed after the cycle is over, so its start is noted here, just ahead of
    // them.
    m_failureReason.cycleStarted();
    for (const RefreshOutcome& outcome : cycle.reports)
        onRefreshOutcome(outcome);
    if (cycle.grid) {
        // Lives to the end of the block and so spans both switches. The model gets the new grid
        // before m_grid lets go of the old one; the other way round, the model could be left
        // referring to a released grid.
        const ResultGridModel::Reset reset(m_gridModel, StringGrid1);
        m_gridModel.setGrid(*cycle.grid);
        m_grid = cycle.grid;
    }
    m_cycleHasRun = true;
    // Rethrown after the reports and any grid have been taken over, so status and data are current
    // when the exception reaches runHandler. The steps below are for cycles without an error.
    if (cycle.error)
        std::rethrow_exception(cycle.error);

    // Widths are applied anew each time, as a new result may have other columns.
    for (int c = 0; c < m_grid->colCount(); ++c)
        StringGrid1->setColumnWidth(c, m_grid->colWidth(c));
    StringGrid1->show();
    StringGrid1->repaint();

    UpdateTrayIcon(TrayPresence::Modify);
    const QString why =
        m_failureReason.text(toolbarImageList.status(), QDateTime::currentDateTime(), m_formats);
    Label1->setToolTip(why);
    StringGrid1->setToolTip(why);
    // One row is left out of the count passed on: a grid of 6 rows is announced as 5.
    m_notifier.cycleEnded(toolbarImageList.status(), windowTitle(), m_grid->rowCount() - 1, why);
    m_spokenStatus.tell(toolbarImageList.status(), m_grid->rowCount() - 1, why);
}

// Called for the reports in their order, so the status left at the end of a cycle is that of its
// last report. An opened result updates the tray icon at once, even if the cycle then ends in an
// error.
void TForm1::onRefreshOutcome(const RefreshOutcome& outcome)
{
    const StatusImage image = statusForOutcome(outcome);
    toolbarImageList.setStatus(image);
    m_failureReason.noteOutcome(outcome, image);
    if (outcome.kind == RefreshOutcome::ResultOpened)
        UpdateTrayIcon(TrayPresence::Modify);
}

void TForm1::FormClose()
{
    // A cycle still running is abandoned when the query goes with the window.
}

void TForm1::exitActionExecute()
{
    // exit rather than quit: from Qt 6.5 on, quit first asks every window to close, and a print
    // window only hides when asked.
    QCoreApplication::exit(0);
}

void TForm1::FormActivate()
{
    // Once a cycle has finished, its status stands and must not be painted over with green. Hiding
    // into the tray does not depend on this.
    if (!m_cycleHasRun) {
        toolbarImageList.setStatus(GreenStatus);
        UpdateTrayIcon(TrayPresence::Modify);
    }
    WMSysCommandMinimize();
}

void TForm1::FormDestroy()
{
    UpdateTrayIcon(TrayPresence::Delete);
}

void TForm1::BitBtn3Click()
{
    m_printWindows.openReport(windowTitle(), *m_grid);
}

void TForm1::WMSysCommandMinimize()
{
    m_tray->hideIntoTray();
}

void TForm1::UpdateTrayIcon(TrayPresence::Operation code)
{
    m_tray->update(code);
}

void TForm1::showEvent(QShowEvent* event)
{
    // The flag is set before the work, so FormShow is run once even if it fails, and coming back
    // from the tray neither rereads the settings nor moves the window.
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_outerSize.fit();
        centreOnScreen(*this);
        runHandler([this] { FormShow(); });
    }
    QWidget::showEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    runHandler([this] { FormClose(); });
    event->accept();
    // Closing the main window ends the program, once the close itself has finished.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

bool TForm1::event(QEvent* event)
{
    // The base class dispatches to showEvent, changeEvent and the like, so m_outerSize sees the
    // event after those have acted on it.
    const bool handled = QWidget::event(event);
    m_outerSize.windowEvent(*event);
    return handled;
}

void TForm1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The window has no maximize button, but some window managers (openbox) offer maximizing
    // anyway; such a request is turned back.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized)) {
        // Clears just the maximized bit, so a minimized window stays minimized. The call sends a
        // state change event of its own, which goes through this method again and reaches the tray
        // branches below; returning keeps this event from handling them a second time.
        setWindowState(windowState() & ~Qt::WindowMaximized);
        return;
    }
    // m_tray is null until the constructor has made it, and a state change may not touch it before
    // then.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_tray)
        runHandler([this] { WMSysCommandMinimize(); });
    else if (event->type() == QEvent::WindowStateChange && m_tray &&
             (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized))
        m_tray->restoredByDesktop();
}
