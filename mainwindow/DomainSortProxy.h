#pragma once

#include <QCollator>
#include <QSortFilterProxyModel>

#include <vector>

// Sorts the results table for the view: text by the locale's collation (numbers held as
// text sort by their characters, "10" before "9"), the check box false before true, and
// cells without value first. It does not re-sort by itself while a scan writes cells,
// so rows do not jump away from under the user's pointer; a click on the header sorts
// again.
//
// A header click on a big table compares each row's collation key, computed once per
// sort on several threads, rather than asking the collator on every comparison: the
// rows get their ranks first, and the proxy's own sort then compares ranks.
class DomainSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit DomainSortProxy(QObject *parent = nullptr);

    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    // For every model row, its place in the column's order (equal cells equal ranks).
    std::vector<int> ranks(int column) const;

    QCollator m_collator;
    std::vector<int> m_ranks; // only while sort() runs
};
