#pragma once

#include "monitor/ResultGrid.h"

#include <optional>
#include <QAbstractTableModel>
#include <QRect>
#include <vector>

class QAbstractItemView;

namespace quelvane {

// The grid's view of a ResultGrid: row 0 is the header, rows 1..N the body. It keeps no copy of
// the cells.
class ResultGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ResultGridModel(const ResultGrid& grid, QObject* parent = nullptr)
        : QAbstractTableModel(parent), m_grid(&grid)
    {
    }

    // Shows another grid from now on; inside a Reset.
    void setGrid(const ResultGrid& grid) { m_grid = &grid; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Brackets a change of the grid's contents as a whole: views let go of the old contents
    // before the grid changes and read the new ones when the change is over. The selection and
    // the current cell of `view` (when given) stay where the cells still exist, and the view stays
    // scrolled where it was.
    class Reset
    {
    public:
        explicit Reset(ResultGridModel& model, QAbstractItemView* view = nullptr);
        ~Reset();
        Reset(const Reset&) = delete;
        Reset& operator=(const Reset&) = delete;

    private:
        ResultGridModel& m_model;
        QAbstractItemView* m_view;
        std::vector<QRect> m_ranges; // columns as x, rows as y
        std::optional<QPoint> m_current;
        QPoint m_scrolled;
    };

private:
    const ResultGrid* m_grid;
};

} // namespace quelvane
