// Tells the end-to-end scripts whether a Qt program on $DISPLAY finds a notification area:
// exit 0 when it does, 1 when not, 2 when there is no display.
#include <QApplication>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return 2;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    return QSystemTrayIcon::isSystemTrayAvailable() ? 0 : 1;
}
