/*
 * Tests for SettingsStore: how it loads and saves the program's settings keys and its proxy list,
 * using a fresh home for each test. Each test fills a Loaded pair of ProgramState and
 * ProgramValues, runs load or save on it, and checks the results through the readers table. That
 * table maps each key to its field on its own, apart from the store's mapping. Parameterised
 * suites cover how stored text is read for each kind of key and which proxy file lines are kept.
 * Other tests cover defaults, round trips, the terms key, window bounds and failure paths, where a
 * box is shown or an error printed while the rest of load or save goes on.
 */
#include "FrameTestSupport.h"
#include "ProgramState.h"
#include "ProgramValues.h"
#include "SettingsStore.h"
#include "UserPrompts.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

// How each key reaches its program-wide value; kept apart from the store's own table
// so that a key wired to the wrong value shows.
using Reader = std::function<QVariant(const ProgramState &, const ProgramValues &)>;

// The table is built once, on the first call, by a lambda that runs right away to fill a
// function-local static; the reference stays valid for the whole run. It holds 25 named keys plus
// 13 column widths, 38 entries in all, and the round-trip test walks every one of them.
const std::map<QString, Reader> &readers()
{
    static const std::map<QString, Reader> table = [] {
        std::map<QString, Reader> r;
        // ProgramState fields are read with load(), so each lambda puts the value current at that
        // moment into the QVariant.
        r[QStringLiteral("maxthread")] = [](auto &s, auto &) { return QVariant(s.maxThreads.load()); };
        r[QStringLiteral("scanalexarank")] = [](auto &s, auto &) { return QVariant(s.scanAlexaRank.load()); };
        r[QStringLiteral("scanalexabl")] = [](auto &s, auto &) { return QVariant(s.scanAlexaBl.load()); };
        r[QStringLiteral("scangooglepr")] = [](auto &s, auto &) { return QVariant(s.scanGooglePr.load()); };
        r[QStringLiteral("scangooglebl")] = [](auto &s, auto &) { return QVariant(s.scanGoogleBl.load()); };
        r[QStringLiteral("scanyahoobl")] = [](auto &s, auto &) { return QVariant(s.scanYahooBl.load()); };
        r[QStringLiteral("useproxyalexarank")] = [](auto &s, auto &) { return QVariant(s.useProxyAlexaRank.load()); };
        r[QStringLiteral("useproxyalexabl")] = [](auto &s, auto &) { return QVariant(s.useProxyAlexaBl.load()); };
        r[QStringLiteral("useproxygooglepr")] = [](auto &s, auto &) { return QVariant(s.useProxyGooglePr.load()); };
        r[QStringLiteral("useproxygooglebl")] = [](auto &s, auto &) { return QVariant(s.useProxyGoogleBl.load()); };
        r[QStringLiteral("useproxyyahoobl")] = [](auto &s, auto &) { return QVariant(s.useProxyYahooBl.load()); };
        r[QStringLiteral("useproxywhois")] = [](auto &s, auto &) { return QVariant(s.useProxyWhois.load()); };
        // From here on the keys map to ProgramValues; the thread limit and the switches above map
        // to ProgramState.
        r[QStringLiteral("licenseagreementstatus")] = [](auto &, auto &v) { return QVariant(v.agreementAccepted); };
        r[QStringLiteral("mfposx")] = [](auto &, auto &v) { return QVariant(v.windowX); };
        r[QStringLiteral("mfposy")] = [](auto &, auto &v) { return QVariant(v.windowY); };
        r[QStringLiteral("mfwidth")] = [](auto &, auto &v) { return QVariant(v.windowWidth); };
        r[QStringLiteral("mfheight")] = [](auto &, auto &v) { return QVariant(v.windowHeight); };
        r[QStringLiteral("comdateformat")] = [](auto &, auto &v) { return QVariant(v.comDateFormat); };
        r[QStringLiteral("netdateformat")] = [](auto &, auto &v) { return QVariant(v.netDateFormat); };
        r[QStringLiteral("ccdateformat")] = [](auto &, auto &v) { return QVariant(v.ccDateFormat); };
        r[QStringLiteral("infodateformat")] = [](auto &, auto &v) { return QVariant(v.infoDateFormat); };
        r[QStringLiteral("orgdateformat")] = [](auto &, auto &v) { return QVariant(v.orgDateFormat); };
        r[QStringLiteral("mobidateformat")] = [](auto &, auto &v) { return QVariant(v.mobiDateFormat); };
        r[QStringLiteral("bizdateformat")] = [](auto &, auto &v) { return QVariant(v.bizDateFormat); };
        r[QStringLiteral("usdateformat")] = [](auto &, auto &v) { return QVariant(v.usDateFormat); };
        // This builds the keys mftblanalyzerwidth0 to mftblanalyzerwidth12. The index is captured
        // by value, so each lambda keeps its own column; a reference to the loop variable would
        // dangle once the loop ends.
        for (int i = 0; i < 13; ++i) {
            r[QStringLiteral("mftblanalyzerwidth") + QString::number(i)]
                = [i](auto &, auto &v) { return QVariant(v.columnWidths[size_t(i)]); };
        }
        // The finished map is moved into the static.
        return r;
    }();
    return table;
}

// Holds the two objects a SettingsStore reads into and writes from, so that each test's
// expectations stay apart from the store.
struct Loaded
{
    ProgramState state;
    ProgramValues values;
    // at() throws std::out_of_range for a key missing from the table, so a misspelt key in a test
    // fails loudly instead of comparing an empty QVariant.
    QVariant value(const QString &key) const { return readers().at(key)(state, values); }
};

// The store lives only for this call. With no window given, the parent is null; the tests that
// pass one check the parent of each box.
void load(Loaded &into, QWidget *window = nullptr)
{
    // The store is given references, so the values land in the caller's Loaded.
    SettingsStore store(window, into.state, into.values);
    store.load();
}

class SettingsStoreTest : public ::testing::Test
{
protected:
    // A new home for each test; the tests take the settings directory, settings file and proxy
    // file paths from it, and write and read stored keys through it.
    FreshHome m_home;
    // Records the boxes shown; tests check them through asked().
    UserPrompts::Script m_prompts;
};

TEST_F(SettingsStoreTest, EmptyStoreGivesEveryDefaultAndCreatesTheSettingsDirectory)
{
    // The expected value for each key when nothing is stored. The column widths are checked apart
    // below, each expected to be 120.
    const std::map<QString, QVariant> defaults {
        {QStringLiteral("maxthread"), 4},
        {QStringLiteral("scanalexarank"), true},
        {QStringLiteral("scanalexabl"), true},
        {QStringLiteral("scangooglepr"), true},
        {QStringLiteral("scangooglebl"), true},
        {QStringLiteral("scanyahoobl"), true},
        {QStringLiteral("useproxyalexarank"), false},
        {QStringLiteral("useproxyalexabl"), false},
        {QStringLiteral("useproxygooglepr"), false},
        {QStringLiteral("useproxygooglebl"), false},
        {QStringLiteral("useproxyyahoobl"), false},
        {QStringLiteral("useproxywhois"), false},
        {QStringLiteral("licenseagreementstatus"), false},
        {QStringLiteral("mfposx"), 0},
        {QStringLiteral("mfposy"), 0},
        {QStringLiteral("mfwidth"), 878},
        {QStringLiteral("mfheight"), 500},
        {QStringLiteral("comdateformat"), QStringLiteral("dd-MMM-yyyy")},
        {QStringLiteral("netdateformat"), QStringLiteral("dd-MMM-yyyy")},
        {QStringLiteral("ccdateformat"), QStringLiteral("dd-MMM-yyyy")},
        {QStringLiteral("infodateformat"), QStringLiteral("dd-MMM-yyyy HH:mm:ss zzz")},
        {QStringLiteral("orgdateformat"), QStringLiteral("dd-MMM-yyyy HH:mm:ss zzz")},
        {QStringLiteral("mobidateformat"), QStringLiteral("dd-MMM-yyyy HH:mm:ss zzz")},
        {QStringLiteral("bizdateformat"), QStringLiteral("EEE MMM dd HH:mm:ss zzz yyyy")},
        {QStringLiteral("usdateformat"), QStringLiteral("EEE MMM dd HH:mm:ss zzz yyyy")},
    };
    Loaded loaded;
    load(loaded);
    for (const auto &[key, expected] : defaults)
        EXPECT_EQ(loaded.value(key), expected) << key.toStdString();
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(loaded.values.columnWidths[size_t(i)], 120) << i;
    // Load creates the settings directory even when nothing is stored.
    EXPECT_TRUE(QFileInfo(m_home.settingsDir()).isDir());
    EXPECT_TRUE(loaded.state.proxies.entries().isEmpty());
    // A normal load shows no box.
    EXPECT_TRUE(m_prompts.asked().isEmpty());
}

// One parameterised case: the raw text stored under key, and the QVariant the reader must give
// back after load. The QVariant holds the type as well as the value, so an int case and a bool
// case compare differently.
struct ReadCase
{
    // This name becomes the test name through the generator lambda at the end of the
    // instantiation.
    const char *name;
    const char *key;
    const char *stored;
    QVariant expected;
};

// GoogleTest calls this to print a parameter in failure messages; only the name is printed, not
// the bytes of the struct.
void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class StoredTextReading : public SettingsStoreTest, public ::testing::WithParamInterface<ReadCase>
{ };

TEST_P(StoredTextReading, ReadsAsTheKeyTypeAllows)
{
    const ReadCase &c = GetParam();
    // Only this key is written; every other key keeps its default.
    m_home.writeSettings({{QString::fromLatin1(c.key), QString::fromLatin1(c.stored)}});
    Loaded loaded;
    load(loaded);
    EXPECT_EQ(loaded.value(QString::fromLatin1(c.key)), c.expected);
}

// Integer keys fall back to their own default on text that does not parse: "9 00" gives 878,
// "99999999999" is outside int range and gives 500, and "80.5" gives 120. A width of 0 is kept,
// but a thread limit of 0 or -3 gives 4. Switches take true or false in any letter case and fall
// back on other text. Text keys are taken as stored, so empty stays empty.
INSTANTIATE_TEST_SUITE_P(Cases, StoredTextReading,
    ::testing::Values(ReadCase {"IntegerNotANumberIsDefault", "maxthread", "abc", 4},
        ReadCase {"IntegerIsRead", "maxthread", "7", 7}, ReadCase {"IntegerWithSignIsRead", "mfposx", "-20", -20},
        ReadCase {"IntegerWithInnerBlankIsDefault", "mfwidth", "9 00", 878},
        ReadCase {"IntegerTooLargeIsDefault", "mfheight", "99999999999", 500},
        ReadCase {"IntegerFractionIsDefault", "mftblanalyzerwidth3", "80.5", 120},
        ReadCase {"WidthZeroIsKept", "mftblanalyzerwidth12", "0", 0},
        ReadCase {"ThreadLimitZeroTakesDefault", "maxthread", "0", 4},
        ReadCase {"ThreadLimitNegativeTakesDefault", "maxthread", "-3", 4},
        ReadCase {"SwitchYesIsDefaultFalse", "useproxywhois", "yes", false},
        ReadCase {"SwitchYesIsDefaultTrue", "scanyahoobl", "yes", true},
        ReadCase {"SwitchUpperCaseFalse", "scangooglepr", "FALSE", false},
        ReadCase {"SwitchMixedCaseTrue", "useproxyalexabl", "True", true},
        ReadCase {"SwitchEmptyIsDefault", "scanalexabl", "", true},
        ReadCase {"TermsFlagStoredTrue", "licenseagreementstatus", "true", true},
        ReadCase {"TextIsTakenAsStored", "bizdateformat", "yyyy.MM.dd", QStringLiteral("yyyy.MM.dd")},
        ReadCase {"TextEmptyStaysEmpty", "usdateformat", "", QString()}),
    [](const ::testing::TestParamInfo<ReadCase> &info) { return std::string(info.param.name); });

// A proxy file's raw bytes and the entries load must keep from it, in order.
struct ProxyFileCase
{
    const char *name;
    QByteArray content;
    QStringList expected;
};

void PrintTo(const ProxyFileCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProxyFileReading : public SettingsStoreTest, public ::testing::WithParamInterface<ProxyFileCase>
{ };

TEST_P(ProxyFileReading, TakesExactlyTheLinesOfFourFields)
{
    m_home.writeProxyFile(GetParam().content);
    Loaded loaded;
    load(loaded);
    EXPECT_EQ(loaded.state.proxies.entries(), GetParam().expected);
}

// From the mixed file only these two lines count four fields. "px2,80,1," has a trailing comma
// that does not open a field, so it counts three; "a,b,c,d,e" has five; the blank line has none.
// The spaces in px3 are kept as stored.
const QStringList kMixedExpected {QStringLiteral("px1,80,0,true"), QStringLiteral("px3, 80, 1, true")};

// LF, CRLF and CR-only line ends give the same entries, and a last line without an ending still
// counts. A leading empty host counts as a field, so ",80,1,true" is kept, while "h,1,1,true," is
// kept whole with its comma. Duplicates are not merged.
INSTANTIATE_TEST_SUITE_P(Cases, ProxyFileReading,
    ::testing::Values(
        ProxyFileCase {"MixedLinesLf", "px1,80,0,true\npx2,80,1,\na,b,c,d,e\n\npx3, 80, 1, true\n", kMixedExpected},
        ProxyFileCase {
            "MixedLinesCrLf", "px1,80,0,true\r\npx2,80,1,\r\na,b,c,d,e\r\n\r\npx3, 80, 1, true\r\n", kMixedExpected},
        ProxyFileCase {"MixedLinesCrOnly", "px1,80,0,true\rpx2,80,1,\ra,b,c,d,e\r\rpx3, 80, 1, true\r", kMixedExpected},
        ProxyFileCase {"LastLineWithoutEnd", "px1,80,0,true\npx3, 80, 1, true", kMixedExpected},
        ProxyFileCase {"EmptyHostCountsAsAField", ",80,1,true\n", {QStringLiteral(",80,1,true")}},
        ProxyFileCase {"TrailingCommaIsNotAField", "h,1,1,true,\n", {QStringLiteral("h,1,1,true,")}},
        ProxyFileCase {"DuplicatesAreAllTaken", "h,1,1,true\nh,1,1,true\n",
            {QStringLiteral("h,1,1,true"), QStringLiteral("h,1,1,true")}},
        ProxyFileCase {"EmptyFile", "", {}}),
    [](const ::testing::TestParamInfo<ProxyFileCase> &info) { return std::string(info.param.name); });

// Load first, so the keys left untouched hold their defaults and every key in readers() can be
// compared after saving and loading again.
TEST_F(SettingsStoreTest, SaveWritesEveryValueAndLoadReadsItBack)
{
    Loaded saved;
    load(saved);
    saved.state.maxThreads = 9;
    saved.state.scanAlexaBl = false;
    saved.state.scanGoogleBl = false;
    saved.state.useProxyGooglePr = true;
    saved.state.useProxyWhois = true;
    saved.values.windowX = 15;
    saved.values.windowY = 25;
    saved.values.windowWidth = 640;
    saved.values.windowHeight = 480;
    saved.values.orgDateFormat = QStringLiteral("yyyy-MM-dd");
    saved.values.mobiDateFormat = QStringLiteral("d.M.yy, H:mm");
    for (int i = 0; i < 13; ++i)
        saved.values.columnWidths[size_t(i)] = 50 + i;
    SettingsStore(nullptr, saved.state, saved.values).save();

    Loaded again;
    load(again);
    for (const auto &[key, reader] : readers())
        EXPECT_EQ(again.value(key), saved.value(key)) << key.toStdString();
    // Stored the way the reading rules expect: decimal text and true/false.
    EXPECT_EQ(m_home.storedValue(QStringLiteral("maxthread")).toString(), QStringLiteral("9"));
    // Switches are stored as the text true or false, which the reading rules accept.
    EXPECT_EQ(m_home.storedValue(QStringLiteral("scanalexabl")).toString(), QStringLiteral("false"));
}

// Save never writes licenseagreementstatus, even with agreementAccepted set. An absent key stays
// absent, a stored false stays false, and only storeAgreementAccepted writes true.
TEST_F(SettingsStoreTest, SaveLeavesTheTermsKeyAlone)
{
    Loaded loaded;
    loaded.values.agreementAccepted = true;
    SettingsStore(nullptr, loaded.state, loaded.values).save();
    EXPECT_FALSE(m_home.storedValue(QStringLiteral("licenseagreementstatus")).isValid());

    m_home.writeSettings({{QStringLiteral("licenseagreementstatus"), QStringLiteral("false")}});
    Loaded reloaded;
    load(reloaded);
    reloaded.values.agreementAccepted = true;
    SettingsStore(nullptr, reloaded.state, reloaded.values).save();
    EXPECT_EQ(m_home.storedValue(QStringLiteral("licenseagreementstatus")).toString(), QStringLiteral("false"));

    SettingsStore::storeAgreementAccepted();
    EXPECT_EQ(m_home.storedValue(QStringLiteral("licenseagreementstatus")).toString(), QStringLiteral("true"));
}

// Save takes the window's bounds at save time, not the ones read at load: the window is moved and
// resized between the two.
TEST_F(SettingsStoreTest, SaveWritesTheWindowsCurrentBounds)
{
    QWidget window;
    window.move(33, 44);
    window.resize(500, 300);
    Loaded loaded;
    load(loaded, &window);
    window.move(70, 80);
    window.resize(610, 320);
    SettingsStore(&window, loaded.state, loaded.values).save();

    Loaded again;
    load(again);
    EXPECT_EQ(again.values.windowX, 70);
    EXPECT_EQ(again.values.windowY, 80);
    EXPECT_EQ(again.values.windowWidth, 610);
    EXPECT_EQ(again.values.windowHeight, 320);
}

// Save replaces the whole file: the three old lines are gone, and each entry ends in one "\n".
TEST_F(SettingsStoreTest, SaveWritesEachProxyLineEndedByOneLineFeed)
{
    m_home.writeProxyFile("old,9,0,true\nold2,9,0,true\nold3,9,0,true\n");
    Loaded loaded;
    loaded.state.proxies.setEntries({QStringLiteral("a,1,0,true"), QStringLiteral("b,2,1,false")});
    SettingsStore(nullptr, loaded.state, loaded.values).save();
    EXPECT_EQ(TestSupport::readFile(m_home.proxyFile()), QByteArray("a,1,0,true\nb,2,1,false\n"));
}

// An empty proxy list makes save create no settings directory and leave an earlier proxy file
// untouched.
TEST_F(SettingsStoreTest, SaveWithNoProxiesLeavesTheEarlierFileAndCreatesNothing)
{
    Loaded loaded;
    SettingsStore(nullptr, loaded.state, loaded.values).save();
    EXPECT_FALSE(QFileInfo::exists(m_home.settingsDir()));

    m_home.writeProxyFile("kept,1,1,true\r\n");
    SettingsStore(nullptr, loaded.state, loaded.values).save();
    // The CRLF is kept byte for byte on disk, while load drops the CR from the entry.
    EXPECT_EQ(TestSupport::readFile(m_home.proxyFile()), QByteArray("kept,1,1,true\r\n"));

    Loaded next;
    load(next);
    EXPECT_EQ(next.state.proxies.entries(), QStringList {QStringLiteral("kept,1,1,true")});
}

// The failure roads: each shows its box (or prints), and the rest of load or save goes on.
TEST_F(SettingsStoreTest, UnknownHomeShowsTheBoxAndStillReadsAndWritesTheKeys)
{
    // These keys are written before HOME is pointed at a path that does not exist. They are still
    // read, and save still writes them, while each step shows its box.
    m_home.writeSettings({{QStringLiteral("maxthread"), QStringLiteral("7")},
        {QStringLiteral("mftblanalyzerwidth0"), QStringLiteral("99")}});
    qputenv("HOME", QFile::encodeName(m_home.home() + QStringLiteral("/no-such-home")));
    QWidget window;
    Loaded loaded;
    load(loaded, &window);
    EXPECT_EQ(loaded.state.maxThreads.load(), 7);
    EXPECT_EQ(loaded.values.columnWidths[0], 99);

    loaded.state.proxies.setEntries({QStringLiteral("a,1,0,true")});
    loaded.values.columnWidths[1] = 77;
    SettingsStore(&window, loaded.state, loaded.values).save();
    EXPECT_EQ(m_home.storedValue(QStringLiteral("mftblanalyzerwidth1")).toString(), QStringLiteral("77"));

    const auto asked = m_prompts.asked();
    // Load and save together show two boxes, each an error parented to the window.
    ASSERT_EQ(asked.size(), 2);
    for (const UserPrompts::Asked &box : asked) {
        EXPECT_EQ(box.kind, UserPrompts::Kind::Error);
        EXPECT_EQ(box.title, QStringLiteral("Home directory error!"));
        EXPECT_EQ(box.text, QStringLiteral("Error accessing your home directory !"));
        EXPECT_EQ(box.parent, &window);
    }
}

TEST_F(SettingsStoreTest, EmptyHomeVariableCountsAsUnknown)
{
    // An empty HOME takes the same path as a missing one: one box from load.
    qputenv("HOME", QByteArray());
    Loaded loaded;
    load(loaded);
    ASSERT_EQ(m_prompts.asked().size(), 1);
    EXPECT_EQ(m_prompts.asked().constFirst().title, QStringLiteral("Home directory error!"));
}

// A plain file holds the settings directory's name. The keys are still read, the proxy list stays
// empty, and the file is not replaced.
TEST_F(SettingsStoreTest, SettingsNameTakenByAFileBlocksOnlyTheProxyFile)
{
    FreshHome::writeFile(m_home.settingsDir(), "not a directory");
    m_home.writeSettings({{QStringLiteral("useproxywhois"), QStringLiteral("true")}});
    Loaded loaded;
    load(loaded);
    EXPECT_TRUE(loaded.state.proxies.entries().isEmpty());
    EXPECT_TRUE(loaded.state.useProxyWhois.load());
    EXPECT_TRUE(QFileInfo(m_home.settingsDir()).isFile());

    CapturedErrors errors;
    loaded.state.proxies.setEntries({QStringLiteral("a,1,0,true")});
    loaded.values.columnWidths[4] = 64;
    SettingsStore(nullptr, loaded.state, loaded.values).save();
    // Save prints an error naming the proxy file but still writes the keys.
    EXPECT_TRUE(errors.text().contains(QStringLiteral("cvnproxy.txt"))) << errors.text().toStdString();
    EXPECT_EQ(m_home.storedValue(QStringLiteral("mftblanalyzerwidth4")).toString(), QStringLiteral("64"));

    const auto asked = m_prompts.asked();
    // Load and save each show the setting-directory box.
    ASSERT_EQ(asked.size(), 2);
    for (const UserPrompts::Asked &box : asked) {
        EXPECT_EQ(box.title, QStringLiteral("Setting directory error!"));
        EXPECT_EQ(box.text, QStringLiteral("Error creating setting directory !"));
    }
}

TEST_F(SettingsStoreTest, UnreadableProxyFileIsPrintedAndLoadGoesOn)
{
    // With a directory at the proxy file's path, the file cannot be read. Load prints an error,
    // shows no box and still reads the other keys.
    QDir().mkpath(m_home.proxyFile()); // a directory where the file should be
    m_home.writeSettings({{QStringLiteral("mfheight"), QStringLiteral("321")}});
    CapturedErrors errors;
    Loaded loaded;
    load(loaded);
    EXPECT_TRUE(errors.text().contains(QStringLiteral("cvnproxy.txt"))) << errors.text().toStdString();
    EXPECT_EQ(loaded.values.windowHeight, 321);
    EXPECT_TRUE(m_prompts.asked().isEmpty());
}

TEST_F(SettingsStoreTest, FlushFailureIsPrintedAndSaveReturns)
{
    // With a directory at the settings file's path, the keys cannot be written. Save prints an
    // error naming the settings file and then returns.
    QDir().mkpath(m_home.settingsFile()); // the settings file cannot be written
    CapturedErrors errors;
    Loaded loaded;
    loaded.state.proxies.setEntries({QStringLiteral("a,1,0,true")});
    SettingsStore(nullptr, loaded.state, loaded.values).save();
    EXPECT_TRUE(errors.text().contains(QStringLiteral("corvane.conf"))) << errors.text().toStdString();
    // The proxy file is written all the same.
    EXPECT_EQ(TestSupport::readFile(m_home.proxyFile()), QByteArray("a,1,0,true\n"));
}

} // namespace
