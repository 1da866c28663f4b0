#pragma once

#include "support/X11Session.h"

#include <memory>
#include <optional>
#include <QList>
#include <QString>
#include <QStringList>

namespace quelvane::e2e {

// One object of a program's accessible tree as a screen reader reads it over AT-SPI.
struct AccessibleNode
{
    int depth = 0;
    QString role;
    QString name;
    QString description;
    QString text;
};

// The accessibility bus of a session (at-spi2-core's launcher on the session's own bus), read
// with pyatspi (tests/e2e/accessible-tree.py). Programs started after it with
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 show their tree there.
class AccessibilityBus
{
public:
    // The tools it needs that are missing; empty when all are there.
    static QStringList missingTools();

    explicit AccessibilityBus(const X11Session& session) : m_session(session) {}
    // Starts the launcher on the session's bus (started before); false with a reason in error().
    bool start();
    const QString& error() const { return m_error; }

    // The tree of the process's application after pressing the buttons named (each the first
    // push button of that name); nothing while the process has no application on the bus.
    std::optional<QList<AccessibleNode>> tree(qint64 pid, const QStringList& press = {}) const;

    // Listens to the changes of accessible names and descriptions the process announces, as a
    // screen reader does; they go to `log` one a line, and listening has begun once it holds a
    // line. Nothing while the process has no application on the bus.
    std::unique_ptr<Child> listen(qint64 pid, const QString& log) const;
    // The announcements in the log so far, oldest first (role and name of the object, what changed
    // in `text`: its new name or description).
    static QList<AccessibleNode> announcements(const QString& log);

private:
    const X11Session& m_session;
    std::unique_ptr<Child> m_launcher;
    QString m_error;
};

} // namespace quelvane::e2e
