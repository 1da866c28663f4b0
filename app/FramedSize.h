#pragma once

#include <QSize>

class QEvent;
class QWidget;

namespace quelvane {

// Gives a top-level window the outer size its form describes, frame included. An X11 window
// manager frames a window only after it is mapped, so the size is set once the frame is known
// (and the window is its outer size itself where there is none). The window hands it each event
// once it has handled the event itself.
class FramedSize
{
public:
    enum Placement
    {
        Stays,
        Centred // centred on the screen, frame included, when the size is set
    };

    FramedSize(QWidget& window, QSize outer, Placement placement);
    FramedSize(const FramedSize&) = delete;
    FramedSize& operator=(const FramedSize&) = delete;

    // Sets the outer size if the frame is now known; false while it is not, or once done.
    bool fit();
    void windowEvent(const QEvent& event);

private:
    QWidget& m_window;
    QSize m_outer;
    Placement m_placement;
    bool m_done = false;
};

// Centres the window, frame included as far as it is known, on the free area of its screen.
void centreOnScreen(QWidget& window);

} // namespace quelvane
