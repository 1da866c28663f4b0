/*
 * Shrinks a window by its frame once the frame is known, so that frame and contents together have
 * the wanted size, and centres windows on their screen. The constructor sets the full size and
 * watches the window's events; the first of them that finds a frame lets fit() do its work, once.
 */
#include "platform/FramedSize.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace quelvane {

FramedSize::FramedSize(QWidget& window, QSize outer, std::function<void()> fitted)
    : QObject(&window), m_window(window), m_outer(outer), m_fitted(std::move(fitted))
{
    m_window.resize(m_outer);
    m_window.installEventFilter(this);
}

bool FramedSize::fit()
{
    const QMargins frame = m_window.windowHandle() ? m_window.windowHandle()->frameMargins() : QMargins();
    if (m_done || frame.isNull())
        return false;
    // Set before resize(), whose Resize event may come back here through the event filter.
    m_done = true;
    // With an outer size of 800x600 and a frame of 1 left, 1 right, 30 top and 1 bottom, the
    // window becomes 798x569.
    m_window.resize(m_outer.width() - frame.left() - frame.right(),
                    m_outer.height() - frame.top() - frame.bottom());
    if (m_fitted)
        m_fitted();
    return true;
}

bool FramedSize::eventFilter(QObject* watched, QEvent* event)
{
    // The frame is known by the time the framed window is moved, painted or activated.
    if (watched == &m_window && !m_done && m_window.isVisible()) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::UpdateRequest:
        case QEvent::WindowActivate:
            fit();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void centreOnScreen(QWidget& window)
{
    if (const QScreen* where = window.screen()) {
        const QRect area = where->availableGeometry();
        const QSize outer = window.frameGeometry().size();
        window.move(area.x() + (area.width() - outer.width()) / 2,
                    area.y() + (area.height() - outer.height()) / 2);
    }
}

} // namespace quelvane
