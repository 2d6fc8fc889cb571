#include "DomainSortProxy.h"

#include "DomainTableModel.h"

DomainSortProxy::DomainSortProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(false);
    setSortRole(DomainTableModel::RawValueRole);
}

bool DomainSortProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QVariant a = left.data(DomainTableModel::RawValueRole);
    const QVariant b = right.data(DomainTableModel::RawValueRole);
    if (!a.isValid() || !b.isValid())
        return !a.isValid() && b.isValid();
    if (left.column() == 13)
        return !a.toBool() && b.toBool();
    return m_collator.compare(a.toString(), b.toString()) < 0;
}
