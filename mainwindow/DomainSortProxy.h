#pragma once

#include <QAbstractProxyModel>
#include <QList>
#include <QLocale>

#include <vector>

// Sorts the results table for the view: text by the locale's collation (numbers held as
// text sort by their characters, "10" before "9"), the check box false before true, and
// cells without value first. Rows that sort equal keep the order they had on screen. It
// does not re-sort by itself while a scan writes cells, so rows do not jump away from
// under the user's pointer; a click on the header sorts again. Rows appended meanwhile
// show at the end.
//
// The view's order is a plain list of model rows, put in place by the proxy itself: a
// header click reads the column once (one snapshot, so cells that scan threads write
// meanwhile cannot change a comparison's answer in the middle of the sort), gives every
// distinct text its place (ColumnOrder, by collation keys built on several threads), and then orders
// the rows by those places in one pass from the order on screen. The memory the keys
// took is given back to the system when the sort ends.
class DomainSortProxy : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit DomainSortProxy(QObject *parent = nullptr);
    ~DomainSortProxy() override;

    void setSourceModel(QAbstractItemModel *model) override;
    // Column -1 shows the model's order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;

private:
    // For every model row its place in the column's order, equal cells equal places,
    // cells without value 0; returns the highest place.
    int places(int column, std::vector<int> &place) const;
    // The rows of order (model rows, as on screen) by their places, equal places in the
    // order they came.
    static std::vector<int> byPlace(
        const std::vector<int> &order, const std::vector<int> &place, int highest, Qt::SortOrder direction);
    std::vector<int> orderOnScreen() const;
    // Puts order in place (empty: the model's order) and the reverse map with it.
    void setOrder(std::vector<int> order);
    int sourceRow(int row) const { return m_toSource.empty() ? row : m_toSource[size_t(row)]; }
    int viewRow(int row) const { return m_toSource.empty() ? row : m_fromSource[size_t(row)]; }

    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles);
    void sourceHeaderDataChanged(Qt::Orientation orientation, int first, int last);
    void sourceRowsAboutToBeInserted(const QModelIndex &parent, int first, int last);
    void sourceRowsInserted(const QModelIndex &parent, int first, int last);
    void sourceRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void sourceRowsRemoved(const QModelIndex &parent, int first, int last);
    void sourceAboutToBeReset();
    void sourceReset();
    void sourceLayoutAboutToBeChanged();
    void sourceLayoutChanged();

    QLocale m_locale; // whose collation orders texts: the default one when the proxy was made
    QList<QMetaObject::Connection> m_sourceWatch;
    int m_rows = 0; // as the views know them, also in the middle of a source's change
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::vector<int> m_toSource; // by view row; empty while the view shows model order
    std::vector<int> m_fromSource; // by model row
    // How the views are told of the removal under way: as one removal in the model's
    // order, as removals of each run of neighbours in the sorted view, or as a reset.
    enum class Removal { None, InOrder, Separate, AsReset };
    Removal m_removal = Removal::None;
    // A layout change of the model under way (rows taken out in one step): the views'
    // held rows, and the model rows they stand for, followed by the model meanwhile.
    // Empty and not held while the view is sorted: then it is told as a reset.
    bool m_layoutAsReset = false;
    QModelIndexList m_layoutHeld;
    QList<QPersistentModelIndex> m_layoutHeldSource;
};
