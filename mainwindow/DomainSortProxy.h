#pragma once

#include <QCollator>
#include <QList>
#include <QSortFilterProxyModel>

#include <optional>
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
//
// Scan threads write cells while the GUI thread sorts, and a sort must see each cell
// with one value: std::stable_sort relies on comparisons that do not change their answer
// and otherwise runs outside its rows, overwriting memory that is not its own. The ranks
// are computed from one snapshot of the column; a sort that Qt starts by itself (after a
// reset or a layout change) compares the cells as it first read them, and those values
// are forgotten when the event loop runs again or the model reports a change on the GUI
// thread.
class DomainSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit DomainSortProxy(QObject *parent = nullptr);

    void setSourceModel(QAbstractItemModel *model) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    // For every model row, its place in the column's order (equal cells equal ranks).
    std::vector<int> ranks(int column) const;
    // The value a sort compares for a cell: read from the model once, then kept.
    QVariant sortValue(const QModelIndex &index) const;
    void forgetSortValues() const;

    QCollator m_collator;
    std::vector<int> m_ranks; // only while sort() runs
    QList<QMetaObject::Connection> m_sourceWatch;
    mutable int m_sortValuesColumn = -1;
    mutable std::vector<std::optional<QVariant>> m_sortValues; // by model row
    mutable bool m_forgetQueued = false;
};
