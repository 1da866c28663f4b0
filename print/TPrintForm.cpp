#include "print/TPrintForm.h"

#include "app/Application.h"
#include "app/FocusedFormTracker.h"
#include "platform/Error.h"
#include "resources/Resources.h"

#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

QPointer<TPrintForm> PrintForm;

namespace {

constexpr int PanelHeight = 38;
constexpr int ButtonTop = 8;
constexpr int ButtonWidth = 71;
constexpr int ButtonHeight = 25;
// The form was laid out for a client area of this width (the outer 664 less its frame); the
// buttons keep their distance from its right edge.
constexpr int DesignClientWidth = 656;
constexpr int PrintButtonRight = DesignClientWidth - 491;
constexpr int CloseButtonRight = DesignClientWidth - 569;

} // namespace

TPrintForm::TPrintForm(quelvane::PrinterChoice& printers)
    : QWidget(nullptr), m_printers(printers),
      m_outerSize(*this, QSize(OuterWidth, OuterHeight), quelvane::FramedSize::Centred)
{
    // Made here, once every member is initialised: a child added sends this window events.
    Panel1 = new QFrame(this);
    BitBtn1 = new QPushButton(Panel1);
    BitBtn2 = new QPushButton(Panel1);
    RichEdit1 = new QTextEdit(this);
    quelvane::initResources();
    setObjectName(QStringLiteral("PrintForm"));
    setWindowTitle(QStringLiteral("Печать"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    // A print window never ends the program by being closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setText(QStringLiteral("Print"));
    BitBtn1->setIcon(QIcon(QStringLiteral(":/glyphs/printer.png")));
    BitBtn1->setIconSize(QSize(16, 16));

    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setText(QStringLiteral("&Close"));
    QIcon door;
    door.addFile(QStringLiteral(":/glyphs/door.png"), QSize(18, 18), QIcon::Normal);
    door.addFile(QStringLiteral(":/glyphs/door-disabled.png"), QSize(18, 18), QIcon::Disabled);
    BitBtn2->setIcon(door);
    BitBtn2->setIconSize(QSize(18, 18));

    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setAccessibleName(QStringLiteral("Отчёт для печати"));
    RichEdit1->setReadOnly(true);
    RichEdit1->setAcceptRichText(false);
    RichEdit1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    RichEdit1->setFocusPolicy(Qt::StrongFocus);
    RichEdit1->setFont(QFont(QStringLiteral("MS Sans Serif"), 12));

    // Enter presses the button that has the focus, as Space does.
    BitBtn1->setAutoDefault(true);
    BitBtn2->setAutoDefault(true);

    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, RichEdit1);
    BitBtn1->setFocus();

    // Errors of a handler go to the error box here, so none crosses Qt's signal frames.
    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { quelvane::runHandler([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this,
            [this] { quelvane::runHandler([this] { BitBtn2Click(); }); });

    quelvane::FocusedFormTracker::instance().registerForm(this, {});
}

void TPrintForm::appendLine(const QString& line)
{
    appendLines({line});
}

void TPrintForm::appendLines(const QStringList& lines)
{
    // The lines that fit go in with one insertion: a paragraph at a time, a large report would
    // hold the window for seconds before it is refused.
    QTextDocument* document = RichEdit1->document();
    qsizetype characters = document->characterCount();
    qsizetype fitting = 0;
    QString text;
    for (const QString& line : lines) {
        if (characters + line.size() + 1 > TextCapacity)
            break;
        const bool afterAnother = m_lineCount + fitting > 0;
        characters += line.size() + (afterAnother ? 1 : 0);
        if (afterAnother)
            text.append(QChar::ParagraphSeparator);
        text.append(line);
        ++fitting;
    }
    if (fitting > 0) {
        // Plain text through a cursor: a line that looks like markup stays as it is.
        QTextCursor cursor(document);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text);
        m_lineCount += fitting;
    }
    if (fitting < lines.size())
        throw quelvane::Error(QStringLiteral("RichEdit line insertion error"));
}

void TPrintForm::printReport()
{
    const QPointer<TPrintForm> self(this);
    ++m_printsUnderWay;
    const auto ended = qScopeGuard([&] {
        if (!self)
            return;
        --m_printsUnderWay;
        if (m_printsUnderWay == 0 && m_closePressed)
            deleteLater();
    });
    m_printers.print(*RichEdit1->document());
}

void TPrintForm::BitBtn1Click()
{
    printReport();
}

void TPrintForm::BitBtn2Click()
{
    close();
    // Not while a print of this text is under way: it is disposed of once that print has ended.
    if (m_printsUnderWay > 0)
        m_closePressed = true;
    else
        deleteLater();
}

void TPrintForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // The lines were added at the end; the operator reads from the title down.
    RichEdit1->moveCursor(QTextCursor::Start);
    RichEdit1->verticalScrollBar()->setValue(0);
    m_outerSize.fit();
    quelvane::centreOnScreen(*this);
}

bool TPrintForm::event(QEvent* event)
{
    // The base handler deletes the window on a deferred delete: nothing of it may be read after.
    if (event->type() == QEvent::DeferredDelete)
        return QWidget::event(event);
    const bool handled = QWidget::event(event);
    // Not before the window is shown: its children, made before the size keeper, send events too.
    if (isVisible())
        m_outerSize.windowEvent(*event);
    return handled;
}

void TPrintForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    RichEdit1->setGeometry(0, 0, w, std::max(h - PanelHeight, 0));
    Panel1->setGeometry(0, std::max(h - PanelHeight, 0), w, PanelHeight);
    BitBtn1->setGeometry(w - PrintButtonRight, ButtonTop, ButtonWidth, ButtonHeight);
    BitBtn2->setGeometry(w - CloseButtonRight, ButtonTop, ButtonWidth, ButtonHeight);
}

void TPrintForm::keyPressEvent(QKeyEvent* event)
{
    // Esc presses the cancel button unless the text box has the focus.
    if (event->key() == Qt::Key_Escape && !RichEdit1->hasFocus()) {
        event->accept();
        BitBtn2->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
