#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMargins>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quelvane::e2e {

using namespace std::chrono_literals;

// The X tools the end-to-end runs drive; empty when all are installed, else the missing names.
QStringList missingTools();
// The full path of a tool on PATH, or its bare name.
QString toolPath(const QString& name);

// A process a test started: stopped by its own pid when the object goes, and killed by the kernel
// if the test binary dies first.
class Child
{
public:
    Child(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
          const QString& workingDirectory, const QString& logFile);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_started; }
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }
    // Waits for the process to end by itself; its exit code, or nothing at the deadline.
    std::optional<int> waitForExit(std::chrono::milliseconds deadline);
    void stop();
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    bool m_started = false;
};

// Runs a program to its end; its standard output, or nothing when it failed or overran.
std::optional<QByteArray> runClient(const QString& program, const QStringList& arguments,
                                    const QProcessEnvironment& environment,
                                    std::chrono::milliseconds deadline);
// The first line a child writes on its standard output, trimmed; empty when none comes in time.
QByteArray firstLine(Child& child);

struct WindowInfo
{
    bool exists = false;
    bool viewable = false;
    QRect geometry; // absolute, client area without the frame
};

enum class IconColour
{
    None,
    Red,
    Green,
    Yellow
};
const char* colourName(IconColour colour);

// The dominant status colour of the pixels in rect (a glossy ball on a grey tray).
IconColour dominantColour(const QImage& screen, const QRect& rect);

// One private desktop: Xvfb on a free display, openbox, and (optionally) trayer as the tray host.
class X11Session
{
public:
    X11Session();
    ~X11Session();

    enum class WindowManager
    {
        Openbox,
        None // the test starts the desktop's own
    };
    // Starts the display and the window manager; false with a reason in error().
    bool start(WindowManager wm = WindowManager::Openbox);
    bool startTrayHost();
    void stopTrayHost();
    // A private session bus for the programs started after it; false with a reason in error().
    bool startSessionBus();
    // A private system bus, for desktops that ask it for the login manager; false with a reason.
    bool startSystemBus();
    const QString& error() const { return m_error; }
    const QString& display() const { return m_display; }
    QProcessEnvironment environment() const;
    QString folder() const { return m_dir.path(); }

    // Runs an X client on this display; its standard output, or nothing when it failed.
    std::optional<QByteArray> run(const QString& tool, const QStringList& arguments,
                                  std::chrono::milliseconds deadline = 10s) const;
    bool trayAvailable() const; // a Qt program finds a notification area

    QList<qulonglong> windowsOf(qint64 pid) const;
    WindowInfo windowInfo(qulonglong window) const;
    QString windowName(qulonglong window) const;
    QString property(qulonglong window, const QString& name) const;
    QString wmState(qulonglong window) const; // "Normal", "Iconic", "Withdrawn" or empty
    // The window manager's frame around the window (_NET_FRAME_EXTENTS), null until it is set.
    QMargins frameExtents(qulonglong window) const;
    // The window with its frame, absolute; empty while it has no frame.
    QRect outerGeometry(qulonglong window) const;
    bool isManaged(qulonglong window) const; // listed by the window manager
    qulonglong activeWindow() const;         // the window manager's active window, 0 for none
    // The first top-level window of pid with this caption, 0 when there is none.
    qulonglong windowNamed(qint64 pid, const QString& caption) const;
    // The program's icons docked in the tray host, by their absolute geometry.
    QList<QRect> trayIcons() const;
    // The popup menus of pid that are open.
    QList<QRect> popupsOf(qint64 pid, qulonglong mainWindow) const;

    QImage screenshot() const;
    // Saves the current screen as name.png in the screenshot folder of the build tree.
    void keepScreenshot(const QString& name) const;
    IconColour iconColour(const QRect& icon) const;

    bool click(QPoint at, int button, int repeat = 1) const;
    bool key(const QString& keys) const;

private:
    QTemporaryDir m_dir;
    QString m_display;
    QString m_error;
    std::unique_ptr<Child> m_xvfb;
    std::unique_ptr<Child> m_wm;
    std::unique_ptr<Child> m_tray;
    std::unique_ptr<Child> m_bus;
    QString m_busAddress;
    std::unique_ptr<Child> m_systemBus;
    QString m_systemBusAddress;

    std::unique_ptr<Child> startBus(const QString& type, QString& address);
};

} // namespace quelvane::e2e
