#include "check/CheckMode.h"
#include "check/CheckReport.h"
#include "data/DataLink.h"
#include "data/StatementFile.h"
#include "platform/Error.h"
#include "platform/ProfileReader.h"
#include "support/LocalUsers.h"
#include "support/TestSupport.h"

#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <sys/stat.h>
#include <unistd.h>

using namespace quelvane;

namespace {

struct Reader
{
    const char* what;
    QByteArray contents;
    std::function<void(const QString&)> read;
};

const Reader Readers[] = {
    {"settings file", "[Params]\nTimer=1000\n", [](const QString& path) { ProfileReader{path}; }},
    {"data link file", "[oledb]\r\nProvider=SQLite;Data Source=x.db\r\n",
     [](const QString& path) { readDataLinkFile(path); }},
    {"statement file", "select 1\n", [](const QString& path) { loadStatementFile(path); }},
};

// A driver named by path in a data link.
const Reader DriverByPath{
    "ODBC driver", "not really a library", [](const QString& path) {
        planConnection(
            QStringLiteral("Provider=MSDASQL;Extended Properties=\"DRIVER=%1;Server=x\"").arg(path), {});
    }};

QString errorOf(const Reader& reader, const QString& path)
{
    try {
        reader.read(path);
    } catch (const Error& error) {
        return error.message();
    }
    return {};
}

bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

class LooseFiles : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // A folder of the test's with this mode, holding the reader's file with that mode.
    QString place(const Reader& reader, const QString& folder, mode_t folderMode, mode_t fileMode)
    {
        const QString path = dir.filePath(folder);
        EXPECT_TRUE(QDir().mkpath(path));
        const QString file = QDir(path).filePath(QStringLiteral("file"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(reader.contents);
        out.close();
        EXPECT_TRUE(setMode(file, fileMode));
        EXPECT_TRUE(setMode(path, folderMode));
        return file;
    }

    QTemporaryDir dir;
};

} // namespace

// Files that others could change are refused with a message naming the file and why; the modes an
// owner gives its own files, and sticky shared folders such as /tmp, are accepted.
TEST_F(LooseFiles, FilesOrFoldersOthersCanWriteAreRefused)
{
    struct Case
    {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
        const char* refusal; // empty: accepted
    };
    const Case cases[] = {
        {"own", 0755, 0644, ""},
        {"private", 0700, 0600, ""},
        {"read-only", 0755, 0444, ""},
        {"sticky", 01777, 0644, ""},
        {"world-file", 0755, 0646, "can be written by every user"},
        {"world-folder", 0777, 0644, "which can be written by every user"},
    };
    for (const Reader& reader : Readers) {
        for (const Case& c : cases) {
            const QString file =
                place(reader, QString::fromLatin1(c.name) + reader.what, c.folderMode, c.fileMode);
            const QString error = errorOf(reader, file);
            if (*c.refusal == '\0') {
                EXPECT_EQ(error, QString()) << reader.what << " " << c.name;
            } else {
                EXPECT_TRUE(error.contains(QLatin1String(reader.what)) && error.contains(file) &&
                            error.contains(QLatin1String(c.refusal)))
                    << reader.what << " " << c.name << ": " << error.toStdString();
            }
        }
    }
}

// A link in a safe folder does not make a file in a loose folder safe.
TEST_F(LooseFiles, LinkToAFileInALooseFolderIsRefused)
{
    for (const Reader& reader : Readers) {
        const QString file = place(reader, QStringLiteral("loose-%1").arg(reader.what), 0777, 0644);
        const QString link = dir.filePath(QStringLiteral("link-%1").arg(reader.what));
        ASSERT_TRUE(QFile::link(file, link));
        EXPECT_TRUE(errorOf(reader, link).contains(QLatin1String("which can be written by every user")))
            << errorOf(reader, link).toStdString();
    }
}

// Ownership and groups need root to set up.
TEST_F(LooseFiles, FilesOfAnotherUserOrAWritableSharedGroupAreRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give files to other users";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    for (const Reader& reader : Readers) {
        // Another user's file, and a file its group (nobody's own group) could write.
        const QString theirs = place(reader, QStringLiteral("theirs-%1").arg(reader.what), 0755, 0644);
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), nobody->pw_uid, nobody->pw_gid), 0);
        EXPECT_TRUE(errorOf(reader, theirs).contains(QLatin1String("belongs to another user")))
            << errorOf(reader, theirs).toStdString();

        const QString shared = place(reader, QStringLiteral("shared-%1").arg(reader.what), 0755, 0664);
        ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 0, nobody->pw_gid), 0);
        EXPECT_TRUE(errorOf(reader, shared).contains(QLatin1String("can be written by its group")))
            << errorOf(reader, shared).toStdString();

        // Group-writable for the owner's own group, which holds nobody else: as the owner alone.
        const QString own = place(reader, QStringLiteral("own-group-%1").arg(reader.what), 0775, 0664);
        ASSERT_EQ(::chown(QFile::encodeName(own).constData(), 0, 0), 0);
        EXPECT_EQ(errorOf(reader, own), QString()) << reader.what;
    }
}

// A driver library named by path is loaded into the program: it must be as safe as the data link.
TEST_F(LooseFiles, DriverNamedByPathMustBeSafeToo)
{
    const Reader& library = DriverByPath;
    const auto planFor = [](const QString& driver) { return errorOf(DriverByPath, driver); };
    const QString loose = place(library, QStringLiteral("loose"), 0777, 0755);
    EXPECT_TRUE(planFor(loose).contains(QLatin1String("The ODBC driver '%1' lies in the folder").arg(loose)))
        << planFor(loose).toStdString();
    EXPECT_EQ(planFor(place(library, QStringLiteral("safe"), 0755, 0755)), QString());
    EXPECT_EQ(planFor(QStringLiteral("{PostgreSQL Unicode}")), QString());
    // A second DRIVER key is checked as well, whichever the driver manager would take.
    EXPECT_TRUE(planFor(QStringLiteral("{PostgreSQL Unicode};DRIVER=") + loose)
                    .contains(QLatin1String("lies in the folder")))
        << planFor(QStringLiteral("{PostgreSQL Unicode};DRIVER=") + loose).toStdString();
}

// The headless check says why it refuses loose settings, and fails as for any bad settings file.
TEST_F(LooseFiles, CheckRefusesLooseSettingsWithTheReason)
{
    const QString settings = place(Readers[0], QStringLiteral("check"), 0755, 0666);
    CheckOptions options;
    options.settingsFile = settings;
    QString err;
    QTextStream errStream(&err);
    EXPECT_EQ(runCheck(options, test::dottedFormats(), errStream), CheckReport::Critical);
    errStream.flush();
    EXPECT_TRUE(err.contains(QLatin1String("can be written by every user"))) << err.toStdString();
}

namespace {

bool chownTo(const QString& path, uid_t user, gid_t group)
{
    return ::lchown(QFile::encodeName(path).constData(), user, group) == 0;
}

} // namespace

// Run as an unprivileged user on files of their own: access lists that let another user or a
// shared group write, every folder from the root down, and each link of a chain.
TEST(TrustedPaths, PathCasesAsAnUnprivilegedUser)
{
    const test::LocalUsers users(QStringLiteral("paths"));
    if (!users.error().isEmpty()) {
        if (::geteuid() != 0)
            GTEST_SKIP() << users.error().toStdString();
        FAIL() << users.error().toStdString();
    }
    const auto& reader = users.reader();
    const QString other = users.other().name;
    const QString shared = users.sharedGroup();

    // The cases live under a folder of the reader's in /tmp, whose sticky bit lets it in.
    QByteArray baseName = QDir::tempPath().toLocal8Bit() + "/quelvane-paths-XXXXXX";
    ASSERT_NE(::mkdtemp(baseName.data()), nullptr);
    const QString base = QString::fromLocal8Bit(baseName);
    ASSERT_TRUE(chownTo(base, reader.uid, reader.gid));
    ASSERT_EQ(::chmod(baseName.constData(), 0755), 0);

    // Folders and files below `base` given to the reader; a name ending in "/" is a folder,
    // "a -> b" a symbolic link.
    const auto make = [&](const QString& root, const QStringList& entries) {
        for (const QString& entry : entries) {
            const QString path = root + QLatin1Char('/') + entry.section(QStringLiteral(" -> "), 0, 0);
            if (entry.contains(QStringLiteral(" -> "))) {
                ASSERT_TRUE(QFile::link(entry.section(QStringLiteral(" -> "), 1), path))
                    << path.toStdString();
            } else if (entry.endsWith(QLatin1Char('/'))) {
                ASSERT_TRUE(QDir().mkpath(path));
                ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
            } else {
                QFile out(path);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            }
            ASSERT_TRUE(chownTo(path, reader.uid, reader.gid)) << path.toStdString();
        }
    };

    struct Case
    {
        const char* name;
        QStringList entries; // made under the case's folder
        const char* file;    // the name read, below the case's folder
        std::function<bool(const QString& root)> setUp;
        QString refusal; // empty: accepted
    };
    const auto acl = [](const QString& entry, const QString& path) {
        return test::setAccessList({QStringLiteral("-m"), entry, path});
    };
    const auto mode = [](mode_t m, const QString& path) { return setMode(path, m); };
    const auto none = [](const QString&) { return true; };
    const QString byOther = QStringLiteral("can be written by another user");
    const QString byGroup = QStringLiteral("can be written by a group with other members");
    const QString byEveryone = QStringLiteral("which can be written by every user");
    const Case cases[] = {
        {"own", {"d/", "d/f"}, "d/f", none, {}},
        {"acl-user-file",
         {"d/", "d/f"},
         "d/f",
         [&](const QString& r) { return acl("u:" + other + ":rw", r + "/d/f"); },
         byOther},
        {"acl-group-file",
         {"d/", "d/f"},
         "d/f",
         [&](const QString& r) { return acl("g:" + shared + ":rw", r + "/d/f"); },
         byGroup},
        {"acl-user-folder",
         {"d/", "d/f"},
         "d/f",
         [&](const QString& r) { return acl("u:" + other + ":rwx", r + "/d"); },
         byOther},
        {"acl-masked",
         {"d/", "d/f"},
         "d/f",
         [&](const QString& r) { return acl("u:" + other + ":rw,m::r", r + "/d/f"); },
         {}},
        {"acl-read-only",
         {"d/", "d/f"},
         "d/f",
         [&](const QString& r) { return acl("u:" + other + ":r", r + "/d/f"); },
         {}},
        {"acl-own-group",
         {"d/", "d/f"},
         "d/f",
         [&](const QString& r) { return acl("g:" + reader.name + ":rw", r + "/d/f"); },
         {}},
        {"loose-grandparent",
         {"g/", "g/d/", "g/d/f"},
         "g/d/f",
         [&](const QString& r) { return mode(0777, r + "/g"); },
         byEveryone},
        {"sticky-grandparent",
         {"g/", "g/d/", "g/d/f"},
         "g/d/f",
         [&](const QString& r) { return mode(01777, r + "/g"); },
         {}},
        {"acl-grandparent",
         {"g/", "g/d/", "g/d/f"},
         "g/d/f",
         [&](const QString& r) { return acl("g:" + shared + ":rwx", r + "/g"); },
         byGroup},
        {"loose-middle-link",
         {"safe/", "loose/", "real/", "real/f", "loose/l2 -> ../real/f", "safe/l1 -> ../loose/l2"},
         "safe/l1",
         [&](const QString& r) { return mode(0777, r + "/loose"); },
         byEveryone},
        {"safe-link-chain",
         {"safe/", "mid/", "real/", "real/f", "mid/l2 -> ../real/f", "safe/l1 -> ../mid/l2"},
         "safe/l1",
         none,
         {}},
        {"root-owned", {"d/", "d/f"}, "d/f", [&](const QString& r) { return chownTo(r + "/d/f", 0, 0); }, {}},
        {"other-owned",
         {"d/", "d/f"},
         "d/f",
         [&](const QString& r) { return chownTo(r + "/d/f", users.other().uid, users.other().gid); },
         QStringLiteral("belongs to another user")},
    };
    const Reader* all[] = {&Readers[0], &Readers[1], &Readers[2], &DriverByPath};
    for (const Reader* what : all) {
        for (const Case& c : cases) {
            const QString folder =
                QStringLiteral("%1-%2").arg(QLatin1String(c.name), QString::number(what - all[0]));
            const QString root = base + QLatin1Char('/') + folder;
            make(base, {folder + QLatin1Char('/')});
            make(root, c.entries);
            QFile contents(root + "/" + QString::fromLatin1(c.file));
            ASSERT_TRUE(contents.open(QIODevice::WriteOnly)) << contents.fileName().toStdString();
            contents.write(what->contents);
            contents.close();
            ASSERT_TRUE(c.setUp(root)) << c.name;
            const QString path = root + "/" + QString::fromLatin1(c.file);
            const QString error = test::LocalUsers::runAs(reader, [&] { return errorOf(*what, path); });
            if (c.refusal.isEmpty())
                EXPECT_EQ(error, QString()) << what->what << " " << c.name;
            else
                EXPECT_TRUE(error.contains(QLatin1String(what->what)) && error.contains(c.refusal))
                    << what->what << " " << c.name << ": " << error.toStdString();
        }
    }
    QDir(base).removeRecursively();
}
