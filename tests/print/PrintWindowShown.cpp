// Shows one print window with a line of text on the display it is given and runs until it is
// stopped, so that a test can look at the window through the X tools.
#include "print/TPrintForm.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // On the heap: its Close button disposes of it with deleteLater.
    auto* window = new TPrintForm();
    window->appendLine(QStringLiteral("Касса на 31.12.2026 14:05:09"));
    window->show();
    return QApplication::exec();
}
