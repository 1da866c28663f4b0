// Shows a wide plain window titled as the error box will be, and on a click in it the standard
// error box with the title and text it is given, on the display it is given; runs until it is
// stopped, so that a test can compare the two title bars through the X tools.
#include "app/ErrorBox.h"

#include <QApplication>
#include <QWidget>

namespace {

class WideWindow : public QWidget
{
public:
    explicit WideWindow(QString text) : m_text(std::move(text)) {}

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        quelvane::MessageBoxPresenter().present(windowTitle(), m_text);
    }

private:
    QString m_text;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    WideWindow wide(QString::fromUtf8(argv[2]));
    wide.setWindowTitle(QString::fromUtf8(argv[1]));
    wide.resize(600, 100);
    wide.move(200, 550);
    wide.show();
    return QApplication::exec();
}
