// XFCE's panel with its status tray: the program's entry is a StatusNotifierItem on the session
// bus, drawn by the panel, which calls the item's methods on clicks and shows its DBusMenu.
#include "StatusNotifierBus.h"
#include "support/TestSupport.h"
#include "TrayE2E.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>

namespace quelvane::e2e {
namespace {

class StatusNotifierE2E : public TrayE2E
{
protected:
    // The settings daemon the panel reads its configuration from, in the machine's library folder.
    static QString xfconfd()
    {
        QStringList folders{QStringLiteral("/usr/libexec"), QStringLiteral("/usr/lib")};
        for (const QString& multiarch :
             QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu*")}))
            folders << QStringLiteral("/usr/lib/") + multiarch;
        for (const QString& folder : folders)
            if (QFile::exists(folder + QStringLiteral("/xfce4/xfconf/xfconfd")))
                return folder + QStringLiteral("/xfce4/xfconf/xfconfd");
        return QStringLiteral("xfconfd");
    }

    void SetUp() override
    {
        TrayE2E::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QStringList missing;
        for (const QString& tool :
             {QStringLiteral("xfce4-panel"), QStringLiteral("dbus-daemon"), QStringLiteral("gdbus")})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                missing << tool;
        if (!QFile::exists(xfconfd()))
            missing << xfconfd();
        if (!missing.isEmpty()) {
            if (test::suiteRequiresAllComponents())
                FAIL() << "missing: " << missing.join(QLatin1Char(' ')).toStdString();
            GTEST_SKIP() << "no XFCE panel to test with, missing: "
                         << missing.join(QLatin1Char(' ')).toStdString();
        }
        ASSERT_TRUE(session.startSessionBus()) << session.error().toStdString();
        writePanelConfiguration();
        m_xfconfd = std::make_unique<Child>(xfconfd(), QStringList(), session.environment(), session.folder(),
                                            QDir(session.folder()).filePath(QStringLiteral("xfconfd.log")));
        ASSERT_TRUE(m_xfconfd->started());
        ASSERT_TRUE(startPanel());
    }

    void writePanelConfiguration()
    {
        const QString folder =
            QDir(session.folder()).filePath(QStringLiteral("home/.config/xfce4/xfconf/xfce-perchannel-xml"));
        QDir().mkpath(folder);
        // One dark panel along the top of the screen holding only the status tray.
        QFile file(QDir(folder).filePath(QStringLiteral("xfce4-panel.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="background-style" type="uint" value="1"/>
      <property name="background-rgba" type="array">
        <value type="double" value="0.25"/><value type="double" value="0.25"/>
        <value type="double" value="0.25"/><value type="double" value="1"/>
      </property>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)");
    }

    // Starts the panel and waits until its tray has registered as the StatusNotifierItem host.
    bool startPanel()
    {
        m_panel = std::make_unique<Child>(QStandardPaths::findExecutable(QStringLiteral("xfce4-panel")),
                                          QStringList(), session.environment(), session.folder(),
                                          QDir(session.folder()).filePath(QStringLiteral("panel.log")));
        return m_panel->started() && test::waitFor([&] { return sni.hostRegistered(); });
    }
    void stopPanel() { m_panel.reset(); }

    // The one item there is (the program's), once it is registered.
    std::optional<StatusNotifierItem> waitForItem() { return sni.waitForOneItem(); }

    // Both what the item hands the panel and what the panel shows are of this colour.
    bool itemShows(const StatusNotifierItem& item, IconColour colour)
    {
        const QImage pixmap = sni.iconPixmap(item);
        return !pixmap.isNull() && dominantColour(pixmap, pixmap.rect()) == colour &&
               session.iconColour(PanelStrip) == colour;
    }

    // The icon the panel draws: the bounding box of the status colours on the panel.
    QRect panelIcon()
    {
        const QImage screen = session.screenshot();
        QRect box;
        for (int y = PanelStrip.top(); y <= PanelStrip.bottom(); ++y)
            for (int x = PanelStrip.left(); x <= PanelStrip.right(); ++x)
                if (QColor::fromRgb(screen.pixel(x, y)).hsvSaturation() >= 110)
                    box |= QRect(x, y, 1, 1);
        return box;
    }

    // A click on the panel's icon once the panel has settled where it draws it. A panel that has
    // just started may still be laying out its plugins, and a click meanwhile can land beside the
    // icon or before the panel takes input: a user would click again, and so does this, a few times.
    bool restoreByPanelClick(qulonglong window)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            QRect icon = panelIcon();
            const bool settled = test::waitFor([&] {
                const QRect now = panelIcon();
                const bool same = !now.isEmpty() && now == icon;
                icon = now;
                return same;
            });
            if (!settled || !session.click(icon.center(), 1))
                return false;
            moveMouseAway();
            if (test::waitFor([&] { return shown(window); }, std::chrono::seconds(5)))
                return true;
        }
        return false;
    }

    // Hidden with the entry on the panel: not shown, not minimized, not one of the desktop's windows.
    bool inPanelTray(qulonglong window)
    {
        return !session.windowInfo(window).viewable && session.wmState(window) != QStringLiteral("Iconic") &&
               !session.isManaged(window) && sni.registeredItems().size() == 1 && !panelIcon().isEmpty();
    }

    static constexpr QRect PanelStrip{0, 0, 1024, 32};
    StatusNotifierBus sni{[this](const QStringList& arguments) {
        return session.run(QStringLiteral("gdbus"), arguments).value_or(QByteArray());
    }};
    std::unique_ptr<Child> m_xfconfd;
    std::unique_ptr<Child> m_panel;
};

TEST_F(StatusNotifierE2E, IconOverDBusFollowsTheStatusAndAClickRestores)
{
    Child& monitor = startMonitor(300);
    const qulonglong window = waitForMainWindow(monitor);
    ASSERT_NE(window, 0u);
    const std::optional<StatusNotifierItem> item = waitForItem();
    ASSERT_TRUE(item) << "the program registered no StatusNotifierItem";
    EXPECT_TRUE(test::waitFor([&] { return inPanelTray(window); })) << "the start did not end in the tray";
    EXPECT_TRUE(test::waitFor([&] { return itemShows(*item, IconColour::Green); }));
    session.keepScreenshot(QStringLiteral("20-xfce-panel-green"));

    ASSERT_TRUE(execSql(lastDatabase(), "INSERT INTO transfers VALUES (1, 'Иванов И.И.', '1500.00')"));
    EXPECT_TRUE(test::waitFor([&] { return itemShows(*item, IconColour::Yellow); }))
        << "rows did not turn the item yellow";
    ASSERT_TRUE(execSql(lastDatabase(), "DROP TABLE transfers"));
    EXPECT_TRUE(test::waitFor([&] { return itemShows(*item, IconColour::Red); }))
        << "a failing cycle did not turn the item red";
    session.keepScreenshot(QStringLiteral("21-xfce-panel-red"));

    // A left click on the panel's icon: the panel calls the item's Activate.
    ASSERT_TRUE(restoreByPanelClick(window));
    EXPECT_TRUE(test::waitFor([&] { return session.activeWindow() == window; }));
    EXPECT_TRUE(test::waitFor([&] { return sni.registeredItems().isEmpty() && panelIcon().isEmpty(); }))
        << "the entry stayed after the restore";
    EXPECT_TRUE(monitor.running());
}

TEST_F(StatusNotifierE2E, TheMenuOverDBusMenuOffersCloseAndItEndsTheProgram)
{
    Child& monitor = startMonitor(0);
    const qulonglong window = waitForMainWindow(monitor);
    ASSERT_NE(window, 0u);
    const std::optional<StatusNotifierItem> item = waitForItem();
    ASSERT_TRUE(item);
    ASSERT_TRUE(test::waitFor([&] { return inPanelTray(window); }));

    // The item names its menu, and the menu holds "Закрыть".
    const QString menu = sni.menuPath(*item);
    ASSERT_FALSE(menu.isEmpty());
    ASSERT_NE(menu, QStringLiteral("/NO_DBUSMENU")) << "the item has no menu for the panel";
    EXPECT_GT(sni.menuEntryId(*item, QStringLiteral("Закрыть")), 0);

    // The panel opens it below the icon on a right click; its one item ends the program.
    const QRect icon = panelIcon();
    ASSERT_FALSE(icon.isEmpty());
    ASSERT_TRUE(session.click(icon.center(), 3));
    QRect shownMenu;
    ASSERT_TRUE(test::waitFor([&] {
        const QImage screen = session.screenshot();
        shownMenu = QRect();
        for (int y = PanelStrip.bottom() + 1; y < PanelStrip.bottom() + 120; ++y)
            for (int x = 0; x < 300; ++x)
                if (qGray(screen.pixel(x, y)) > 0xD0)
                    shownMenu |= QRect(x, y, 1, 1);
        return shownMenu.width() > 40 && shownMenu.height() > 15;
    })) << "a right click on the icon opened no menu";
    session.keepScreenshot(QStringLiteral("22-xfce-panel-menu"));
    ASSERT_TRUE(session.click(shownMenu.center(), 1));
    const std::optional<int> exitCode = monitor.waitForExit(10s);
    ASSERT_TRUE(exitCode.has_value()) << "\"Закрыть\" from the panel's menu did not end the program";
    EXPECT_EQ(*exitCode, 0);
}

TEST_F(StatusNotifierE2E, APanelThatGoesLeavesTheWindowMinimizedAndOneThatComesTakesIt)
{
    Child& monitor = startMonitor(0);
    const qulonglong window = waitForMainWindow(monitor);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(waitForItem());
    ASSERT_TRUE(test::waitFor([&] { return inPanelTray(window); }));
    // Watching the bus for the panel wakes nothing while it stays.
    EXPECT_TRUE(staysAsleep(monitor.pid())) << "the program woke up while idle in the panel's tray";

    stopPanel();
    EXPECT_TRUE(test::waitFor([&] {
        return session.wmState(window) == QStringLiteral("Iconic") && session.isManaged(window);
    })) << "the window was left hidden with no tray";

    ASSERT_TRUE(startPanel());
    EXPECT_TRUE(test::waitFor([&] { return inPanelTray(window); }))
        << "the minimized window did not go into the panel that came back";
    EXPECT_TRUE(test::waitFor([&] { return session.iconColour(PanelStrip) == IconColour::Green; }));
    session.keepScreenshot(QStringLiteral("23-xfce-panel-came-back"));
    ASSERT_TRUE(restoreByPanelClick(window));
    EXPECT_TRUE(monitor.running());
}

} // namespace
} // namespace quelvane::e2e
