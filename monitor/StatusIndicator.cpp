#include "monitor/StatusIndicator.h"

#include "resources/Resources.h"

#include <QApplication>

namespace quelvane {

StatusImage statusForOutcome(const RefreshOutcome& outcome)
{
    switch (outcome.kind) {
    case RefreshOutcome::ResultOpened:
        return outcome.recordCount < 1 ? GreenStatus : YellowStatus;
    case RefreshOutcome::StatementNotLoaded:
    case RefreshOutcome::CycleFailed:
        break;
    }
    return RedStatus;
}

StatusIndicator::StatusIndicator()
{
    initResources();
    // In index order: red, green, yellow.
    for (const char* name : {":/status/red.png", ":/status/green.png", ":/status/yellow.png"})
        m_images.emplace_back(QString::fromLatin1(name));
}

void StatusIndicator::setStatus(StatusImage image)
{
    const auto index = static_cast<std::size_t>(image);
    if (index >= m_images.size())
        return; // no picture there: keep the icon rather than blank it
    m_current = image;
    QApplication::setWindowIcon(QIcon(m_images[index]));
}

} // namespace quelvane
