#include "app/ErrorBox.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QMessageBox>

namespace quelvane {

QString applicationTitleFromPath(const QString& executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString errorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

namespace {

// The box sizes itself to its text, and a short text leaves the window manager too narrow a title
// bar: the title is cut to a few letters. It is kept at least as wide as the title in a bold
// title font with room beside it for the frame's icon and buttons (each about a title bar high).
void keepTitleWhole(QMessageBox& box)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics metrics(font);
    const int room = metrics.horizontalAdvance(box.windowTitle()) + 6 * metrics.height();
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(room, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                      1, grid->columnCount());
}

} // namespace

void MessageBoxPresenter::present(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    keepTitleWhole(box);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace quelvane
