#include "resources/Resources.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initQuelvaneResources()
{
    Q_INIT_RESOURCE(quelvane);
}

namespace quelvane {

void initResources()
{
    initQuelvaneResources();
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        installFormFace();
}

void installFormFace()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QString form = QStringLiteral("MS Sans Serif");
    // A bitmap face of that name would not print; the printed report uses the same face.
    if (QFontDatabase::hasFamily(form) && QFontDatabase::isScalable(form))
        return;
    const QString tahoma = QStringLiteral("Tahoma");
    if (!QFontDatabase::hasFamily(tahoma)) {
        for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/fonts/wine/tahoma.ttf"})
            if (QFile::exists(QString::fromLatin1(file)) &&
                QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0)
                break;
    }
    QFont::insertSubstitutions(form, {QStringLiteral("Microsoft Sans Serif"), tahoma});
}

} // namespace quelvane
