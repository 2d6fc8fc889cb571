#include "DomainSortProxy.h"

#include "DomainTableModel.h"

#include <QTimer>

DomainSortProxy::DomainSortProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(false);
    setSortRole(DomainTableModel::RawValueRole);
}

void DomainSortProxy::setSourceModel(QAbstractItemModel *model)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_sourceWatch))
        disconnect(connection);
    m_sourceWatch.clear();
    forgetSortValues();
    if (model) {
        // The "about to" signals come before the change, so no sort of the new rows can
        // use values kept from the old ones; the others come after it.
        const auto forget = [this] { forgetSortValues(); };
        m_sourceWatch = {
            connect(model, &QAbstractItemModel::dataChanged, this, forget),
            connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, forget),
            connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, forget),
            connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, forget),
            connect(model, &QAbstractItemModel::modelAboutToBeReset, this, forget),
            connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, forget),
            connect(model, &QAbstractItemModel::rowsInserted, this, forget),
            connect(model, &QAbstractItemModel::rowsRemoved, this, forget),
            connect(model, &QAbstractItemModel::rowsMoved, this, forget),
            connect(model, &QAbstractItemModel::modelReset, this, forget),
            connect(model, &QAbstractItemModel::layoutChanged, this, forget),
        };
    }
    QSortFilterProxyModel::setSourceModel(model);
}

void DomainSortProxy::forgetSortValues() const
{
    m_sortValues = {};
    m_sortValuesColumn = -1;
}

QVariant DomainSortProxy::sortValue(const QModelIndex &index) const
{
    if (!index.isValid())
        return {};
    if (index.column() != m_sortValuesColumn) {
        forgetSortValues();
        m_sortValuesColumn = index.column();
    }
    if (!m_forgetQueued) {
        // A sort never returns to the event loop in its middle: the next turn of the
        // loop comes after it.
        m_forgetQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_forgetQueued = false;
            forgetSortValues();
        });
    }
    const size_t row = size_t(index.row());
    if (row >= m_sortValues.size())
        m_sortValues.resize(row + 1);
    std::optional<QVariant> &kept = m_sortValues[row];
    if (!kept)
        kept = index.data(DomainTableModel::RawValueRole);
    return *kept;
}

bool DomainSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QVariant a = sortValue(left);
    const QVariant b = sortValue(right);
    if (!a.isValid() || !b.isValid())
        return !a.isValid() && b.isValid();
    if (left.column() == 13)
        return !a.toBool() && b.toBool();
    return m_collator.compare(a.toString(), b.toString()) < 0;
}
