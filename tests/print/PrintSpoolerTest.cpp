// Printing through the real CUPS spooler onto the capture printer of scripts/services/cups.sh,
// which stores each job's file and title; the job's text is read back with pdftotext.
#include "print/SpoolerCall.h"
#include "print/TPrintForm.h"
#include "PrintTestSupport.h"
#include "support/RecordingPresenter.h"
#include "support/TestSupport.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#ifdef QUELVANE_HAVE_CUPS

#include <cups/cups.h>
#endif

using namespace quelvane;

namespace {

struct Job
{
    int number = 0;
    QByteArray data;
    QString title;
};

// The jobs a capture folder holds, in job order.
std::vector<Job> jobsIn(const QString& folder)
{
    std::vector<Job> jobs;
    const QDir dir(folder);
    for (const QFileInfo& file : dir.entryInfoList({QStringLiteral("*.data")}, QDir::Files)) {
        Job job;
        job.number = file.completeBaseName().toInt();
        QFile data(file.filePath());
        if (data.open(QIODevice::ReadOnly))
            job.data = data.readAll();
        QFile title(dir.filePath(file.completeBaseName() + QStringLiteral(".title")));
        if (title.open(QIODevice::ReadOnly))
            job.title = QString::fromUtf8(title.readAll());
        jobs.push_back(std::move(job));
    }
    std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.number < b.number; });
    return jobs;
}

// The text of a PDF job as pdftotext reads it in its layout mode, which keeps empty lines: its
// lines, the page breaks and the blanks at the line ends dropped.
QStringList textOf(const QByteArray& pdf)
{
    QProcess reader;
    reader.start(QStringLiteral("pdftotext"),
                 {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                  QStringLiteral("-"), QStringLiteral("-")});
    if (!reader.waitForStarted(10000)) {
        ADD_FAILURE() << "pdftotext does not start (package poppler-utils)";
        return {};
    }
    reader.write(pdf);
    reader.closeWriteChannel();
    reader.waitForFinished(30000);
    QString text = QString::fromUtf8(reader.readAllStandardOutput());
    text.remove(QLatin1Char('\f'));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The jobs of a folder whose text begins with `firstLine` (other programs may print there too).
std::vector<Job> jobsStartingWith(const QString& folder, const QString& firstLine)
{
    std::vector<Job> found;
    for (Job& job : jobsIn(folder)) {
        const QStringList lines = textOf(job.data);
        if (!lines.isEmpty() && lines.first() == firstLine)
            found.push_back(std::move(job));
    }
    return found;
}

QString programPath(const QString& name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path =
            QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    return path;
}

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(programPath(program), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// A second capture queue of this test's own, removed again at the end.
class OwnQueue
{
public:
    explicit OwnQueue(const QString& besideFolder)
        : name(QStringLiteral("quelvane-print-test-%1").arg(QCoreApplication::applicationPid())),
          jobs(QFileInfo(besideFolder).absolutePath() + QStringLiteral("/own-queue-XXXXXX"))
    {
        created =
            jobs.isValid() && run(QStringLiteral("lpadmin"),
                                  {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                                   QStringLiteral("quelvane-capture:") + jobs.path(), QStringLiteral("-m"),
                                   QStringLiteral("raw")});
    }
    ~OwnQueue() { remove(); }
    OwnQueue(const OwnQueue&) = delete;
    OwnQueue& operator=(const OwnQueue&) = delete;

    void remove()
    {
        if (created)
            run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), name});
        created = false;
    }

    const QString name;
    QTemporaryDir jobs;
    bool created = false;
};

class PrintSpoolerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        printer = qEnvironmentVariable("QUELVANE_CUPS_PRINTER");
        jobs = qEnvironmentVariable("QUELVANE_CUPS_JOBS");
        if (printer.isEmpty() || jobs.isEmpty()) {
            // Left out on purpose by the service script (not run as root): said, not failed.
            const QString leftOut = qEnvironmentVariable("QUELVANE_CUPS_SKIPPED");
            if (!leftOut.isEmpty())
                GTEST_SKIP() << leftOut.toStdString();
            if (test::suiteRequiresAllComponents())
                FAIL()
                    << "QUELVANE_CUPS_PRINTER and QUELVANE_CUPS_JOBS are not set (scripts/services/cups.sh)";
            GTEST_SKIP() << "no CUPS capture printer (scripts/services/cups.sh sets QUELVANE_CUPS_*)";
        }
        test::errorBoxes().texts.clear();
        test::errorBoxes().titles.clear();
        // Whatever default the user running the tests has, the capture printer is the default here.
        qunsetenv("LPDEST");
        qunsetenv("PRINTER");
    }

    // A caption no other run has, so that this run's jobs are told apart in the shared folder.
    static QString uniqueCaption(const char* what)
    {
        return QStringLiteral("%1 %2").arg(QString::fromUtf8(what),
                                           QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
    }

    QString printer;
    QString jobs;
};

const QByteArray Transfers = "create table t(id integer, payee text, amount text, note text);"
                             "insert into t values(7, 'перевод 12', '250,00', null);"
                             "insert into t values(8, 'ООО \"Ромашка\"', '10', 'Иванов');"
                             "insert into t values(9, 'Petrov', '1', 'x');";
const QByteArray SelectTransfers = "select id, payee, amount, note from t order by id";

} // namespace

// One test, as the printer of the run is chosen once: the first print finds no default printer,
// the next one finds the capture printer and keeps it.
TEST_F(PrintSpoolerTest, ReportIsPrintedOnTheDefaultPrinterOnceItIsThere)
{
    const QString caption = uniqueCaption("Касса");
    test::MainOnDatabase main(caption, Transfers, SelectTransfers);
    TForm1& f = main.form();
    ASSERT_TRUE(test::refresh(f));

    {
        const test::ScopedEnv noPrinter("LPDEST", test::NoSuchPrinter);
        f.BitBtn3->click();
    }
    ASSERT_FALSE(PrintForm.isNull());
    const QPointer<TPrintForm> window = PrintForm;
    EXPECT_EQ(test::errorBoxes().texts,
              QStringList{QStringLiteral("There is no default printer currently selected.")});
    EXPECT_TRUE(window->isVisible());
    const QStringList report = test::windowLines(*window);
    ASSERT_EQ(report.size(), 5);

    // The operator prints again from the window, now that there is a default printer.
    window->BitBtn1->click();
    ASSERT_TRUE(test::waitFor([&] { return jobsStartingWith(jobs, report.first()).size() >= 1; },
                              std::chrono::seconds(30)));
    std::vector<Job> printed = jobsStartingWith(jobs, report.first());
    ASSERT_EQ(printed.size(), 1u) << "the failed print made a job, or one print made two";
    EXPECT_TRUE(printed[0].data.startsWith("%PDF"));
    EXPECT_EQ(textOf(printed[0].data), report);
    EXPECT_EQ(printed[0].title, QString());
    EXPECT_EQ(test::errorBoxes().texts.size(), 1);

    // A reprint is a second job of the same text.
    window->BitBtn1->click();
    ASSERT_TRUE(test::waitFor([&] { return jobsStartingWith(jobs, report.first()).size() >= 2; },
                              std::chrono::seconds(30)));
    printed = jobsStartingWith(jobs, report.first());
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(textOf(printed[1].data), report);
    EXPECT_EQ(printed[1].title, QString());

    // The choice is kept for the run: another default made later is not seen.
    OwnQueue other(jobs);
    ASSERT_TRUE(other.created);
    {
        const test::ScopedEnv otherDefault("LPDEST", other.name.toUtf8());
        f.BitBtn3->click();
    }
    ASSERT_NE(PrintForm, window);
    const QStringList second = test::windowLines(*PrintForm);
    // Its title may be the same to the second as the first window's.
    const std::size_t expectedJobs = second.first() == report.first() ? 3 : 1;
    ASSERT_TRUE(test::waitFor([&] { return jobsStartingWith(jobs, second.first()).size() >= expectedJobs; },
                              std::chrono::seconds(30)));
    EXPECT_EQ(jobsStartingWith(jobs, second.first()).size(), expectedJobs);
    EXPECT_EQ(textOf(jobsStartingWith(jobs, second.first()).back().data), second);
    EXPECT_TRUE(jobsIn(other.jobs.path()).empty());
    EXPECT_EQ(test::errorBoxes().texts.size(), 1);
}

// Laid out on the whole printable area in the 12-point font, long lines wrapped at the page width,
// and the pages broken by the text itself.
TEST_F(PrintSpoolerTest, LaidOutOnThePrintableAreaWrappedAndPaged)
{
    PrinterChoice choice;
    TPrintForm window(choice);
    const QString title = uniqueCaption("layout");
    window.appendLine(title);
    QStringList words;
    for (int i = 0; i < 80; ++i)
        words.append(QStringLiteral("word%1").arg(i));
    window.appendLine(words.join(QLatin1Char(' ')));
    QStringList rows;
    for (int i = 1; i <= 100; ++i)
        rows.append(QStringLiteral("row %1").arg(i));
    for (const QString& row : rows)
        window.appendLine(row);
    window.printReport();
    ASSERT_TRUE(
        test::waitFor([&] { return !jobsStartingWith(jobs, title).empty(); }, std::chrono::seconds(30)));
    const Job job = jobsStartingWith(jobs, title).front();

    const QStringList text = textOf(job.data);
    EXPECT_EQ(text.mid(text.size() - rows.size()), rows);

    QProcess reader;
    reader.start(QStringLiteral("pdftotext"),
                 {QStringLiteral("-bbox"), QStringLiteral("-"), QStringLiteral("-")});
    ASSERT_TRUE(reader.waitForStarted(10000));
    reader.write(job.data);
    reader.closeWriteChannel();
    ASSERT_TRUE(reader.waitForFinished(30000));
    const QString boxes = QString::fromUtf8(reader.readAllStandardOutput());
    EXPECT_GE(boxes.count(QStringLiteral("<page ")), 2);
    const QRegularExpressionMatch page =
        QRegularExpression(QStringLiteral(R"re(<page width="([0-9.]+)")re")).match(boxes);
    ASSERT_TRUE(page.hasMatch());
    const double pageWidth = page.captured(1).toDouble();

    // <word xMin="..." yMin="..." xMax="..." yMax="...">text</word>, in points from the top left.
    const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="(-?[0-9.]+)" yMin="(-?[0-9.]+)" xMax="(-?[0-9.]+)" yMax="(-?[0-9.]+)">([^<]*)</word>)re"));
    std::map<QString, double> top;
    bool firstWord = true;
    for (const QRegularExpressionMatch& m : word.globalMatch(boxes)) {
        const double xMin = m.captured(1).toDouble();
        const double yMin = m.captured(2).toDouble();
        if (firstWord) {
            // The title's first word: at the printable corner, 12 points high with its line gap.
            firstWord = false;
            EXPECT_LT(xMin, 3.0);
            EXPECT_LT(yMin, 3.0);
            const double height = m.captured(4).toDouble() - yMin;
            EXPECT_GT(height, 11.0);
            EXPECT_LT(height, 17.0);
        }
        EXPECT_LE(m.captured(3).toDouble(), pageWidth) << m.captured(5).toStdString();
        top.emplace(m.captured(5), yMin);
    }
    ASSERT_TRUE(top.count(QStringLiteral("word0")) && top.count(QStringLiteral("word79")));
    EXPECT_GT(top[QStringLiteral("word79")], top[QStringLiteral("word0")]); // wrapped
}

#ifdef QUELVANE_HAVE_CUPS
// The jobs the spooler still holds on a queue (not yet printed), as lpstat lists them.
QStringList heldJobs(const QString& queue)
{
    QProcess lpstat;
    lpstat.start(programPath(QStringLiteral("lpstat")), {QStringLiteral("-o"), queue});
    if (!lpstat.waitForFinished(30000)) {
        ADD_FAILURE() << "lpstat did not answer";
        return {};
    }
    return QString::fromUtf8(lpstat.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Points the CUPS client at another spooler for a scope (the client reads CUPS_SERVER anew once
// its server is reset).
class ScopedSpooler
{
public:
    explicit ScopedSpooler(const QByteArray& server) : m_env("CUPS_SERVER", server)
    {
        cupsSetServer(nullptr);
    }
    ~ScopedSpooler() { cupsSetServer(nullptr); }
    ScopedSpooler(const ScopedSpooler&) = delete;
    ScopedSpooler& operator=(const ScopedSpooler&) = delete;

private:
    test::ScopedEnv m_env;
};

// How long the GUI thread went without handling an event while `during` ran: a timer ticks all
// along, and the longest time between two ticks (or the start, or the end) is the stall.
std::chrono::milliseconds longestStall(const std::function<void()>& during)
{
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> ticks{Clock::now()};
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks.push_back(Clock::now()); });
    timer.start();
    during();
    ticks.push_back(Clock::now());
    Clock::duration longest{};
    for (std::size_t i = 1; i < ticks.size(); ++i)
        longest = std::max(longest, ticks[i] - ticks[i - 1]);
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
}

constexpr std::chrono::milliseconds GuiStallLimit{500};

// Every print is a job the spooler accepted, or the error box with its reason and no job: a queue
// that refuses jobs, a stopped one (it would hold the job until someone starts it again), a
// spooler that does not run, and one that is frozen (within the deadline, naming the printer).
// The GUI thread handles events all the while. After each the next print goes through again.
TEST_F(PrintSpoolerTest, EveryPrintIsAnAcceptedJobOrTheSpoolersReason)
{
    OwnQueue queue(jobs);
    ASSERT_TRUE(queue.created);
    PrinterChoice choice([&] { return QPrinterInfo::printerInfo(queue.name); });
    TPrintForm window(choice);
    window.appendLine(uniqueCaption("answer"));
    window.show();
    std::size_t printed = 0;
    const auto printsOnceMore = [&] {
        window.BitBtn1->click();
        ++printed;
        return test::waitFor([&] { return jobsIn(queue.jobs.path()).size() == printed; },
                             std::chrono::seconds(30));
    };
    ASSERT_TRUE(printsOnceMore());
    ASSERT_TRUE(test::errorBoxes().texts.isEmpty()) << test::errorBoxes().texts.join('|').toStdString();

    const QTemporaryDir nobody;
    const QByteArray deadSocket = nobody.filePath(QStringLiteral("cups.sock")).toUtf8();
    // Never the shared spooler: the one this test freezes is its own.
    const test::PrivateSpooler frozen;
    ASSERT_TRUE(frozen.running()) << frozen.why().toStdString();
    const QStringList stop{QStringLiteral("kill"), QStringLiteral("-STOP"), frozen.pidText()};
    const QStringList resume{QStringLiteral("kill"), QStringLiteral("-CONT"), frozen.pidText()};
    const auto deadline = std::chrono::duration_cast<std::chrono::milliseconds>(SpoolerDeadline);

    // The box's text, or for the spooler that does not run its beginning (the rest is the client's
    // own reason).
    struct Case
    {
        const char* what;
        QByteArray spooler; // the one the client is pointed at; empty: the shared one
        QStringList fault;
        QStringList mend;
        QString box;
        bool boxIsBeginning = false;
        std::chrono::milliseconds within{10000};
    };
    const Case cases[] = {
        {"rejecting",
         {},
         {QStringLiteral("cupsreject"), QStringLiteral("-r"), QStringLiteral("no paper"), queue.name},
         {QStringLiteral("cupsaccept"), queue.name},
         QStringLiteral("Destination \"%1\" is not accepting jobs.\nno paper.").arg(queue.name)},
        {"stopped",
         {},
         {QStringLiteral("cupsdisable"), QStringLiteral("-r"), QStringLiteral("jammed"), queue.name},
         {QStringLiteral("cupsenable"), queue.name},
         QStringLiteral("The printer %1 is stopped: jammed.").arg(queue.name)},
        {"spooler not running",
         deadSocket,
         {},
         {},
         QStringLiteral("The print spooler at %1 does not answer (").arg(QString::fromUtf8(deadSocket)),
         true},
        {"spooler frozen", frozen.socket(), stop, resume,
         QStringLiteral("The print spooler at %1 does not answer (printer %2: no answer within %3 seconds)")
             .arg(QString::fromUtf8(frozen.socket()), queue.name)
             .arg(std::chrono::duration_cast<std::chrono::seconds>(SpoolerDeadline).count()),
         false, deadline + std::chrono::seconds(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::errorBoxes().texts.clear();
        {
            std::optional<ScopedSpooler> away;
            if (!c.spooler.isEmpty())
                away.emplace(c.spooler);
            if (!c.fault.isEmpty()) {
                ASSERT_TRUE(run(c.fault.first(), c.fault.mid(1)));
            }
            const auto start = std::chrono::steady_clock::now();
            EXPECT_LT(longestStall([&] { window.BitBtn1->click(); }), GuiStallLimit);
            EXPECT_LT(std::chrono::steady_clock::now() - start, c.within);
            if (!c.mend.isEmpty()) {
                if (c.spooler.isEmpty()) {
                    EXPECT_TRUE(heldJobs(queue.name).isEmpty()) << "the spooler holds a job";
                }
                ASSERT_TRUE(run(c.mend.first(), c.mend.mid(1)));
            }
        }
        ASSERT_EQ(test::errorBoxes().texts.size(), 1);
        const QString& box = test::errorBoxes().texts.first();
        if (c.boxIsBeginning)
            EXPECT_TRUE(box.startsWith(c.box) && box.endsWith(QLatin1Char(')')) &&
                        box.size() > c.box.size() + 1)
                << box.toStdString();
        else
            EXPECT_EQ(box, c.box);
        EXPECT_EQ(jobsIn(queue.jobs.path()).size(), printed);
        EXPECT_TRUE(window.isVisible());
        test::errorBoxes().texts.clear();
        ASSERT_TRUE(printsOnceMore()) << "no print after the spooler was well again";
        EXPECT_TRUE(test::errorBoxes().texts.isEmpty());
    }
}

// While a print waits on a frozen spooler: a second print is refused at once, and Close hides the
// window at once but disposes of it only once the print has ended (here when the spooler comes
// back, and answers that it has no such printer).
TEST_F(PrintSpoolerTest, DuringAPendingPrintASecondIsRefusedAndCloseWaitsForItsEnd)
{
    OwnQueue queue(jobs);
    ASSERT_TRUE(queue.created);
    PrinterChoice choice([&] { return QPrinterInfo::printerInfo(queue.name); });
    QPointer<TPrintForm> window = new TPrintForm(choice);
    const auto disposeAtEnd = qScopeGuard([&] { delete window.data(); });
    const QString title = uniqueCaption("pending");
    window->appendLine(title);
    window->show();
    window->BitBtn1->click();
    ASSERT_TRUE(
        test::waitFor([&] { return jobsIn(queue.jobs.path()).size() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(test::errorBoxes().texts.isEmpty()) << test::errorBoxes().texts.join('|').toStdString();

    const test::PrivateSpooler frozen;
    ASSERT_TRUE(frozen.running()) << frozen.why().toStdString();
    const ScopedSpooler away(frozen.socket());
    ASSERT_TRUE(run(QStringLiteral("kill"), {QStringLiteral("-STOP"), frozen.pidText()}));
    bool hidden = false;
    QTimer::singleShot(300, [&] {
        window->BitBtn1->click();
        window->BitBtn2->click();
        hidden = !window->isVisible();
        run(QStringLiteral("kill"), {QStringLiteral("-CONT"), frozen.pidText()});
    });
    window->BitBtn1->click();
    ASSERT_FALSE(window.isNull()) << "disposed of while its print was under way";
    EXPECT_TRUE(hidden);
    // The spooler's own words are in the user's language.
    ASSERT_EQ(test::errorBoxes().texts.size(), 2) << test::errorBoxes().texts.join('|').toStdString();
    EXPECT_EQ(test::errorBoxes().texts[0], QStringLiteral("Printing in progress."));
    EXPECT_TRUE(test::errorBoxes().texts[1].startsWith(QStringLiteral("Printer selected is not valid: ")))
        << test::errorBoxes().texts[1].toStdString();
    EXPECT_TRUE(test::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }));
    EXPECT_EQ(jobsIn(queue.jobs.path()).size(), 1u);
}

// The print support's own lookups wait on the spooler without a deadline of ours: a spooler that
// freezes just as the printer is looked up still gives the box within the deadline and a little,
// while the GUI thread handles events. The thread caught in the lookup is the only one: the next
// print says so at once. Once the spooler is back, that thread ends and printing is as before.
TEST_F(PrintSpoolerTest, ASpoolerFrozenDuringTheLookupHoldsOneThreadAtMost)
{
    const test::PrivateSpooler frozen;
    ASSERT_TRUE(frozen.running()) << frozen.why().toStdString();
    const ScopedSpooler away(frozen.socket());
    std::atomic<bool> freeze{true};
    PrinterChoice choice([&] {
        if (freeze.exchange(false))
            ::kill(static_cast<pid_t>(frozen.pid()), SIGSTOP);
        return QPrinterInfo::printerInfo(QStringLiteral("quelvane-no-such-queue"));
    });
    TPrintForm window(choice);
    window.appendLine(uniqueCaption("lookup"));
    window.show();
    const QString silence =
        QStringLiteral("The print spooler at %1 does not answer (no answer within %2 seconds)")
            .arg(QString::fromUtf8(frozen.socket()))
            .arg(std::chrono::duration_cast<std::chrono::seconds>(SpoolerDeadline).count());

    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    EXPECT_LT(longestStall([&] { window.BitBtn1->click(); }), GuiStallLimit);
    EXPECT_LT(Clock::now() - start, SpoolerDeadline + std::chrono::seconds(3));
    EXPECT_EQ(test::errorBoxes().texts, QStringList{silence});
    EXPECT_EQ(test::threadCount(QStringLiteral("spooler call")), 1);

    start = Clock::now();
    window.BitBtn1->click();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(test::errorBoxes().texts, (QStringList{silence, silence}));
    EXPECT_EQ(test::threadCount(QStringLiteral("spooler call")), 1);

    ASSERT_EQ(::kill(static_cast<pid_t>(frozen.pid()), SIGCONT), 0);
    EXPECT_TRUE(test::waitFor([] { return test::threadCount(QStringLiteral("spooler call")) == 0; },
                              std::chrono::seconds(30)));
    test::errorBoxes().texts.clear();
    window.BitBtn1->click();
    EXPECT_EQ(test::errorBoxes().texts,
              QStringList{QStringLiteral("There is no default printer currently selected.")});
}

// The application ends while a print waits on a frozen spooler: the event loop ends at once, no
// box comes, and the exit sequence gives the print up within a short bound, leaving no thread
// behind. Until then the window's status follows a refresh.
TEST_F(PrintSpoolerTest, ExitDuringAPendingPrintEndsAtOnce)
{
    const test::PrivateSpooler frozen;
    ASSERT_TRUE(frozen.running()) << frozen.why().toStdString();
    test::MainOnDatabase main(uniqueCaption("exit"), Transfers, SelectTransfers);
    TForm1& f = main.form();
    ASSERT_TRUE(test::refresh(f));
    ASSERT_EQ(f.toolbarImageList.status(), YellowStatus);

    const ScopedSpooler away(frozen.socket());
    ASSERT_TRUE(run(QStringLiteral("kill"), {QStringLiteral("-STOP"), frozen.pidText()}));
    using Clock = std::chrono::steady_clock;
    Clock::time_point exitAt;
    bool followed = false;
    QTimer::singleShot(0, [&] { f.BitBtn3->click(); });
    QTimer::singleShot(300, [&] {
        main.changeDatabase("delete from t;");
        f.BitBtn1->click();
        followed = test::waitFor([&] { return f.toolbarImageList.status() == GreenStatus; });
        exitAt = Clock::now();
        QCoreApplication::exit(0);
    });
    // Should the print keep the loop from ending, the test still ends.
    QTimer::singleShot(std::chrono::seconds(60), [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_LT(Clock::now() - exitAt, std::chrono::seconds(1));
    EXPECT_TRUE(followed);
    EXPECT_TRUE(test::errorBoxes().texts.isEmpty()) << test::errorBoxes().texts.join('|').toStdString();

    const Clock::time_point exitSequence = Clock::now();
    main.destroyForm();
    EXPECT_LT(Clock::now() - exitSequence, std::chrono::seconds(3));
    EXPECT_EQ(test::threadCount(QStringLiteral("spooler call")), 0);
}
#endif

// A chosen printer that has gone since cannot be opened; the window stays for another try.
TEST_F(PrintSpoolerTest, PrinterGoneSinceItWasChosenIsNotValid)
{
    OwnQueue gone(jobs);
    ASSERT_TRUE(gone.created);
    PrinterChoice choice;
    TPrintForm window(choice);
    const QString title = uniqueCaption("gone");
    window.appendLine(title);
    window.show();
    {
        const test::ScopedEnv ownDefault("LPDEST", gone.name.toUtf8());
        window.BitBtn1->click();
    }
    EXPECT_EQ(choice.printerName(), gone.name);
    ASSERT_TRUE(
        test::waitFor([&] { return jobsIn(gone.jobs.path()).size() == 1; }, std::chrono::seconds(30)));

    gone.remove();
    window.BitBtn1->click();
#ifdef QUELVANE_HAVE_CUPS
    // With the spooler's own reason.
    EXPECT_EQ(
        test::errorBoxes().texts,
        QStringList{QStringLiteral("Printer selected is not valid: The printer or class does not exist.")});
#else
    EXPECT_EQ(test::errorBoxes().texts, QStringList{QStringLiteral("Printer selected is not valid.")});
#endif
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(jobsStartingWith(jobs, title).empty());
}
