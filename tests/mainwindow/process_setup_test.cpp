#include "DomainTableModel.h"
#include "ForkedChild.h"
#include "ProcessSetup.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

#if defined(__GLIBC__)
// Whether the allocator keeps small freed blocks apart in its fast bins, unmerged: the
// blocks freed past what the thread's own cache takes then show in the fast-bin count.
// The program's allocator settings have them merged at once.
bool keepsSmallBlocksUnmerged()
{
    std::vector<void *> blocks(64);
    for (void *&block : blocks)
        block = std::malloc(24);
    for (void *block : blocks)
        std::free(block);
    return mallinfo2().fsmblks > 0;
}
#endif

// The allocator settings are the program's entry's to make: a process that merely
// builds a table model (a test, a benchmark, a tool linking the library) keeps its own.
// Each step runs in a fresh child, so that nothing an earlier test did carries over.
TEST(ProcessSetup, BuildingAModelLeavesTheAllocatorAloneAndTheEntrySetsItUp)
{
#if !defined(__GLIBC__)
    GTEST_SKIP() << "the allocator settings are made for the GNU C library only";
#else
    const ForkedChild::Outcome child = ForkedChild::run([] {
        QByteArray report = keepsSmallBlocksUnmerged() ? "fresh: unmerged" : "fresh: merged";
        {
            DomainTableModel model;
            model.appendRow({QStringLiteral("a.com"), QStringLiteral("Available")});
            report += keepsSmallBlocksUnmerged() ? ", model: unmerged" : ", model: merged";
        }
        setUpProcess();
        report += keepsSmallBlocksUnmerged() ? ", entry: unmerged" : ", entry: merged";
        return report;
    });
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.exited) << "signal " << child.signal;
    if (child.report.startsWith("fresh: merged"))
        GTEST_SKIP() << "this allocator keeps no small blocks apart (a sanitizer's own, or one set up before)";
    EXPECT_EQ(child.report, "fresh: unmerged, model: unmerged, entry: merged");
#endif
}

} // namespace
