#pragma once

#include "shell/TForm1.h"
#include "support/FormCycle.h"
#include "support/TestSupport.h"

#include <memory>
#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TPrintForm;

namespace quelvane::test {

// Sets an environment variable for a scope and puts back what was there before.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    QByteArray m_name;
    std::optional<QByteArray> m_previous;
};

// The CUPS client takes LPDEST as the user's default printer; a name no queue has leaves the
// program without a default printer.
inline constexpr const char* NoSuchPrinter = "quelvane-no-such-printer";

// A main window shown on a SQLite database made by `script`, whose statement is `select`, under
// the caption `caption`, showing values in `formats`; no automatic refresh.
class MainOnDatabase
{
public:
    MainOnDatabase(const QString& caption, const QByteArray& script, const QByteArray& select,
                   const RegionalFormats& formats = dottedFormats());
    TForm1& form() { return *m_form; }
    // Runs more SQL on the database (to change what the next cycle finds).
    void changeDatabase(const QByteArray& script);
    // Destroys the main window, as the exit sequence does.
    void destroyForm() { m_form.reset(); }

private:
    QTemporaryDir m_dir;
    QString m_database;
    std::unique_ptr<TForm1> m_form;
};

// The lines of a print window's text.
QStringList windowLines(const TPrintForm& window);

// Whether `title` is `caption`, " на " and the date and time of a second from `from` to `to`, as
// `formats` write them.
bool isTitleAt(const QString& title, const QString& caption, const QDateTime& from, const QDateTime& to,
               const RegionalFormats& formats = dottedFormats());

// A cupsd of the test's own, on its own configuration folder, a free port on 127.0.0.1 and a socket
// of its own, which the test may freeze (SIGSTOP): never the spooler other tests share. It holds no
// queue; a frozen spooler answers nothing anyway. Needs root, as the shared one does.
class PrivateSpooler
{
public:
    PrivateSpooler();
    ~PrivateSpooler();
    PrivateSpooler(const PrivateSpooler&) = delete;
    PrivateSpooler& operator=(const PrivateSpooler&) = delete;

    // False when it did not start; why() then says why.
    bool running() const { return m_running; }
    const QString& why() const { return m_why; }
    // What CUPS_SERVER names it by.
    QByteArray socket() const;
    qint64 pid() const { return m_cupsd.processId(); }
    QString pidText() const { return QString::number(pid()); }

private:
    QTemporaryDir m_dir;
    QProcess m_cupsd;
    bool m_running = false;
    QString m_why;
};

// The number of threads of this process named `name`, as /proc lists them.
int threadCount(const QString& name);

} // namespace quelvane::test
