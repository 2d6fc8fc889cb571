#pragma once

#include <QCollator>
#include <QSortFilterProxyModel>

// Sorts the results table for the view: text by the locale's collation (numbers held as
// text sort by their characters, "10" before "9"), the check box false before true, and
// cells without value first. It does not re-sort by itself while a scan writes cells,
// so rows do not jump away from under the user's pointer; a click on the header sorts
// again.
class DomainSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit DomainSortProxy(QObject *parent = nullptr);

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    QCollator m_collator;
};
