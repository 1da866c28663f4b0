/*
 * Serves the grid's cells to Qt's views without copying them, shifting each body row by one past
 * the header row, and carries a view's selection, current cell and scroll position across a change
 * of the contents. The constructor of Reset saves these as plain numbers and opens the model
 * reset; its destructor closes the reset and puts back what still fits. The grid may change only
 * between the two.
 */
#include "monitor/ResultGridModel.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QScrollBar>

namespace quelvane {

int ResultGridModel::rowCount(const QModelIndex& parent) const
{
    // The header is not counted: a grid of 4 rows gives 3, and an empty one gives 0 instead of -1.
    return parent.isValid() ? 0 : std::max(m_grid->rowCount() - 1, 0);
}

int ResultGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_grid->colCount();
}

QVariant ResultGridModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return m_grid->cell(index.column(), index.row() + 1).toString();
}

QVariant ResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section >= m_grid->colCount() ||
        m_grid->rowCount() < 1)
        return {};
    return m_grid->cell(section, 0).toString();
}

ResultGridModel::Reset::Reset(ResultGridModel& model, QAbstractItemView* view) : m_model(model), m_view(view)
{
    // A reset invalidates model indexes, so positions are saved as column and row numbers before
    // it begins.
    if (m_view) {
        const QItemSelectionModel& selection = *m_view->selectionModel();
        for (const QItemSelectionRange& range : selection.selection())
            m_ranges.emplace_back(QPoint(range.left(), range.top()), QPoint(range.right(), range.bottom()));
        const QModelIndex current = selection.currentIndex();
        if (current.isValid())
            m_current = QPoint(current.column(), current.row());
        m_scrolled = QPoint(m_view->horizontalScrollBar()->value(), m_view->verticalScrollBar()->value());
    }
    m_model.beginResetModel();
}

ResultGridModel::Reset::~Reset()
{
    m_model.endResetModel();
    if (!m_view)
        return;
    QItemSelectionModel& kept = *m_view->selectionModel();
    // Clipped to the grid as it is now: what lay beyond its last row or column is gone.
    const QRect grid(0, 0, m_model.columnCount(), m_model.rowCount());
    QItemSelection selection;
    for (const QRect& range : m_ranges) {
        // Rows 3 to 8 in a grid that now has 5 rows come back as rows 3 to 4.
        const QRect left = range & grid;
        if (!left.isEmpty())
            selection.select(m_model.index(left.top(), left.left()),
                             m_model.index(left.bottom(), left.right()));
    }
    if (!selection.isEmpty())
        kept.select(selection, QItemSelectionModel::ClearAndSelect);
    // A current cell beyond the edge moves to the last row or column: row 9 becomes row 4 when 5
    // rows are left. NoUpdate leaves the selection restored above as it is.
    if (m_current && !grid.isEmpty())
        kept.setCurrentIndex(
            m_model.index(std::min(m_current->y(), grid.bottom()), std::min(m_current->x(), grid.right())),
            QItemSelectionModel::NoUpdate);
    // Setting the current cell scrolls it into view; the operator's own scrolling wins (clamped by
    // the scroll bars to the new size).
    m_view->horizontalScrollBar()->setValue(m_scrolled.x());
    m_view->verticalScrollBar()->setValue(m_scrolled.y());
}

} // namespace quelvane
