#pragma once

#include "app/FramedSize.h"
#include "monitor/AccessibleStatus.h"
#include "monitor/CycleRunner.h"
#include "monitor/FailureReason.h"
#include "monitor/ResultGrid.h"
#include "monitor/ResultGridModel.h"
#include "monitor/StatusIndicator.h"
#include "platform/LongTimer.h"
#include "platform/SettingsFile.h"
#include "print/PrintWindows.h"
#include "tray/DesktopNotifier.h"
#include "tray/TrayPresence.h"

#include <memory>
#include <QDateTime>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;

// The main window: a thin hall whose handlers hand their work to the rooms that own it.
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    // The settings are read from settingsPath when the window is first shown; values, dates and
    // times are shown in the regional formats taken at start-up.
    explicit TForm1(const quelvane::RegionalFormats& formats,
                    QString settingsPath = quelvane::settingsFilePath());
    ~TForm1() override;

    // Components, named as the form describes them: operators' documents use these names, so
    // each keeps its name and says its role here. Declaration order is the reverse of the order in
    // which the exit sequence releases them.
    // The query: connects, runs and fetches on a thread of its own, one refresh cycle at a time.
    quelvane::CycleRunner ADOQuery1;
    quelvane::LongTimer Timer1;                 // the refresh period; each tick runs a cycle
    QTableView* StringGrid1 = nullptr;          // the last cycle's rows, the field names as header
    QWidget* Panel1 = nullptr;                  // the strip below the grid: label and buttons
    QPushButton* BitBtn1 = nullptr;             // Retry: runs a cycle now
    QLabel* Label1 = nullptr;                   // the refresh period; carries the spoken status
    quelvane::StatusIndicator toolbarImageList; // the status: its picture is the icon the tray shows
    QObject* ActionList1 = nullptr;             // owns the form's actions
    QAction* exitAction = nullptr;              // ends the program
    QMenu* mnuTray = nullptr;                   // the tray icon's menu
    QAction* N1 = nullptr;                      // the tray menu's item for exitAction
    QPushButton* BitBtn3 = nullptr;             // Print: opens the report in a print window

    // The form's handlers, named as the form's events are.
    void FormCreate();
    void Timer1Timer(); // a refresh cycle: the timer's tick and Retry (BitBtn1) alike
    void FormClose();
    void FormShow(); // the first showing: reads and applies the settings
    void exitActionExecute();
    void FormActivate(); // a first activation before any cycle: green status, then into the tray
    void FormDestroy();  // takes the tray icon away
    void BitBtn3Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void placePanelButtons();
    void cycleFinished(const quelvane::FinishedCycle& cycle);
    void onRefreshOutcome(const quelvane::RefreshOutcome& outcome);
    void WMSysCommandMinimize(); // minimizing hides the window into the tray
    void UpdateTrayIcon(quelvane::TrayPresence::Operation code);

    const quelvane::RegionalFormats m_formats;
    // The last cycle's grid, shared with the query's thread, which writes the next one apart.
    std::shared_ptr<const quelvane::ResultGrid> m_grid = std::make_shared<const quelvane::ResultGrid>();
    quelvane::ResultGridModel m_gridModel{*m_grid};
    std::unique_ptr<quelvane::TrayPresence> m_tray;
    QString m_settingsPath;
    quelvane::FramedSize m_outerSize;
    bool m_shownOnce = false;
    bool m_cycleHasRun = false;
    quelvane::FailureReason m_failureReason;
    quelvane::DesktopNotifier m_notifier;
    quelvane::AccessibleStatus m_spokenStatus; // on Label1
    // Declared last: the print windows go first when the window is destroyed.
    quelvane::PrintWindows m_printWindows;
};

// The main window, set by start-up.
extern TForm1* Form1;
// The statement file from the settings; empty until they are applied.
extern QString SqlFileName;
