#include "DomainSortProxy.h"
#include "DomainTableModel.h"
#include "PackedCells.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QCollator>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

QVariantList row(std::initializer_list<const char *> texts)
{
    QVariantList values;
    for (const char *t : texts)
        values << QString::fromUtf8(t);
    return values;
}

class ModelTest : public ::testing::Test
{
protected:
    DomainTableModel model;
    QAbstractItemModelTester tester {&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ModelTest, HasFourteenNamedColumnsAndOnlyTheCheckBoxIsEditable)
{
    EXPECT_EQ(model.columnCount(), 14);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), u"Domain Name");
    EXPECT_EQ(model.headerData(5, Qt::Horizontal).toString(), u"Name Servers");
    EXPECT_EQ(model.headerData(12, Qt::Horizontal).toString(), u"Google BL");
    EXPECT_EQ(model.headerData(13, Qt::Horizontal).toString(), u" ");

    model.appendRow(row({"example.com"}));
    for (int c = 0; c < 13; ++c)
        EXPECT_FALSE(model.flags(model.index(0, c)) & Qt::ItemIsEditable) << c;
    EXPECT_TRUE(model.flags(model.index(0, 13)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("x")));
    EXPECT_EQ(model.valueAt(0, 0).toString(), u"example.com");
}

TEST_F(ModelTest, ARowWithOnlyItsNameHoldsNoValueElsewhereAndIsUnmarked)
{
    model.appendRow(row({"example.com"}));
    for (int c = 1; c < 14; ++c)
        EXPECT_FALSE(model.valueAt(0, c).isValid()) << c;
    EXPECT_FALSE(model.data(model.index(0, 3)).isValid());
    EXPECT_EQ(model.data(model.index(0, 13), Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    EXPECT_FALSE(model.isMarked(0));

    // Ticking the box the way a view does, and clearing it again.
    EXPECT_TRUE(model.setData(model.index(0, 13), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(model.isMarked(0));
    EXPECT_TRUE(model.setData(model.index(0, 13), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(model.valueAt(0, 13), QVariant(false));
}

TEST_F(ModelTest, AppendKeepsFourteenValuesAtMostAndEmptyTextIsAValue)
{
    QVariantList many;
    for (int i = 0; i < 20; ++i)
        many << QString::number(i);
    model.appendRow(many);
    EXPECT_EQ(model.valueAt(0, 12).toString(), u"12");
    EXPECT_TRUE(model.valueAt(0, 13).toBool()); // "13" read as a check box value
    EXPECT_FALSE(model.valueAt(0, 14).isValid());

    model.appendRow({QVariant(), QStringLiteral("")});
    EXPECT_FALSE(model.valueAt(1, 0).isValid());
    ASSERT_TRUE(model.valueAt(1, 1).isValid());
    EXPECT_EQ(model.valueAt(1, 1).toString(), u"");
}

TEST_F(ModelTest, OutsideTheTableNothingChanges)
{
    model.appendRow(row({"a.com"}));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(model.setValueAt(QStringLiteral("x"), 1, 1));
    EXPECT_FALSE(model.setValueAt(QStringLiteral("x"), 0, 14));
    EXPECT_FALSE(model.setValueAt(QStringLiteral("x"), -1, 0));
    EXPECT_FALSE(model.valueAt(5, 0).isValid());
    EXPECT_FALSE(model.removeRowAt(1));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ModelTest, RowIdentityFollowsTheRowWhenEarlierRowsGo)
{
    model.appendRows({row({"a.com"}), row({"b.com"}), row({"c.com"})});
    const auto b = model.rowIdAt(1);
    const auto c = model.rowIdAt(2);
    ASSERT_NE(b, 0u);

    EXPECT_TRUE(model.removeRowAt(0));
    EXPECT_EQ(model.indexOf(b), 0);
    EXPECT_TRUE(model.setCell(c, 1, QStringLiteral("Taken")));
    EXPECT_EQ(model.valueAt(1, 1).toString(), u"Taken");
    EXPECT_EQ(model.cell(b, 0).value().toString(), u"b.com");

    EXPECT_TRUE(model.removeRowById(b));
    EXPECT_FALSE(model.cell(b, 0).has_value());
    EXPECT_FALSE(model.setCell(b, 1, QStringLiteral("Taken")));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.valueAt(0, 0).toString(), u"c.com");

    // Identities are never reused, even after everything is gone.
    model.removeAllRows();
    const auto fresh = model.appendRow(row({"d.com"}));
    EXPECT_NE(fresh, b);
    EXPECT_NE(fresh, c);
    EXPECT_FALSE(model.cell(c, 0).has_value());
}

TEST_F(ModelTest, RemoveAllResetsTheViews)
{
    model.appendRows({row({"a.com"}), row({"b.com"})});
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.removeAllRows();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(reset.count(), 1);
}

// Cells of a row share one block of storage: writing one cell, longer, shorter, empty
// or without value, in any order, leaves every other cell as it was.
TEST_F(ModelTest, WritingOneCellLeavesTheOthersOfItsRowAsTheyWere)
{
    model.appendRow(row({"a.com", "Taken", "Reg"}));
    std::vector<QVariant> expected(14);
    expected[0] = QStringLiteral("a.com");
    expected[1] = QStringLiteral("Taken");
    expected[2] = QStringLiteral("Reg");
    const struct
    {
        int column;
        QVariant value;
    } writes[] = {
        {5, QStringLiteral("ns1.example.net ns2.example.net")},
        {1, QStringLiteral("Checking...")},
        {12, QStringLiteral("\u00fcber 1 234")},
        {0, QStringLiteral("b.com")},
        {5, QStringLiteral("")},
        {2, QVariant()},
        {13, true},
        {12, QVariant()},
        {0, QVariant()},
        {7, QStringLiteral("LLL")},
        {1, QStringLiteral("Available")},
    };
    for (const auto &w : writes) {
        ASSERT_TRUE(model.setValueAt(w.value, 0, w.column));
        expected[size_t(w.column)] = w.value;
        for (int c = 0; c < 14; ++c) {
            const QVariant cell = model.valueAt(0, c);
            EXPECT_EQ(cell.isValid(), expected[size_t(c)].isValid()) << "column " << c << " after " << w.column;
            EXPECT_EQ(cell, expected[size_t(c)]) << "column " << c << " after " << w.column;
        }
    }
}

struct SortCase
{
    const char *name;
    int column;
    QVariantList values; // one per row, in model order
    QStringList expected; // domain names in sorted view order
};

void PrintTo(const SortCase &c, std::ostream *os)
{
    *os << c.name;
}

class SortTest : public ::testing::TestWithParam<SortCase>
{ };

TEST_P(SortTest, AscendingThenReversed)
{
    const SortCase &c = GetParam();
    DomainTableModel model;
    DomainSortProxy proxy;
    proxy.setSourceModel(&model);
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (int i = 0; i < c.values.size(); ++i) {
        QVariantList values(14);
        values[0] = QStringLiteral("r%1").arg(i);
        values[c.column] = c.values.at(i);
        model.appendRow(values);
    }
    auto order = [&] {
        QStringList names;
        for (int r = 0; r < proxy.rowCount(); ++r)
            names << proxy.index(r, 0).data().toString();
        return names;
    };
    proxy.sort(c.column, Qt::AscendingOrder);
    EXPECT_EQ(order(), c.expected);
    proxy.sort(c.column, Qt::DescendingOrder);
    QStringList reversed = c.expected;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(order(), reversed);
    proxy.sort(-1);
    EXPECT_EQ(order().first(), u"r0"); // unsorted again: model order
}

INSTANTIATE_TEST_SUITE_P(Columns, SortTest,
    ::testing::Values(
        SortCase {"LengthSortsByCharacters", 8, {QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("2")},
            {QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r0")}},
        SortCase {"NoValueComesFirst", 1, {QStringLiteral("Taken"), QVariant(), QStringLiteral("Available")},
            {QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r0")}},
        SortCase {"CheckBoxFalseBeforeTrue", 13, {true, QVariant(), false},
            {QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r0")}}),
    [](const auto &info) { return std::string(info.param.name); });

// A table big enough for the sort's threads and for its path over distinct texts: the
// view's order must be what one collator comparison at a time gives, with equal cells
// kept in the order the view showed before the click (a stable sort). Each click starts
// from the order the one before left: many distinct texts, a few words (non-ASCII ones,
// an empty text and cells without value among them), a mostly empty column, numbers
// held as text, texts among which a few are too long for a key, the check box, and the
// first column again.
TEST(BigSortTest, OrderIsTheCollatorsOneComparisonAtATime)
{
    DomainTableModel model;
    DomainSortProxy proxy;
    proxy.setSourceModel(&model);
    const QStringList words {QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("\u00c4rger"),
        QStringLiteral("beta"), QStringLiteral("Beta"), QStringLiteral("10"), QStringLiteral("9"), QStringLiteral(""),
        QStringLiteral("-"), QStringLiteral("?"), QStringLiteral("\u00e9t\u00e9"), QStringLiteral("ete"),
        QStringLiteral("\u65e5\u672c"), QStringLiteral("\u043c\u0438\u0440")};
    constexpr int rows = 100000;
    QList<QVariantList> values;
    quint32 seed = 7;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000000u; };
    for (int i = 0; i < rows; ++i) {
        QVariantList row(14);
        row[0] = words[int(next() % quint32(words.size()))] + QString::number(next());
        const quint32 pick = next() % quint32(words.size() + 1);
        if (pick < quint32(words.size()))
            row[2] = words[int(pick)]; // else no value
        const quint32 rank = next() % 100;
        row[6] = rank < 85 ? QVariant(QString()) : rank < 90 ? QVariant() : QVariant(QString::number(rank % 11));
        row[8] = QString::number(next() % 25);
        row[9] = QString::number(next() % 5000);
        // Now and then a text too long for a collation key, some equal to each other.
        row[10] = i % 4000 == 0 ? QString(5000, u'b') + QString::number(next() % 3)
                                : words[int(next() % quint32(words.size()))] + QString::number(next() % 10);
        const quint32 mark = next() % 3;
        row[13] = mark == 0 ? QVariant() : QVariant(mark == 1);
        values.append(row);
    }
    model.appendRows(values);

    const QCollator collator;
    auto viewOrder = [&] {
        std::vector<int> order(size_t(proxy.rowCount()));
        for (int r = 0; r < proxy.rowCount(); ++r)
            order[size_t(r)] = proxy.mapToSource(proxy.index(r, 0)).row();
        return order;
    };
    for (int column : {0, 2, 6, 8, 9, 10, 13, 0}) {
        std::vector<QVariant> cells(rows);
        for (int r = 0; r < rows; ++r)
            cells[size_t(r)] = model.valueAt(r, column);
        auto less = [&](int a, int b) {
            const QVariant &x = cells[size_t(a)];
            const QVariant &y = cells[size_t(b)];
            if (!x.isValid() || !y.isValid())
                return !x.isValid() && y.isValid();
            if (column == 13)
                return !x.toBool() && y.toBool();
            return collator.compare(x.toString(), y.toString()) < 0;
        };
        for (Qt::SortOrder direction : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            std::vector<int> expected = viewOrder();
            if (direction == Qt::AscendingOrder)
                std::stable_sort(expected.begin(), expected.end(), less);
            else
                std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) { return less(b, a); });
            proxy.sort(column, direction);
            EXPECT_TRUE(viewOrder() == expected) << "column " << column << " direction " << direction;
        }
    }
}

// A sort works from a snapshot of the column; its long texts are held where the table
// keeps them rather than copied. The snapshot must keep seeing every text as it was
// when taken, whatever the table does meanwhile: cells rewritten, rows removed, the
// table cleared.
TEST(ColumnSnapshotTest, KeepsItsTextsWhateverTheTableDoesAfter)
{
    DomainTableModel model;
    const QString longText = QString(6000, u'x') + QStringLiteral("\u00e9nd");
    const QString longer = QString(70000, u'y');
    model.appendRows({{QStringLiteral("a.com"), {}, {}, longText}, {QStringLiteral("b.com"), {}, {}, longer},
        {QStringLiteral("c.com"), {}, {}, QString()}, {QStringLiteral("d.com")},
        {QStringLiteral("e.com"), {}, {}, QStringLiteral("short")}, {QStringLiteral("f.com"), {}, {}, longText}});

    const DomainTableModel::ColumnCells cells = model.columnCells(3);
    model.setValueAt(QStringLiteral("rewritten"), 0, 3);
    model.setValueAt(QString(9000, u'z'), 1, 3);
    model.removeRowAt(5);
    model.removeAllRows();

    const std::vector<std::pair<QString, bool>> expected {{longText, true}, {longer, true}, {QString(), true},
        {QString(), false}, {QStringLiteral("short"), true}, {longText, true}};
    ASSERT_EQ(cells.size(), expected.size());
    for (size_t row = 0; row < expected.size(); ++row) {
        EXPECT_EQ(PackedCells::decode(cells.at(row)), expected[row].first) << row;
        EXPECT_EQ(bool(cells.present[row]), expected[row].second) << row;
    }
}

// Sorting a column of huge cells needs little memory beyond the table: the texts are
// neither copied nor decoded whole for the sort (256 MB of cells here).
TEST(ColumnSnapshotTest, SortingHugeCellsNeedsLittleRoomBeyondTheTable)
{
    if (TestSupport::threadSanitizerBuild())
        GTEST_SKIP() << "moving hundreds of megabytes takes too long under the thread sanitizer";
    DomainTableModel model;
    DomainSortProxy proxy;
    proxy.setSourceModel(&model);
    constexpr int Rows = 64;
    QList<QVariantList> rows;
    for (int i = 0; i < Rows; ++i) {
        QString text(4 << 20, QChar(u'a' + (i * 7) % 26));
        text[1] = QChar(u'a' + i % 26); // distinct texts, differing early
        rows.append({QStringLiteral("d%1.com").arg(i), {}, {}, text});
        model.appendRows(rows);
        rows.clear();
    }
    if (!TestSupport::resetPeakResident())
        GTEST_SKIP() << "the peak resident size cannot be started over here";
    const qint64 before = TestSupport::peakResidentBytes();
    proxy.sort(3);
    const qint64 growth = TestSupport::peakResidentBytes() - before;
    RecordProperty("peak_growth_bytes", std::to_string(growth));
    const qint64 bound = qint64(32) << 20;
    EXPECT_LT(growth, bound + TestSupport::sanitizerOverheadBytes(bound)) << growth / (1 << 20) << " MB";
    for (int r = 1; r < Rows; ++r) {
        EXPECT_LE(proxy.index(r - 1, 3).data(Qt::EditRole).toString().left(2),
            proxy.index(r, 3).data(Qt::EditRole).toString().left(2))
            << r;
    }
}

// The rows a sorted view shows, by their domain names.
QStringList shownNames(const QAbstractItemModel &view)
{
    QStringList names;
    for (int r = 0; r < view.rowCount(); ++r)
        names << view.index(r, 0).data().toString();
    return names;
}

// A sorted view while the model changes: appended rows show at the end, removed rows go
// and the others keep their places, each view row names its model row both ways, and
// the views hear of every change in order (the tester stops the test otherwise).
class SortedViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        proxy.setSourceModel(&model);
        QList<QVariantList> rows;
        // Names in model order, lengths in reverse order, Alexa ranks such that model
        // neighbours stand seven rows apart.
        for (int i = 0; i < 300; ++i)
            rows.append({QStringLiteral("n%1").arg(i, 3, 10, QLatin1Char('0')), {}, {}, {}, {}, {}, {}, {},
                QString::number(999 - i), QString::number(100 + i * 7 % 300)});
        model.appendRows(rows);
        proxy.sort(8);
    }
    void expectConsistent()
    {
        ASSERT_EQ(proxy.rowCount(), model.rowCount());
        for (int r = 0; r < proxy.rowCount(); ++r) {
            const QModelIndex source = proxy.mapToSource(proxy.index(r, 3));
            ASSERT_TRUE(source.isValid()) << r;
            EXPECT_EQ(source.column(), 3);
            EXPECT_EQ(proxy.mapFromSource(source).row(), r);
        }
    }

    DomainTableModel model;
    DomainSortProxy proxy;
    QAbstractItemModelTester tester {&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(SortedViewTest, AppendedRowsShowAtTheEnd)
{
    EXPECT_EQ(shownNames(proxy).first(), u"n299");
    model.appendRows({{QStringLiteral("a-new")}, {QStringLiteral("b-new"), {}, {}, {}, {}, {}, {}, {}, u"0"_qs}});
    const QStringList names = shownNames(proxy);
    EXPECT_EQ(names.mid(names.size() - 2), QStringList({u"a-new"_qs, u"b-new"_qs}));
    EXPECT_EQ(names.first(), u"n299");
    expectConsistent();
    proxy.sort(0); // a click sorts them in
    EXPECT_EQ(shownNames(proxy).first(), u"a-new");
    expectConsistent();
}

TEST_F(SortedViewTest, RemovedRowsGoAndTheOthersKeepTheirPlaces)
{
    struct Removal
    {
        const char *name;
        int first;
        int count;
    };
    // One row; neighbours in the model that stand apart in the view; many runs (told as
    // a reset); every row.
    proxy.sort(9);
    for (const Removal &removal : {Removal {"one", 10, 1}, Removal {"run", 20, 5}, Removal {"many", 0, 150}}) {
        QStringList expected = shownNames(proxy);
        for (int row = removal.first; row < removal.first + removal.count; ++row)
            expected.removeOne(model.valueAt(row, 0).toString());
        ASSERT_TRUE(model.removeRowsAt(removal.first, removal.count)) << removal.name;
        EXPECT_EQ(shownNames(proxy), expected) << removal.name;
        expectConsistent();
    }
    model.removeAllRows();
    EXPECT_EQ(proxy.rowCount(), 0);
    model.appendRow({QStringLiteral("again")});
    EXPECT_EQ(shownNames(proxy), QStringList({u"again"_qs}));
    expectConsistent();
}

// Rows taken out by identity: a few runs of neighbours, or rows scattered over many runs
// (one layout change); identities of rows already gone are passed over. In the model's
// order the views' held rows stay on the rows that stay; a sorted view stays sorted.
TEST_F(SortedViewTest, RowsRemovedByIdentityGoInOneStep)
{
    struct Case
    {
        const char *name;
        int sortColumn;
        std::vector<int> rows; // model rows whose identities are passed
    };
    std::vector<int> scattered;
    for (int row = 3; row < 300; row += 7)
        scattered.push_back(row);
    for (int row = 120; row < 160; ++row)
        scattered.push_back(row); // and one long run
    std::sort(scattered.begin(), scattered.end());
    scattered.erase(std::unique(scattered.begin(), scattered.end()), scattered.end());
    const Case cases[]
        = {{"few runs, model order", -1, {0, 1, 2, 50, 51, 299}}, {"many runs, model order", -1, scattered},
            {"few runs, sorted", 8, {10, 11, 200}}, {"many runs, sorted", 8, scattered}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model.removeAllRows();
        SetUp();
        proxy.sort(c.sortColumn);
        std::vector<ResultTable::RowId> ids;
        QStringList expected = shownNames(proxy);
        for (int row : c.rows) {
            ids.push_back(model.rowIdAt(row));
            expected.removeOne(model.valueAt(row, 0).toString());
        }
        // A row removed before, and an identity no row ever had.
        const ResultTable::RowId goneId = model.rowIdAt(c.rows.back() - 1);
        ASSERT_TRUE(model.removeRowById(goneId));
        expected.removeOne(QStringLiteral("n%1").arg(c.rows.back() - 1, 3, 10, QLatin1Char('0')));
        ids.insert(ids.end() - 1, goneId);
        ids.push_back(1000000);
        // Held rows of the view: one that stays, one that goes.
        const QString keptName = expected.value(expected.size() / 2);
        const QPersistentModelIndex keptHeld(proxy.index(int(shownNames(proxy).indexOf(keptName)), 3));
        const QPersistentModelIndex goneHeld(proxy.index(proxy.mapFromSource(model.index(c.rows.front(), 3)).row(), 3));

        EXPECT_EQ(model.removeRowsById(ids), int(c.rows.size()));
        EXPECT_EQ(shownNames(proxy), expected);
        expectConsistent();
        if (c.sortColumn < 0) {
            ASSERT_TRUE(keptHeld.isValid());
            EXPECT_EQ(proxy.index(keptHeld.row(), 0).data().toString(), keptName);
            EXPECT_EQ(keptHeld.column(), 3);
            EXPECT_FALSE(goneHeld.isValid());
        }
    }
}

// Rows taken out of many places in one step reach a sorted view as a reset: it is
// sorted again by the same column, and a later return to the model's order still works.
TEST_F(SortedViewTest, ResetOfASortedViewSortsAgainByTheSameColumn)
{
    for (int row = 5; row < 300; row += 29)
        model.setValueAt(true, row, 13);
    const std::vector<ResultTable::RowId> marked = model.markedRowIds();
    ASSERT_EQ(marked.size(), 11u);
    EXPECT_EQ(model.removeRowsById(marked), 11);
    const QStringList names = shownNames(proxy);
    EXPECT_EQ(names.first(), u"n299");
    EXPECT_EQ(names.last(), u"n000");
    EXPECT_FALSE(names.contains(u"n005"_qs));
    EXPECT_FALSE(names.contains(u"n034"_qs));
    expectConsistent();
    proxy.sort(-1);
    EXPECT_EQ(shownNames(proxy).first(), u"n000");
    expectConsistent();
}

// A highlighted cell (a persistent index) stays on its row when the view is sorted, and
// a cell written in the model is told to the view at the row where it shows.
TEST_F(SortedViewTest, PersistentIndexesAndChangesFollowTheRows)
{
    const QPersistentModelIndex held(proxy.index(0, 0));
    ASSERT_EQ(held.data().toString(), u"n299");
    proxy.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(held.data().toString(), u"n299");
    proxy.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(held.row(), 299);
    EXPECT_EQ(held.data().toString(), u"n299");

    proxy.sort(8);
    QSignalSpy changed(&proxy, &QAbstractItemModel::dataChanged);
    model.setValueAt(QStringLiteral("x"), 290, 3);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 9);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().column(), 3);
    EXPECT_EQ(proxy.index(9, 3).data().toString(), u"x");
}

} // namespace
