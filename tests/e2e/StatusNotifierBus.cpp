/*
 * Turns the text gdbus prints into the items, pictures and menu entries a tray host works with,
 * and sends a host's click calls. Each query and click goes through call(), which passes an
 * argument list to m_gdbus; regular expressions then pick values out of the output. A failed run
 * gives empty output, which matches no pattern and so reads as no item, picture or entry. Nothing
 * is cached between calls.
 */
#include "StatusNotifierBus.h"

#include "support/TestSupport.h"

#include <QRegularExpression>

namespace quelvane::e2e {

QByteArray StatusNotifierBus::call(const QString& service, const QString& path, const QString& method,
                                   const QStringList& arguments) const
{
    // "--": the arguments may begin with a minus.
    return m_gdbus(QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"),
                               service, QStringLiteral("-o"), path, QStringLiteral("-m"), method,
                               QStringLiteral("--")} +
                   arguments);
}

QByteArray StatusNotifierBus::watcherProperty(const QString& name) const
{
    return call(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                {QStringLiteral("org.kde.StatusNotifierWatcher"), name});
}

QByteArray StatusNotifierBus::itemProperty(const StatusNotifierItem& item, const QString& name) const
{
    return call(item.service, item.path, QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                {QStringLiteral("org.kde.StatusNotifierItem"), name});
}

bool StatusNotifierBus::hostRegistered() const
{
    return watcherProperty(QStringLiteral("IsStatusNotifierHostRegistered")).contains("true");
}

QList<StatusNotifierItem> StatusNotifierBus::registeredItems() const
{
    // Entries read "service/path" (KDE's and XFCE's watchers) or "service@/path" (GNOME's).
    QList<StatusNotifierItem> items;
    // The service part stops at the first "/" or "@": ':1.52/Item' and ':1.52@/Item' both give
    // ":1.52" and "/Item". An entry without a path does not match and is left out.
    const QRegularExpression entry(QStringLiteral("'([^'/@]+)@?(/[^']*)'"));
    for (const QRegularExpressionMatch& m : entry.globalMatch(
             QString::fromUtf8(watcherProperty(QStringLiteral("RegisteredStatusNotifierItems")))))
        items << StatusNotifierItem{m.captured(1), m.captured(2)};
    return items;
}

std::optional<StatusNotifierItem> StatusNotifierBus::waitForOneItem() const
{
    QList<StatusNotifierItem> items;
    // Each poll replaces the list, so first() below reads the very list that had one entry. Two
    // items at once keep this waiting as well.
    if (!test::waitFor([&] { return (items = registeredItems()).size() == 1; }))
        return std::nullopt;
    return items.first();
}

QImage StatusNotifierBus::iconPixmap(const StatusNotifierItem& item) const
{
    // (width, height, [byte ...]) for each size, ARGB32 in network byte order.
    const QString text = QString::fromUtf8(itemProperty(item, QStringLiteral("IconPixmap")));
    QImage best;
    const QRegularExpression picture(QStringLiteral("\\((\\d+), (\\d+), \\[([^\\]]*)\\]\\)"));
    for (const QRegularExpressionMatch& m : picture.globalMatch(text)) {
        const int w = m.captured(1).toInt(), h = m.captured(2).toInt();
        QList<uint> bytes;
        // gdbus writes the type only before the first element, as in "byte 0xff, 0x00", so the
        // prefix is removed where present; base 0 accepts the 0x form.
        for (QString b : m.captured(3).split(QLatin1Char(','))) {
            b = b.trimmed();
            b.remove(QStringLiteral("byte "));
            bytes << b.toUInt(nullptr, 0);
        }
        // A 22 by 22 picture needs 1936 bytes; any other count would make the loop below misread
        // or overrun the list. The null image has width 0, so the first valid picture passes, and
        // of equal widths the earlier one stays.
        if (w <= 0 || h <= 0 || bytes.size() != qsizetype(w) * h * 4 || w <= best.width())
            continue;
        QImage image(w, h, QImage::Format_ARGB32);
        // Four bytes per pixel, alpha first: with w = 22, pixel 25 lies at x 3, y 1 and uses bytes
        // 100 to 103.
        for (int i = 0; i < w * h; ++i)
            image.setPixel(i % w, i / w,
                           qRgba(int(bytes[4 * i + 1]), int(bytes[4 * i + 2]), int(bytes[4 * i + 3]),
                                 int(bytes[4 * i])));
        best = image;
    }
    return best;
}

QString StatusNotifierBus::menuPath(const StatusNotifierItem& item) const
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("objectpath '([^']+)'"))
            .match(QString::fromUtf8(itemProperty(item, QStringLiteral("Menu"))));
    return m.hasMatch() ? m.captured(1) : QString();
}

int StatusNotifierBus::menuEntryId(const StatusNotifierItem& item, const QString& label) const
{
    const QString menu = menuPath(item);
    if (menu.isEmpty())
        return 0;
    // Parent 0 is the menu's root and depth -1 asks for all levels. The empty list of property
    // names needs its type, @as, because gdbus cannot infer one.
    const QString layout =
        QString::fromUtf8(call(item.service, menu, QStringLiteral("com.canonical.dbusmenu.GetLayout"),
                               {QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("@as []")}));
    // Each entry reads (id, {properties}, [children]).
    const QRegularExpression entry(QStringLiteral("\\((\\d+), \\{[^}]*'label': <'") +
                                   QRegularExpression::escape(label) + QStringLiteral("'>"));
    // [^}]* keeps the match inside one entry's properties, so the root's id is not paired with a
    // child's label. The closing quote makes the label match to its end.
    const QRegularExpressionMatch m = entry.match(layout);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

bool StatusNotifierBus::activate(const StatusNotifierItem& item) const
{
    // A method without results still prints "()", so output of any kind means the call succeeded.
    return !call(item.service, item.path, QStringLiteral("org.kde.StatusNotifierItem.Activate"),
                 {QStringLiteral("0"), QStringLiteral("0")})
                .isEmpty();
}

bool StatusNotifierBus::clickMenuEntry(const StatusNotifierItem& item, int id) const
{
    return !call(item.service, menuPath(item), QStringLiteral("com.canonical.dbusmenu.Event"),
                 {QString::number(id), QStringLiteral("clicked"), QStringLiteral("<0>"), QStringLiteral("0")})
                .isEmpty();
}

} // namespace quelvane::e2e
