#include "app/FramedSize.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace quelvane {

namespace {

QPoint centredCorner(const QWidget& window, QSize outer)
{
    const QScreen* where = window.screen();
    if (!where)
        return window.frameGeometry().topLeft();
    const QRect area = where->availableGeometry();
    return {area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2};
}

} // namespace

FramedSize::FramedSize(QWidget& window, QSize outer, Placement placement)
    : m_window(window), m_outer(outer), m_placement(placement)
{
    m_window.resize(m_outer);
}

bool FramedSize::fit()
{
    const QMargins frame = m_window.windowHandle() ? m_window.windowHandle()->frameMargins() : QMargins();
    if (m_done || frame.isNull())
        return false;
    m_done = true;
    const QSize client(m_outer.width() - frame.left() - frame.right(),
                       m_outer.height() - frame.top() - frame.bottom());
    if (m_placement == Stays) {
        m_window.resize(client);
        return true;
    }
    // Size and place at once, the client's corner inside the frame: the window system has no
    // in-between state to report, and nothing depends on the frame's reported size.
    const QPoint corner = centredCorner(m_window, m_outer) + QPoint(frame.left(), frame.top());
    m_window.setGeometry(QRect(corner, client));
    return true;
}

void FramedSize::windowEvent(const QEvent& event)
{
    // The frame is known by the time the framed window is moved, painted or activated.
    if (!m_done && m_window.isVisible()) {
        switch (event.type()) {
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
}

void centreOnScreen(QWidget& window)
{
    window.move(centredCorner(window, window.frameGeometry().size()));
}

} // namespace quelvane
