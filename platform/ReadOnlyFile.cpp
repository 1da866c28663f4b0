/*
 * Opens a file for reading and can refuse it when users other than root and the current one could
 * alter it. The constructor keeps one descriptor and its fstat result, and the reads work on that
 * descriptor rather than opening the name again. requireTrusted() first judges the file's own
 * owner, mode bits and access list, then walks the name from the root through a stack of open
 * folders, judging each folder by the same rules. The walk must end at the device and inode of the
 * opened file, which ties the checked path to the bytes that are read.
 */
#include "platform/ReadOnlyFile.h"

#include "platform/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <QFile>
#include <unistd.h>
#include <vector>
#if defined(QUELVANE_HAVE_ACL)
#include <acl/libacl.h>
#include <sys/acl.h>
#endif

namespace quelvane {

namespace {

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray procPath(int fd)
{
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
}

bool userIsTrusted(uid_t user)
{
    return user == 0 || user == ::geteuid();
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
    // gr_mem omits users who have the group only as their primary one, so the whole user database
    // is scanned too.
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

const char* const GroupWrites = "can be written by its group";

// With an access list beyond the mode bits, the group bits show its mask, not what the group may
// do: each entry is read instead. Empty when the list gives nobody else a write; `extended` tells
// whether there was such a list at all.
QString accessListLooseness([[maybe_unused]] int fd, [[maybe_unused]] const struct stat& info, bool& extended)
{
    extended = false;
#if defined(QUELVANE_HAVE_ACL)
    // The list is asked for through /proc because a folder may be open with O_PATH, and such a
    // descriptor does not allow reading extended attributes directly.
    acl_t acl = ::acl_get_file(procPath(fd).constData(), ACL_TYPE_ACCESS);
    if (acl == nullptr) {
        if (errno == ENOTSUP || errno == ENOSYS)
            return {}; // a file system without access lists
        // Set so that looseness() returns this message instead of falling back to the mode bits.
        extended = true;
        return QStringLiteral("has an access list that cannot be read (%1)").arg(systemMessage(errno));
    }
    struct Entry
    {
        acl_tag_t tag;
        id_t id;
        bool writes;
    };
    std::vector<Entry> entries;
    // Entries are gathered before any is judged, as the mask limits named users and groups
    // wherever it stands in the list. With mask r--, an entry user:1001:rw- grants no write.
    bool maskWrites = true;
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY; ::acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        acl_permset_t permissions = nullptr;
        if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &permissions) != 0)
            continue;
        const bool writes = ::acl_get_perm(permissions, ACL_WRITE) == 1;
        id_t id = 0;
        if (tag == ACL_USER || tag == ACL_GROUP) {
            void* qualifier = ::acl_get_qualifier(entry);
            if (qualifier != nullptr) {
                id = tag == ACL_USER ? *static_cast<uid_t*>(qualifier) : *static_cast<gid_t*>(qualifier);
                ::acl_free(qualifier);
            }
        }
        if (tag == ACL_MASK)
            maskWrites = writes;
        entries.push_back({tag, id, writes});
    }
    ::acl_free(acl);
    // Owner, group and others make up the three entries of a plain list; these only repeat the
    // mode bits, which looseness() then judges itself.
    extended = entries.size() > 3;
    if (!extended)
        return {};
    for (const Entry& e : entries) {
        if (!e.writes || !maskWrites)
            continue;
        if (e.tag == ACL_USER && !userIsTrusted(e.id) && e.id != info.st_uid)
            return QStringLiteral("can be written by another user (its access list)");
        if (e.tag == ACL_GROUP_OBJ && !groupIsOwnersAlone(info.st_gid, info.st_uid))
            return QLatin1String(GroupWrites);
        if (e.tag == ACL_GROUP && !groupIsOwnersAlone(e.id, info.st_uid))
            return QStringLiteral("can be written by a group with other members (its access list)");
    }
#endif
    return {};
}

// Why others than the owner and root could change the file or folder open as `fd`; empty when
// they cannot.
QString looseness(int fd, const struct stat& info)
{
    if (!userIsTrusted(info.st_uid))
        return QStringLiteral("belongs to another user");
    // In a sticky folder only root, the folder's owner or an entry's owner can rename or remove
    // that entry, so /tmp with mode 1777 passes.
    const bool sticky = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0;
    if (sticky)
        return {};
    // This comes before the access list because accessListLooseness() does not judge the entry for
    // others.
    if ((info.st_mode & S_IWOTH) != 0)
        return QStringLiteral("can be written by every user");
    bool extended = false;
    QString listed = accessListLooseness(fd, info, extended);
    // Final even when empty: a file showing rw-rw---- may have a group entry of r-- under a mask
    // of rw-, and testing the group bits would refuse it wrongly.
    if (extended)
        return listed;
    if ((info.st_mode & S_IWGRP) != 0 && !groupIsOwnersAlone(info.st_gid, info.st_uid))
        return QLatin1String(GroupWrites);
    return {};
}

#if defined(O_PATH)
// O_PATH needs no read permission on the folder, so one that can only be searched can still be
// walked. O_NOFOLLOW makes the open fail if the part turned into a link after it was examined.
constexpr int FolderOpen = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int FolderOpen = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

// The folders from the root to where a walk stands, each open and checked.
class FolderStack
{
public:
    ~FolderStack()
    {
        for (const Folder& folder : m_folders)
            ::close(folder.fd);
    }
    struct Folder
    {
        int fd;
        QString path;
        struct stat status;
    };
    const Folder& top() const { return m_folders.back(); }
    std::size_t depth() const { return m_folders.size(); }
    void push(int fd, QString path, const struct stat& status)
    {
        m_folders.push_back({fd, std::move(path), status});
    }
    void pop()
    {
        ::close(m_folders.back().fd);
        m_folders.pop_back();
    }
    void backToRoot()
    {
        while (m_folders.size() > 1)
            pop();
    }

private:
    std::vector<Folder> m_folders;
};

// Goes through the parts backwards so that they end up in reading order: "a//./b" in front of c
// gives a, b, c. ".." is kept, since the folder it leads to depends on the links before it.
void pushPartsInFront(std::deque<QByteArray>& pending, const QByteArray& path)
{
    const QList<QByteArray> parts = path.split('/');
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        if (!part->isEmpty() && *part != ".")
            pending.push_front(*part);
    }
}

QString inFolder(const QString& folder, const QString& problem)
{
    return QStringLiteral("lies in the folder '%1', which %2").arg(folder, problem);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

const char* const Changed = "was changed while it was checked";

// Walks the name from the root as the system resolves it, checking every folder it passes and
// following each link from the folder it lies in; the name must still lead to `opened`.
QString wayLooseness(const QString& name, const struct stat& opened)
{
    std::deque<QByteArray> pending;
    const QByteArray encoded = QFile::encodeName(name);
    pushPartsInFront(pending, encoded);
    if (!encoded.startsWith('/')) {
        char* current = ::getcwd(nullptr, 0);
        if (current == nullptr)
            return QStringLiteral("lies in a folder whose path cannot be told (%1)")
                .arg(systemMessage(errno));
        // Pushed after the name so that it stands in front: "b/c" seen from /home/a gives home, a,
        // b, c.
        pushPartsInFront(pending, QByteArray(current));
        std::free(current);
    }

    FolderStack folders;
    struct stat status = {};
    const int root = ::open("/", FolderOpen);
    if (root < 0 || ::fstat(root, &status) != 0) {
        if (root >= 0)
            ::close(root);
        return QStringLiteral("lies in a folder that cannot be checked (%1)").arg(systemMessage(errno));
    }
    folders.push(root, QStringLiteral("/"), status);
    if (const QString problem = looseness(root, status); !problem.isEmpty())
        return inFolder(QStringLiteral("/"), problem);

    int links = 0;
    while (!pending.empty()) {
        const QByteArray part = pending.front();
        pending.pop_front();
        if (part == "..") {
            if (folders.depth() > 1)
                folders.pop();
            continue;
        }
        if (::fstatat(folders.top().fd, part.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return QLatin1String(Changed);
        const QString path = (folders.depth() > 1 ? folders.top().path : QString()) + QLatin1Char('/') +
                             QFile::decodeName(part);
        if (S_ISLNK(status.st_mode)) {
            // Links that point at each other would refill pending forever; the 41st link ends the
            // walk.
            if (++links > 40)
                return QStringLiteral("leads through too many symbolic links");
            QByteArray target(PATH_MAX, '\0');
            const ssize_t length =
                ::readlinkat(folders.top().fd, part.constData(), target.data(), target.size());
            // readlinkat() cuts a long target without an error, so a full buffer may hold only
            // part of it.
            if (length <= 0 || length >= target.size())
                return QLatin1String(Changed);
            target.truncate(length);
            // A relative target goes on from the folder on top, which holds the link; an absolute
            // one starts over, and its folders are checked again.
            if (target.startsWith('/'))
                folders.backToRoot();
            pushPartsInFront(pending, target);
            continue;
        }
        if (pending.empty())
            return sameFile(status, opened) ? QString() : QLatin1String(Changed);
        if (!S_ISDIR(status.st_mode))
            return QLatin1String(Changed);
        const int fd = ::openat(folders.top().fd, part.constData(), FolderOpen);
        if (fd < 0)
            return QLatin1String(Changed);
        // Asked again of the descriptor, so that the checks judge the folder that was opened and
        // not what the name meant at fstatat().
        if (::fstat(fd, &status) != 0) {
            ::close(fd);
            return QLatin1String(Changed);
        }
        // On the stack before the check, so that the early return closes the descriptor too.
        folders.push(fd, path, status);
        if (const QString problem = looseness(fd, status); !problem.isEmpty())
            return inFolder(path, problem);
    }
    // The name ends in a folder ("x/.."): the one reached is the file.
    return sameFile(folders.top().status, opened) ? QString() : QLatin1String(Changed);
}

// One read call, made again when a signal interrupts it. Throws Error naming the file when it fails.
template <typename Call>
ssize_t readOrThrow(const Call& call, const QString& what, const QString& path)
{
    for (;;) {
        const ssize_t count = call();
        if (count >= 0)
            return count;
        // Saved at once, since building the message may change errno.
        const int error = errno;
        if (error != EINTR)
            throw Error(QStringLiteral("Cannot read the %1 '%2': %3").arg(what, path, systemMessage(error)));
    }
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
        // Back to -1, so that isOpen() is false and the destructor does not close the number a
        // second time.
        m_fd = -1;
    }
}

ReadOnlyFile::~ReadOnlyFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString ReadOnlyFile::descriptorPath() const
{
    return QString::fromLatin1(procPath(m_fd));
}

QByteArray ReadOnlyFile::read(qint64 maxBytes, const QString& what) const
{
    QByteArray bytes;
    char buffer[65536];
    while (bytes.size() <= maxBytes) {
        // With maxBytes 100 and a file of 250 bytes, 101 are asked for; the 101st ends the loop
        // and tells the caller the file is too large.
        const qint64 wanted = std::min<qint64>(sizeof buffer, maxBytes + 1 - bytes.size());
        const ssize_t count =
            readOrThrow([&] { return ::read(m_fd, buffer, static_cast<size_t>(wanted)); }, what, m_path);
        if (count == 0)
            break;
        bytes.append(buffer, count);
    }
    return bytes;
}

QByteArray ReadOnlyFile::readAt(qint64 offset, qint64 size, const QString& what) const
{
    QByteArray bytes(size, '\0');
    qint64 done = 0;
    // pread() may give less than asked, so each round continues at offset + done until size is
    // reached or the file ends; the unfilled tail is then cut off.
    while (done < size) {
        const ssize_t count = readOrThrow(
            [&] {
                return ::pread(m_fd, bytes.data() + done, static_cast<size_t>(size - done),
                               static_cast<off_t>(offset + done));
            },
            what, m_path);
        if (count == 0)
            break;
        done += count;
    }
    bytes.truncate(done);
    return bytes;
}

void ReadOnlyFile::requireTrusted(const QString& what) const
{
    QString problem = looseness(m_fd, m_status);
    if (problem.isEmpty())
        problem = wayLooseness(m_path, m_status);
    if (!problem.isEmpty())
        throw Error(QStringLiteral("The %1 '%2' %3; it is not used, as others could change it")
                        .arg(what, m_path, problem));
}

} // namespace quelvane
