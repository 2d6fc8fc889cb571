// The active proxy lists built from the user's proxies, and the random draw from them.
#include "ProxyLists.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// These tests check how ProxyLists sorts the user's comma-separated proxy entries into three
// active lists: every enabled entry, SOCKS entries and HTTP entries. They also check the random
// draw from those lists. setEntries only stores the text, so the active lists change only once
// buildActiveProxyLists runs. A draw yields colon-joined text, or nothing when the list is empty
// or the kind is unknown. The shared list below reaches each sorting rule: an entry is enabled
// only when its fourth field is exactly "true", and it goes to SOCKS only when its third field is
// "1", otherwise to HTTP.
const QStringList UserProxies = {
    QStringLiteral("a,1,0,true"),
    QStringLiteral("b,2,1,true"),
    QStringLiteral("c,3,1,false"),
    QStringLiteral("d,4,x,true"),
    QStringLiteral("e,5,1,TRUE"),
};

// The name is used both for printing a case and as its test name, so it must stay a valid
// identifier.
struct BuildCase
{
    const char *name;
    QStringList entries;
    QStringList active, socks, http;
};

// Without this overload gtest would print each parameter as raw bytes in failure messages.
void PrintTo(const BuildCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProxyListBuild : public testing::TestWithParam<BuildCase>
{ };

TEST_P(ProxyListBuild, SortsEntriesIntoTheActiveLists)
{
    ProxyLists lists;
    lists.setEntries(GetParam().entries);
    lists.buildActiveProxyLists();
    EXPECT_EQ(lists.activeProxies(), GetParam().active);
    EXPECT_EQ(lists.activeSocksProxies(), GetParam().socks);
    EXPECT_EQ(lists.activeHttpProxies(), GetParam().http);
    EXPECT_EQ(lists.entries(), GetParam().entries); // the user's list itself is untouched
}

// In BlanksAroundFieldsCount, px3 is never active because " true" keeps its blank, while px4's "1
// " is not "1", so px4 lands in the HTTP list.
INSTANTIATE_TEST_SUITE_P(Lists, ProxyListBuild,
    testing::Values(BuildCase {"MixedList", UserProxies,
                        {QStringLiteral("a,1,0,true"), QStringLiteral("b,2,1,true"), QStringLiteral("d,4,x,true")},
                        {QStringLiteral("b,2,1,true")}, {QStringLiteral("a,1,0,true"), QStringLiteral("d,4,x,true")}},
        BuildCase {"Empty", {}, {}, {}, {}},
        // A comma typed into the host shifts the later fields: the fourth field is then
        // "1", not "true", so the entry is not enabled.
        BuildCase {"CommaInHostShiftsFields", {QStringLiteral("h,x,80,1,true")}, {}, {}, {}},
        BuildCase {"BlanksAroundFieldsCount", {QStringLiteral("px3, 80, 1, true"), QStringLiteral("px4,80,1 ,true")},
            {QStringLiteral("px4,80,1 ,true")}, {}, {QStringLiteral("px4,80,1 ,true")}},
        BuildCase {"DuplicatesKept", {QStringLiteral("p,1,1,true"), QStringLiteral("p,1,1,true")},
            {QStringLiteral("p,1,1,true"), QStringLiteral("p,1,1,true")},
            {QStringLiteral("p,1,1,true"), QStringLiteral("p,1,1,true")}, {}},
        BuildCase {
            "TooFewFieldsNeverActive", {QStringLiteral("p,1,true"), QStringLiteral("p,1,1,"), QString()}, {}, {}, {}}),
    [](const testing::TestParamInfo<BuildCase> &info) { return std::string(info.param.name); });

TEST(ProxyListDraw, SpecTextPerKind)
{
    ProxyLists lists;
    // Each of the SOCKS and HTTP lists holds a single entry, so those two draws have one possible
    // answer.
    lists.setEntries({QStringLiteral("d,4,x,true"), QStringLiteral("b,2,1,true"), QStringLiteral("c,3,1,false")});
    lists.buildActiveProxyLists();
    // One entry per list except kind 2, which holds both enabled entries.
    EXPECT_EQ(lists.pickRandomProxy(ProxyLists::Socks), QStringLiteral("b:2:1"));
    // The HTTP draw writes the third field as 0, whereas the enabled draw below keeps "x" as
    // written.
    EXPECT_EQ(lists.pickRandomProxy(ProxyLists::Http), QStringLiteral("d:4:0"));
    for (int i = 0; i < 50; ++i) {
        const std::optional<QString> any = lists.pickRandomProxy(ProxyLists::Enabled);
        ASSERT_TRUE(any);
        EXPECT_TRUE(*any == QStringLiteral("d:4:x") || *any == QStringLiteral("b:2:1")) << any->toStdString();
    }
}

TEST(ProxyListDraw, NothingForEmptyListsAndUnknownKinds)
{
    ProxyLists lists;
    EXPECT_EQ(lists.pickRandomProxy(ProxyLists::Enabled), std::nullopt);
    lists.setEntries({QStringLiteral("a,1,0,true"), QStringLiteral("c,3,1,false")});
    lists.buildActiveProxyLists();
    // Only HTTP proxies are enabled: no SOCKS proxy for whois.
    EXPECT_EQ(lists.pickRandomProxy(ProxyLists::Socks), std::nullopt);
    // Kinds outside the known values give no proxy rather than an error, even though the enabled
    // list is not empty.
    EXPECT_EQ(lists.pickRandomProxy(3), std::nullopt);
    EXPECT_EQ(lists.pickRandomProxy(-1), std::nullopt);
    EXPECT_TRUE(lists.pickRandomProxy(ProxyLists::Enabled));
}

TEST(ProxyListDraw, EntriesOnlyCountAfterARebuild)
{
    ProxyLists lists;
    lists.setEntries({QStringLiteral("a,1,1,true")});
    // Before a build the active lists are still empty, whatever setEntries stored.
    EXPECT_EQ(lists.pickRandomProxy(ProxyLists::Socks), std::nullopt);
    lists.buildActiveProxyLists();
    EXPECT_EQ(lists.pickRandomProxy(ProxyLists::Socks), QStringLiteral("a:1:1"));
    lists.setEntries({QStringLiteral("a,1,1,false")}); // unticked in the dialog
    lists.buildActiveProxyLists();
    EXPECT_EQ(lists.pickRandomProxy(ProxyLists::Socks), std::nullopt);
    EXPECT_EQ(lists.entries(), QStringList {QStringLiteral("a,1,1,false")});
}

TEST(ProxyListDraw, UniformOverTheList)
{
    ProxyLists lists;
    lists.setEntries({QStringLiteral("p1,1,1,true"), QStringLiteral("p2,2,1,true"), QStringLiteral("p3,3,1,true")});
    lists.buildActiveProxyLists();
    std::map<QString, int> counts;
    const int draws = 3000;
    for (int i = 0; i < draws; ++i)
        ++counts[lists.pickRandomProxy(ProxyLists::Socks).value_or(QString())];
    // A failed draw would add an empty-string key through value_or, so exactly three keys also
    // shows that every draw succeeded.
    ASSERT_EQ(counts.size(), 3u);
    // Each about a third; the bounds lie more than seven standard deviations out.
    for (const auto &[spec, count] : counts)
        EXPECT_TRUE(count > 800 && count < 1200) << spec.toStdString() << ": " << count;
}

} // namespace
