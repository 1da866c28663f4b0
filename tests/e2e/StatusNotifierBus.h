#pragma once

#include <functional>
#include <optional>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace quelvane::e2e {

struct StatusNotifierItem
{
    QString service;
    QString path;
};

// What a StatusNotifierItem host sees of the items on a session bus, read and driven with gdbus:
// the watcher's list, an item's picture and menu, and the calls hosts make on clicks.
class StatusNotifierBus
{
public:
    // Runs gdbus with these arguments on the bus under test; its standard output, empty on failure.
    using Gdbus = std::function<QByteArray(const QStringList& arguments)>;
    explicit StatusNotifierBus(Gdbus gdbus) : m_gdbus(std::move(gdbus)) {}

    bool hostRegistered() const;
    QList<StatusNotifierItem> registeredItems() const;
    // The one item there is, once it is registered; nothing at the deadline.
    std::optional<StatusNotifierItem> waitForOneItem() const;

    // The largest picture of the item's IconPixmap.
    QImage iconPixmap(const StatusNotifierItem& item) const;
    QString menuPath(const StatusNotifierItem& item) const; // empty when unreadable
    // The id of the item's menu entry with this label, 0 when there is none.
    int menuEntryId(const StatusNotifierItem& item, const QString& label) const;

    // The calls a host makes: a click on the icon, a click on a menu entry.
    bool activate(const StatusNotifierItem& item) const;
    bool clickMenuEntry(const StatusNotifierItem& item, int id) const;

private:
    QByteArray call(const QString& service, const QString& path, const QString& method,
                    const QStringList& arguments) const;
    QByteArray itemProperty(const StatusNotifierItem& item, const QString& name) const;
    QByteArray watcherProperty(const QString& name) const;

    Gdbus m_gdbus;
};

} // namespace quelvane::e2e
