#include "DomainFilterWorker.h"
#include "DomainTableModel.h"
#include "FIlterUpDialog.h"
#include "FrameTestSupport.h"
#include "ResultTexts.h"
#include "StatusPane.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Rows are small blocks strewn over the C library's pools: when most of a big table goes,
// their room stays with the process unless it is handed back. After each operation that
// removes many rows, a trim must find little left to give back.

namespace {

// Bytes of the C library's pools in use (not counting blocks mapped apart).
qint64 bytesInUse()
{
#if defined(__GLIBC__)
    return qint64(mallinfo2().uordblks);
#else
    return 0;
#endif
}

// Whether the C library's pools serve this process's small blocks: a sanitizer build
// brings an allocator of its own, which these pools never see.
bool poolsServeSmallBlocks()
{
    const qint64 before = bytesInUse();
    std::vector<char *> blocks;
    for (int i = 0; i < 1000; ++i) {
        blocks.push_back(static_cast<char *>(std::malloc(1000)));
        if (blocks.back())
            blocks.back()[0] = char(i); // used, so never left out
    }
    const bool seen = bytesInUse() - before >= 500 * 1000;
    for (char *block : blocks)
        std::free(block);
    return seen;
}

class FreedMemoryTest : public MainFrameTest
{
protected:
    FreedMemoryTest()
        : MainFrameTest(true)
    { }

    DomainTableModel &model() { return *m_frame->model(); }

    // Rows as a scan leaves them, every one but each fiftieth rejected by a filter for
    // ".com" (its name ends in ".net") and marked.
    void fill(int rows)
    {
        constexpr int kChunk = 10000;
        for (int first = 0; first < rows; first += kChunk) {
            QList<QVariantList> chunk;
            for (int i = first; i < std::min(rows, first + kChunk); ++i) {
                const bool stays = i % 50 == 0;
                const QString name = QStringLiteral("name%1.").arg(i) + (stays ? u"com"_qs : u"net"_qs);
                chunk.append({name, QStringLiteral("Taken"), QStringLiteral("Registrar %1").arg(i % 200),
                    QStringLiteral("2027-01-01"), QStringLiteral("2001-01-01"),
                    QStringLiteral("ns1.host%1.com ns2.host.com").arg(i % 50), QStringLiteral("-"),
                    QStringLiteral("LLLL"), QString::number(name.size() - 4), QStringLiteral("-"), QStringLiteral("-"),
                    QStringLiteral("-"), QStringLiteral("-"), !stays});
            }
            model().appendRows(chunk);
        }
    }

    void filterComInRemoveMode()
    {
        m_prompts.answerDialog([](QDialog &shown) {
            auto &dialog = static_cast<FIlterUpDialog &>(shown);
            dialog.typeBox(QStringLiteral("COM"))->click();
            dialog.removeModeButton()->click();
            dialog.okButton()->click();
        });
        m_frame->filterList();
        ASSERT_NE(m_frame->filterWorker(), nullptr);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !m_frame->filterWorker()->isRunning(); }, 120000));
        EXPECT_EQ(m_frame->statusPane()->toPlainText(), QStringLiteral("Finished filtering"));
    }
};

TEST_F(FreedMemoryTest, AfterManyRowsWentATrimFindsLittleToGiveBack)
{
    if (!poolsServeSmallBlocks())
        GTEST_SKIP() << "the C library's pools do not serve this process (a sanitizer's allocator, or no GNU C "
                        "library)";
    constexpr int kRows = 200000;
    const struct
    {
        const char *name;
        std::function<void()> remove;
    } cases[] = {
        {"Remove Selected", [this] { m_frame->removeSelected(); }},
        // The filter takes the rows out in batches while its walk goes on.
        {"filter run in Remove Mode", [this] { filterComInRemoveMode(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        model().removeAllRows(); // gives back what an earlier case left
        const qint64 emptyInUse = bytesInUse();
        fill(kRows);
        const qint64 tableBytes = bytesInUse() - emptyInUse;
        if (tableBytes < qint64(kRows) * 64)
            GTEST_SKIP() << "the C library's pools do not hold the table here (a sanitizer's allocator): " << tableBytes
                         << " bytes";

        c.remove();
        ASSERT_EQ(model().rowCount(), kRows / 50);
        const qint64 freed = emptyInUse + tableBytes - bytesInUse();
        const qint64 held = TestSupport::residentBytes();
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
        const qint64 givenBack = held - TestSupport::residentBytes();
        RecordProperty(std::string(c.name) + " freed", std::to_string(freed));
        RecordProperty(std::string(c.name) + " given back by a trim", std::to_string(givenBack));
        // Left alone, nearly all of what the rows took comes back at a trim: their blocks
        // lie on pages that hold nothing else any more.
        EXPECT_LT(givenBack, freed / 8) << "the removal freed " << freed / 1024 << " kB, a trim afterwards gave back "
                                        << givenBack / 1024 << " kB";
    }
}

} // namespace
