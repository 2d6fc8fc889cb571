// The order a header click gives a text column: one order for every text, short or too
// long for a collation key, in the C locale and in a real one, and a column of few
// distinct texts sorted by those texts, however long they are.
#include "ColumnOrder.h"
#include "DomainSortProxy.h"
#include "DomainTableModel.h"
#include "TestSupport.h"

#include <QCollator>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <set>

namespace {

// Texts where UTF-16 code unit order and code point order part: characters above
// U+FFFF (surrogate pairs) against U+E000 to U+FFFF, alone, after a common beginning and
// inside texts over 4 KiB, with a few accents and cases for the real locale.
QStringList mixedTexts()
{
    const QString high = QStringLiteral("\U0001F600");
    const QString higher = QStringLiteral("\U00010400");
    const QString privateUse = QStringLiteral("\uE000");
    const QString fullWidth = QStringLiteral("\uFF21");
    const QString replacement = QStringLiteral("\uFFFD");
    const QString run(5000, u'm');
    QStringList texts {high, higher, privateUse, fullWidth, replacement, QStringLiteral("a"), QStringLiteral("A"),
        QStringLiteral("\u00e9"), QStringLiteral("e"), QStringLiteral("z"), QString(), QStringLiteral("\uD7FF")};
    const qsizetype shortCount = texts.size();
    for (qsizetype i = 0; i < shortCount; ++i) {
        texts << QStringLiteral("x") + texts[i] + QStringLiteral("y"); // short, after a common start
        texts << run + texts[i]; // long, differing at the end
        texts << texts[i] + run; // long, differing at the start
    }
    texts << QString(4096, u'm') << run << run; // at the key limit, and a long text twice
    return texts;
}

std::vector<int> placesOf(const QStringList &texts, const QLocale &locale)
{
    ColumnOrder::Cells cells;
    for (const QString &text : texts)
        cells.append(text.toUtf8(), true);
    cells.append({}, false); // a cell without value
    std::vector<int> place;
    const int highest = ColumnOrder(locale).places(cells, place);
    EXPECT_EQ(place.back(), 0);
    EXPECT_EQ(highest, *std::max_element(place.begin(), place.end()));
    place.pop_back();
    return place;
}

class ColumnOrderLocaleTest : public ::testing::TestWithParam<const char *>
{ };

// Every pair of texts stands as the locale's collator compares them: one order, the
// collator's, whatever the length of either text.
TEST_P(ColumnOrderLocaleTest, EveryPairStandsAsTheCollatorComparesIt)
{
    const QLocale locale(QString::fromLatin1(GetParam()));
    const QCollator collator(locale);
    const QStringList texts = mixedTexts();
    const std::vector<int> place = placesOf(texts, locale);
    ASSERT_EQ(place.size(), size_t(texts.size()));
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (qsizetype a = 0; a < texts.size(); ++a) {
        EXPECT_GE(place[size_t(a)], 1) << a;
        for (qsizetype b = 0; b < texts.size(); ++b) {
            EXPECT_EQ(sign(place[size_t(a)] - place[size_t(b)]), sign(collator.compare(texts[a], texts[b])))
                << "texts " << a << " and " << b << " (" << texts[a].left(3).toStdString() << "..., " << texts[a].size()
                << " and " << texts[b].left(3).toStdString() << "..., " << texts[b].size() << " characters)";
        }
    }
}

// Rows first to end - 1 of a snapshot, its long texts still held where the table keeps
// them.
ColumnOrder::Cells rowsOf(ColumnOrder::Cells all, size_t first, size_t end)
{
    ColumnOrder::Cells tail;
    auto held = all.held.begin();
    for (size_t row = first; row < end; ++row) {
        while (held != all.held.end() && held->first < row)
            ++held;
        if (held != all.held.end() && held->first == row) {
            tail.held.emplace_back(tail.size(), std::move(held->second));
            tail.ends.push_back(tail.bytes.size());
            tail.present.push_back(true);
        } else {
            tail.append(all.at(row), all.present[row]);
        }
    }
    return tail;
}

// The best of a few runs: a busy machine only ever adds time.
qint64 fastestPlacesMs(const ColumnOrder &order, const ColumnOrder::Cells &cells, std::vector<int> &place)
{
    qint64 best = -1;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        order.places(cells, place);
        const qint64 ms = timer.elapsed();
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

// Copies of one long text after many distinct short ones: the first rows look like a
// column of distinct texts, yet the copies are one text, and the column costs about what
// its two parts cost apart. Compared one by one in a sort, each comparison would read
// both copies whole.
TEST_P(ColumnOrderLocaleTest, CopiesOfALongTextCostWhatTheyCostAloneWhateverTheFirstRowsHold)
{
    constexpr int distinct = 20000;
    constexpr int copies = 40000;
    QString longText;
    while (longText.size() < 8001)
        longText += QStringLiteral("Registrar \u00e9tendu %1 ").arg(longText.size());
    longText.truncate(8001);
    DomainTableModel model;
    QList<QVariantList> values;
    for (int row = 0; row < distinct + copies; ++row) {
        const QString text = row < distinct ? QStringLiteral("name%1.example").arg(row * 7919 % distinct) : longText;
        values.append({QStringLiteral("r%1").arg(row), {}, text});
    }
    model.appendRows(values);
    values = {};
    const ColumnOrder order(QLocale(QString::fromLatin1(GetParam())));
    const ColumnOrder::Cells mixed = model.columnCells(2);
    const ColumnOrder::Cells names = rowsOf(model.columnCells(2), 0, distinct);
    const ColumnOrder::Cells alone = rowsOf(model.columnCells(2), distinct, distinct + copies);
    ASSERT_EQ(alone.size(), size_t(copies));

    std::vector<int> place;
    const qint64 namesMs = fastestPlacesMs(order, names, place);
    const qint64 aloneMs = fastestPlacesMs(order, alone, place);
    EXPECT_EQ(std::set<int>(place.begin(), place.end()), std::set<int> {1});
    const qint64 mixedMs = fastestPlacesMs(order, mixed, place);
    EXPECT_EQ(std::set<int>(place.begin() + distinct, place.end()).size(), 1u);
    EXPECT_EQ(std::set<int>(place.begin(), place.begin() + distinct).size(), size_t(distinct));
    EXPECT_LE(mixedMs, 2 * (aloneMs + namesMs) + 50) << "copies alone: " << aloneMs << " ms, names alone: " << namesMs;
    std::printf("%s: copies alone %lld ms, names alone %lld ms, both %lld ms\n", GetParam(), qlonglong(aloneMs),
        qlonglong(namesMs), qlonglong(mixedMs));
}

// A link count column: "-" on most rows, numbers on the others, nearly all distinct.
// Its order costs no more than a plain sort of its rows by the locale's collation keys
// (in the C locale by the texts themselves), keys made first, all on one thread: the
// repeated text is keyed once, and the distinct ones neither queue behind it on one
// thread nor pay for a table of every text one by one.
TEST_P(ColumnOrderLocaleTest, AMostlyRepeatedColumnCostsNoMoreThanAPlainKeySort)
{
    constexpr int rows = 300000;
    std::mt19937 random(20261213);
    ColumnOrder::Cells cells;
    std::vector<QString> texts;
    for (int row = 0; row < rows; ++row) {
        const QByteArray text = random() % 100 < 60 ? QByteArray("-") : QByteArray::number(random() % 3000000);
        cells.append(text, true);
        texts.push_back(QString::fromLatin1(text));
    }
    const QLocale locale(QString::fromLatin1(GetParam()));
    const ColumnOrder order(locale);
    std::vector<int> place;
    const qint64 orderMs = fastestPlacesMs(order, cells, place);

    const QCollator collator(locale);
    const bool byText = locale.language() == QLocale::C;
    qint64 baselineMs = -1;
    std::vector<int> sorted;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        std::vector<QCollatorSortKey> keys;
        if (!byText) {
            for (const QString &text : texts)
                keys.push_back(collator.sortKey(text));
        }
        sorted.resize(texts.size());
        std::iota(sorted.begin(), sorted.end(), 0);
        std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
            return byText ? texts[size_t(a)].compare(texts[size_t(b)]) < 0
                          : keys[size_t(a)].compare(keys[size_t(b)]) < 0;
        });
        const qint64 ms = timer.elapsed();
        baselineMs = baselineMs < 0 ? ms : std::min(baselineMs, ms);
    }
    for (size_t i = 1; i < sorted.size(); ++i)
        ASSERT_LE(place[size_t(sorted[i - 1])], place[size_t(sorted[i])]) << "sorted rows " << i - 1 << " and " << i;
    EXPECT_LE(orderMs, baselineMs * 3 / 2 + 20) << "key sort: " << baselineMs << " ms";
    std::printf("%s: %lld ms, key sort %lld ms\n", GetParam(), qlonglong(orderMs), qlonglong(baselineMs));
}

INSTANTIATE_TEST_SUITE_P(Locales, ColumnOrderLocaleTest, ::testing::Values("C", "en_US"),
    [](const auto &info) { return std::string(info.param); });

// The proxy takes the program's default locale: a click on a column of such texts shows
// them in the default collator's order, short and long alike.
TEST(ColumnOrderTest, SortedViewFollowsTheDefaultCollator)
{
    const QStringList texts = mixedTexts();
    DomainTableModel model;
    DomainSortProxy proxy;
    proxy.setSourceModel(&model);
    QList<QVariantList> rows;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QVariantList row(14);
        row[0] = QStringLiteral("r%1").arg(i);
        row[2] = texts[i];
        rows.append(row);
    }
    model.appendRows(rows);
    proxy.sort(2);
    const QCollator collator;
    for (int r = 1; r < proxy.rowCount(); ++r) {
        const QString before = proxy.index(r - 1, 2).data(DomainTableModel::RawValueRole).toString();
        const QString after = proxy.index(r, 2).data(DomainTableModel::RawValueRole).toString();
        EXPECT_LE(collator.compare(before, after), 0) << "view rows " << r - 1 << " and " << r;
    }
}

// A column of a few distinct long texts, repeated over many rows, is sorted by its
// distinct texts: each long text is compared a handful of times, not once per row and
// comparison of a sort over every row. The texts agree up to their last character, so
// each comparison walks the whole text; a sort over every row takes seconds.
TEST(ColumnOrderTest, RepeatedLongTextsAreSortedOnceEach)
{
    const QString run(8000, u'k');
    QStringList distinct;
    for (int i = 0; i < 20; ++i)
        distinct << run + QChar(u'a' + (i * 7) % 20);
    DomainTableModel model;
    constexpr int rows = 40000;
    QList<QVariantList> values;
    for (int row = 0; row < rows; ++row)
        values.append({QStringLiteral("r%1").arg(row), {}, distinct[row % distinct.size()]});
    model.appendRows(values);
    values = {};
    // The fastest of three sorts, each by a view of its own: other work on a busy machine
    // only ever adds time, and a sort over every row stays slow in all three.
    qint64 ms = -1;
    std::unique_ptr<DomainSortProxy> view;
    for (int run = 0; run < 3; ++run) {
        view = std::make_unique<DomainSortProxy>();
        view->setSourceModel(&model);
        QElapsedTimer timer;
        timer.start();
        view->sort(2);
        ms = ms < 0 ? timer.elapsed() : std::min(ms, timer.elapsed());
    }
    const DomainSortProxy &proxy = *view;
    for (int r = 0; r < rows; ++r) {
        const int row = proxy.mapToSource(proxy.index(r, 0)).row();
        // A block of rows for each text, the texts in order.
        ASSERT_EQ((row % 20 * 7) % 20, r / (rows / 20)) << "view row " << r;
    }
    EXPECT_LT(ms, 1000);
    std::printf("sorted in %lld ms\n", qlonglong(ms));
}

} // namespace
