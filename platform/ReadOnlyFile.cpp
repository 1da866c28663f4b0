#include "platform/ReadOnlyFile.h"

#include "platform/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace quelvane {

namespace {

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool ownerIsTrusted(uid_t owner)
{
    return owner == 0 || owner == ::geteuid();
}

// A group that holds the owner alone: no other member, and nobody else's primary group.
bool groupIsOwnersAlone(gid_t group, uid_t owner)
{
    const passwd* user = ::getpwuid(owner);
    const struct group* entry = ::getgrgid(group);
    if (user == nullptr || entry == nullptr)
        return false;
    const QByteArray ownerName(user->pw_name);
    for (char** member = entry->gr_mem; *member != nullptr; ++member) {
        if (ownerName != *member)
            return false;
    }
    bool alone = true;
    ::setpwent();
    while (const passwd* other = ::getpwent()) {
        if (other->pw_gid == group && other->pw_uid != owner) {
            alone = false;
            break;
        }
    }
    ::endpwent();
    return alone;
}

// Why others than the owner and root could change the file or folder; empty when they cannot.
QString looseness(const struct stat& info)
{
    if (!ownerIsTrusted(info.st_uid))
        return QStringLiteral("belongs to another user");
    const bool sticky = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
    if (sticky)
        return {};
    if ((info.st_mode & S_IWOTH) != 0)
        return QStringLiteral("can be written by every user");
    if ((info.st_mode & S_IWGRP) != 0 && !groupIsOwnersAlone(info.st_gid, info.st_uid))
        return QStringLiteral("can be written by its group");
    return {};
}

QString folderProblem(const QString& folder)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return {}; // the file was opened through it; nothing to hold against it
    const QString problem = looseness(info);
    if (problem.isEmpty())
        return {};
    return QStringLiteral("lies in the folder '%1', which %2").arg(folder, problem);
}

} // namespace

ReadOnlyFile::ReadOnlyFile(const QString& path) : m_path(path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (m_fd < 0) {
        m_openError = systemMessage(errno);
        return;
    }
    if (::fstat(m_fd, &m_status) != 0) {
        m_openError = systemMessage(errno);
        ::close(m_fd);
        m_fd = -1;
    }
}

ReadOnlyFile::~ReadOnlyFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray ReadOnlyFile::read(qint64 maxBytes, const QString& what) const
{
    QByteArray bytes;
    char buffer[65536];
    while (bytes.size() <= maxBytes) {
        const qint64 wanted = std::min<qint64>(sizeof buffer, maxBytes + 1 - bytes.size());
        const ssize_t count = ::read(m_fd, buffer, static_cast<size_t>(wanted));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            throw Error(
                QStringLiteral("Cannot read the %1 '%2': %3").arg(what, m_path, systemMessage(errno)));
        }
        if (count == 0)
            break;
        bytes.append(buffer, count);
    }
    return bytes;
}

void ReadOnlyFile::requireTrusted(const QString& what) const
{
    QString problem = looseness(m_status);
    if (problem.isEmpty()) {
        // The folder the name goes through, and the one a symbolic link leads to.
        const QFileInfo named(m_path);
        problem = folderProblem(named.absolutePath());
        const QString target = named.canonicalFilePath();
        if (problem.isEmpty() && !target.isEmpty() &&
            QFileInfo(target).absolutePath() != named.absolutePath())
            problem = folderProblem(QFileInfo(target).absolutePath());
    }
    if (!problem.isEmpty())
        throw Error(QStringLiteral("The %1 '%2' %3; it is not used, as others could change it")
                        .arg(what, m_path, problem));
}

} // namespace quelvane
