// A cell can hold megabytes: a data file line has no length limit short of the reader's
// bound. The view must only ever lay out the beginning of such a cell, while everything
// that works on the text itself (save, sort, lookups) keeps the whole of it.
#include "DomainSortProxy.h"
#include "DomainTableModel.h"
#include "FrameTestSupport.h"
#include "MainFrame.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr qsizetype kShown = DomainTableModel::ShownCharacters;
const QChar kCut(DomainTableModel::ShownCut);

// Words with letters outside ASCII and outside the Basic Multilingual Plane, repeated to
// at least the given number of characters.
QString longText(qsizetype characters, const QString &start = QString())
{
    const QString words = QStringLiteral("Gr\u00fc\u00dfe aus M\u00fcnchen \U0001F600 und K\u00f6ln ");
    QString text = start;
    text.reserve(characters + words.size());
    while (text.size() < characters)
        text += words;
    return text;
}

QVariantList rowWith(int column, const QVariant &value, const QString &name)
{
    QVariantList values(14);
    values[0] = name;
    values[column] = value;
    return values;
}

// ---- the model's display text ----------------------------------------------------------

TEST(GiantCellModelTest, ALongCellShowsItsBeginningAndKeepsItsWholeText)
{
    DomainTableModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The character at the cut is a surrogate pair: it is left out whole, never halved.
    const QString atCut = QString(kShown - 1, u'a') + longText(3 * kShown, QStringLiteral("\U0001F600"));
    const QString huge = longText(300000);
    const QString exact = QString(kShown, u'\u00fc'); // twice as many bytes as characters
    const QString oneMore = exact + u'x';
    model.appendRows({rowWith(2, atCut, QStringLiteral("a.com")), rowWith(2, huge, QStringLiteral("b.com")),
        rowWith(2, exact, QStringLiteral("c.com")), rowWith(2, oneMore, QStringLiteral("d.com")),
        rowWith(2, QStringLiteral(""), QStringLiteral("e.com")), rowWith(2, QVariant(), QStringLiteral("f.com"))});

    const auto shown = [&](int row) { return model.index(row, 2).data(Qt::DisplayRole); };
    EXPECT_TRUE(shown(0).toString() == QString(kShown - 1, u'a') + kCut);
    for (int row : {1, 3}) {
        const QString text = shown(row).toString();
        EXPECT_EQ(text.size(), kShown + 1) << row;
        EXPECT_TRUE(text.endsWith(kCut)) << row;
        EXPECT_TRUE(model.valueAt(row, 2).toString().startsWith(text.chopped(1))) << row;
    }
    EXPECT_TRUE(shown(2).toString() == exact);
    EXPECT_TRUE(shown(4).isValid());
    EXPECT_TRUE(shown(4).toString().isEmpty());
    EXPECT_FALSE(shown(5).isValid());

    // Every other reader gets the text whole.
    const QStringList whole {atCut, huge, exact, oneMore};
    for (int row = 0; row < whole.size(); ++row) {
        EXPECT_TRUE(model.valueAt(row, 2).toString() == whole[row]) << row;
        EXPECT_TRUE(model.index(row, 2).data(Qt::EditRole).toString() == whole[row]) << row;
        EXPECT_TRUE(model.index(row, 2).data(DomainTableModel::RawValueRole).toString() == whole[row]) << row;
        EXPECT_TRUE(model.cell(model.rowIdAt(row), 2).value_or(QVariant()).toString() == whole[row]) << row;
    }
}

// Long texts are compared whole, one pair at a time, rather than by collation keys:
// the order must still be the collator's, also where long texts agree in their first
// thousands of characters and differ only at the end.
TEST(GiantCellModelTest, LongCellsSortAsTheCollatorComparesThem)
{
    DomainTableModel model;
    DomainSortProxy proxy;
    proxy.setSourceModel(&model);
    const QString run(5000, u'm');
    const QList<QVariant> cells {run + u'b', QStringLiteral("n"), run + u'a', QVariant(), run, QStringLiteral("m"),
        run + u'b', QString(4096, u'm'), QString(u'\u00e9') + run, QStringLiteral("e"), run.toUpper() + u'a',
        QStringLiteral("M")};
    QList<QVariantList> rows;
    for (int i = 0; i < cells.size(); ++i)
        rows.append(rowWith(2, cells[i], QStringLiteral("r%1").arg(i)));
    model.appendRows(rows);

    const QCollator collator;
    auto less = [&](int a, int b) {
        const QVariant &x = cells[a];
        const QVariant &y = cells[b];
        if (!x.isValid() || !y.isValid())
            return !x.isValid() && y.isValid();
        return collator.compare(x.toString(), y.toString()) < 0;
    };
    auto viewOrder = [&] {
        std::vector<int> order;
        for (int r = 0; r < proxy.rowCount(); ++r)
            order.push_back(proxy.mapToSource(proxy.index(r, 0)).row());
        return order;
    };
    for (Qt::SortOrder direction : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        std::vector<int> expected = viewOrder();
        if (direction == Qt::AscendingOrder)
            std::stable_sort(expected.begin(), expected.end(), less);
        else
            std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) { return less(b, a); });
        proxy.sort(2, direction);
        EXPECT_EQ(viewOrder(), expected) << "direction " << direction;
    }
}

// ---- the view ----------------------------------------------------------------------------

// Notes the longest item text the view hands its style to draw or to measure.
class ItemTextStyle : public QProxyStyle
{
public:
    void drawControl(
        ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const override
    {
        if (element == CE_ItemViewItem)
            note(option);
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    QSize sizeFromContents(
        ContentsType type, const QStyleOption *option, const QSize &size, const QWidget *widget) const override
    {
        if (type == CT_ItemViewItem)
            note(option);
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    QString longest() const { return m_longest; }
    void forget() { m_longest.clear(); }

private:
    void note(const QStyleOption *option) const
    {
        const auto *item = qstyleoption_cast<const QStyleOptionViewItem *>(option);
        if (item && item->text.size() > m_longest.size())
            m_longest = item->text;
    }

    mutable QString m_longest;
};

class GiantCellViewTest : public MainFrameTest
{
protected:
    GiantCellViewTest()
        : MainFrameTest(true)
    { }

    void SetUp() override
    {
        MainFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        m_view = m_frame->view();
        m_style = std::make_unique<ItemTextStyle>();
        m_view->setStyle(m_style.get());
    }

    void TearDown() override
    {
        m_frame.reset(); // before the style it uses
        m_style.reset();
    }

    // The view's item texts while it does what the step asks, with its events.
    QString longestItemText(const std::function<void()> &step)
    {
        m_style->forget();
        step();
        QApplication::processEvents();
        m_view->viewport()->repaint();
        return m_style->longest();
    }

    // The drawn text is the cell's beginning and the cut mark, no longer.
    void expectBeginningOf(const QString &drawn, const QString &cell, const char *step)
    {
        SCOPED_TRACE(step);
        EXPECT_LE(drawn.size(), kShown + 1);
        EXPECT_GT(drawn.size(), 20); // the long cell was among the texts
        EXPECT_TRUE(drawn.endsWith(kCut));
        EXPECT_TRUE(cell.startsWith(drawn.chopped(1)));
    }

    QTableView *m_view = nullptr;
    std::unique_ptr<ItemTextStyle> m_style;
};

TEST_F(GiantCellViewTest, TheViewDrawsAndMeasuresOnlyTheBeginningOfAHugeCell)
{
    const QString huge = longText(2000000);
    DomainTableModel *model = m_frame->model();
    model->appendRow(rowWith(2, QStringLiteral("Short Registrar"), QStringLiteral("first.com")));
    model->appendRow(rowWith(2, huge, QStringLiteral("huge.com")));
    model->appendRow(rowWith(2, QStringLiteral("Another"), QStringLiteral("last.com")));
    m_view->scrollTo(m_view->model()->index(1, 2));

    expectBeginningOf(longestItemText([] {}), huge, "paint");
    expectBeginningOf(longestItemText([&] { m_frame->resize(m_frame->width() + 150, m_frame->height() + 80); }), huge,
        "window resized");
    expectBeginningOf(
        longestItemText([&] { m_view->horizontalHeader()->setSortIndicator(2, Qt::AscendingOrder); }), huge, "sorted");
    expectBeginningOf(longestItemText([&] { m_view->resizeColumnToContents(2); }), huge, "fitted to contents");

    // The sort went by the whole texts, and the whole text is what the row holds.
    QStringList names;
    for (int row = 0; row < m_view->model()->rowCount(); ++row)
        names << m_view->model()->index(row, 0).data().toString();
    EXPECT_EQ(
        names, (QStringList {QStringLiteral("last.com"), QStringLiteral("huge.com"), QStringLiteral("first.com")}));
    EXPECT_TRUE(model->valueAt(1, 2).toString() == huge);
}

// The cut is for the eye only: copying a cell (Ctrl+C on the highlighted cell) takes
// its whole text, also while the table is sorted and for a cell of tens of megabytes.
TEST_F(GiantCellViewTest, CopyingACellTakesItsWholeText)
{
    const QString long3005 = longText(3005).left(3005);
    const QString huge = longText(50 * 1000 * 1000);
    DomainTableModel *model = m_frame->model();
    model->appendRow(rowWith(2, long3005, QStringLiteral("b.com")));
    model->appendRow(rowWith(2, QStringLiteral("Short"), QStringLiteral("a.com")));
    model->appendRow(rowWith(2, huge, QStringLiteral("c.com")));
    m_view->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    m_view->setFocus();

    struct Case
    {
        const char *name;
        int viewRow;
        int column;
        QString expected;
    };
    const Case cases[] {{"3,005 characters", 1, 2, long3005}, {"short", 0, 2, QStringLiteral("Short")},
        {"50 MB", 2, 2, huge}, {"domain name", 2, 0, QStringLiteral("c.com")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        m_view->setCurrentIndex(m_view->model()->index(c.viewRow, c.column));
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(m_view, Qt::Key_C, Qt::ControlModifier);
        // Copying 50 MB takes a fraction of a second; what is bounded is that nothing
        // lays the text out (which took minutes for such a cell).
        EXPECT_LT(clock.elapsed(), 20000);
        const QString copied = QGuiApplication::clipboard()->text();
        EXPECT_EQ(copied.size(), c.expected.size());
        EXPECT_TRUE(copied == c.expected);
    }
}

// A file whose one line is megabytes long opens into one row, shows, sorts, and is saved
// byte for byte as it was read.
TEST_F(GiantCellViewTest, AHugeLineIsSavedAsItWasRead)
{
    const QByteArray giant = longText(3000000).toUtf8();
    const QByteArray content = QByteArray("first.com,Taken,Registrar,2030-01-01,2001-01-01,ns1,3,LLLLL,5,1,2,3,4\n")
        + "huge.com,Taken," + giant + ",2030-01-01,2001-01-01,ns1,3,LLLL,4,1,2,3,4\n"
        + "last.com,Available,-,-,-,-,?,LLLL,4,?,?,?,?\n";
    QTemporaryDir dir;
    const QString opened = dir.filePath(QStringLiteral("giant.txt"));
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    FreshHome::writeFile(opened, content);

    m_prompts.answerFileName(opened);
    m_frame->openDataFile();
    ASSERT_EQ(m_frame->model()->rowCount(), 3);
    EXPECT_TRUE(m_frame->model()->valueAt(1, 2).toString().toUtf8() == giant);
    expectBeginningOf(longestItemText([&] { m_view->horizontalHeader()->setSortIndicator(2, Qt::DescendingOrder); }),
        QString::fromUtf8(giant), "opened and sorted");

    m_prompts.answerFileName(saved);
    m_frame->saveDataFile();
    EXPECT_TRUE(TestSupport::readFile(saved) == content);
}

} // namespace
