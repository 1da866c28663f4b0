#pragma once

#include <functional>
#include <QObject>
#include <QSize>

class QWidget;

namespace quelvane {

// Gives a top-level window the outer size its form describes, frame included. An X11 window
// manager frames a window only after it is mapped, so the size is set once the frame is known
// (and the window is its outer size itself where there is none); `fitted` runs right after.
class FramedSize : public QObject
{
public:
    FramedSize(QWidget& window, QSize outer, std::function<void()> fitted = {});

    // Sets the outer size if the frame is now known; false while it is not, or once done.
    bool fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_window;
    QSize m_outer;
    std::function<void()> m_fitted;
    bool m_done = false;
};

// Centres the window, frame included, on the free area of its screen.
void centreOnScreen(QWidget& window);

} // namespace quelvane
