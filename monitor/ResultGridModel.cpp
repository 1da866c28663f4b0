#include "monitor/ResultGridModel.h"

namespace quelvane {

int ResultGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : std::max(m_grid.rowCount() - 1, 0);
}

int ResultGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_grid.colCount();
}

QVariant ResultGridModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return m_grid.cell(index.column(), index.row() + 1).toString();
}

QVariant ResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section >= m_grid.colCount() ||
        m_grid.rowCount() < 1)
        return {};
    return m_grid.cell(section, 0).toString();
}

} // namespace quelvane
