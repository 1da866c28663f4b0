#pragma once

#include "app/FramedSize.h"
#include "print/PrinterChoice.h"

#include <QPointer>
#include <QWidget>

class QFrame;
class QPushButton;
class QTextEdit;

// The module RichEditForm, in files named for its window class.
//
// The print window: the report text, printed on the default printer and printable again. A
// top-level window of its own; whoever creates it owns it (the main window's PrintWindows).
class TPrintForm : public QWidget
{
    Q_OBJECT
public:
    static constexpr int OuterWidth = 664;
    static constexpr int OuterHeight = 313;
    // The text box holds at most this many characters; a line that no longer fits is refused.
    static constexpr int TextCapacity = 8 * 1024 * 1024;

    explicit TPrintForm(quelvane::PrinterChoice& printers = quelvane::PrinterChoice::forRun());

    // Components, named as the form describes them (operators' documents use these names).
    QFrame* Panel1 = nullptr;       // the strip below the text: the buttons
    QPushButton* BitBtn1 = nullptr; // Print: prints the text again
    QPushButton* BitBtn2 = nullptr; // Close: closes the window and disposes of it
    QTextEdit* RichEdit1 = nullptr; // the report's text, read-only

    // Adds one line (a paragraph) of plain text at the end; throws Error when it no longer fits.
    void appendLine(const QString& line);
    // The same for each line in turn, up to the first that no longer fits.
    void appendLines(const QStringList& lines);
    // Prints the whole text as one job on the chosen printer; errors are thrown. Events are
    // handled meanwhile: the window may be closed, or even destroyed, before it returns.
    void printReport();

    void BitBtn1Click(); // Print
    void BitBtn2Click(); // Close

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    quelvane::PrinterChoice& m_printers;
    qsizetype m_lineCount = 0;
    int m_printsUnderWay = 0;
    bool m_closePressed = false;
    quelvane::FramedSize m_outerSize;
};

// The most recently created print window (null once it is gone).
extern QPointer<TPrintForm> PrintForm;
