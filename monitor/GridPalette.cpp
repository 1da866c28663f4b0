#include "monitor/GridPalette.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>

namespace quelvane {

namespace {

class NormalColours : public QObject
{
public:
    explicit NormalColours(QAbstractItemView& view) : QObject(&view), m_view(view)
    {
        view.installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_view &&
            (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
            apply();
        return false;
    }

private:
    void apply()
    {
        if (m_applying)
            return; // our own change comes back as a palette change
        // The palette in force around the grid, as it would have it without this.
        QPalette palette =
            m_view.parentWidget() ? m_view.parentWidget()->palette() : QApplication::palette(&m_view);
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::Base, QPalette::AlternateBase})
            palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
        m_applying = true;
        m_view.setPalette(palette);
        m_applying = false;
    }

    QAbstractItemView& m_view;
    bool m_applying = false;
};

} // namespace

void keepCellsInNormalColours(QAbstractItemView& view)
{
    new NormalColours(view);
}

} // namespace quelvane
