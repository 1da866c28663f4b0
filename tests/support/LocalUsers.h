#pragma once

#include <functional>
#include <QString>
#include <sys/types.h>

namespace quelvane::test {

// Accounts a test makes for itself as root (useradd) and removes when done (userdel): an
// unprivileged reader, another user who is the hostile one, and a group holding that other user.
// Names carry the test's tag, so tests running at the same time do not share them.
class LocalUsers
{
public:
    explicit LocalUsers(const QString& tag);
    ~LocalUsers();
    LocalUsers(const LocalUsers&) = delete;
    LocalUsers& operator=(const LocalUsers&) = delete;

    // Empty when made; otherwise why not (not root, no useradd).
    const QString& error() const { return m_error; }

    struct Account
    {
        QString name;
        uid_t uid = 0;
        gid_t gid = 0;
    };
    const Account& reader() const { return m_reader; }
    const Account& other() const { return m_other; }
    const QString& sharedGroup() const { return m_group; }

    // Runs `body` in a child process as the account (its own group only) and returns what it
    // returned; a child that ends otherwise gives a text saying how.
    static QString runAs(const Account& account, const std::function<QString()>& body);

private:
    bool run(const QString& tool, const QStringList& arguments);

    QString m_error;
    QString m_group;
    Account m_reader;
    Account m_other;
    bool m_madeGroup = false;
};

// Runs setfacl with these arguments; false when it failed.
bool setAccessList(const QStringList& arguments);

} // namespace quelvane::test
