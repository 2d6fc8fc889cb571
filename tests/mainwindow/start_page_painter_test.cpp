// The page painter's two sides. What the painter sends is checked before it is believed:
// a header, link table or area out of bounds or out of the picture is refused. The
// program is the guard of the painter: stand-in painters that burn processor time, fill
// memory, hang, send without end or send nonsense are killed and reaped within their
// bounds and the page refused; a painter that cannot be found refuses it too. The real
// painter also ends by its own bounds when the program's watch is lifted.
#include "PagePainter.h"
#include "StartPageLayout.h"
#include "StartPageTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace StartPageTest;

namespace {

// Copies the value's bytes as they sit in memory, so multi-byte numbers come out in the machine's
// own byte order; the Good case only passes if decodeLinks reads them in that same order.
template<typename T>
QByteArray bytesOf(T value)
{
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
}

// Builds the header with the real encoder, so these cases differ only in the size they claim;
// WrongMagic instead fills HeaderBytes with 'A'.
QByteArray header(qint32 width, qint32 height)
{
    return StartPageLayout::encodeHeader(QSize(width, height));
}

// One address "x", then the given areas (x, y, width, height, index).
QByteArray linksOf(std::initializer_list<std::array<qint32, 5>> areas)
{
    // The layout is: address count, each address's length and bytes, area count, then five qint32
    // per area. With two areas that is 4 + 4 + 1 + 4 + 2 × 20 = 53 bytes.
    QByteArray out = bytesOf<quint32>(1) + bytesOf<quint32>(1) + "x" + bytesOf<quint32>(quint32(areas.size()));
    for (const auto &area : areas) {
        for (const qint32 value : area)
            out += bytesOf(value);
    }
    return out;
}

// The header and the link table are decoded separately, and a case is accepted only if both pass.
struct ReplyCase
{
    const char *name;
    QByteArray header;
    QByteArray links;
    bool accepted;
};

void PrintTo(const ReplyCase &c, std::ostream *out)
{
    *out << c.name;
}

std::vector<ReplyCase> replyCases()
{
    // These three tables are built by hand because linksOf always writes exactly one address. Each
    // carries a count or length one past its bound, with little or nothing after it.
    const QByteArray tooManyAreas = bytesOf<quint32>(0) + bytesOf<quint32>(StartPageLayout::MaxLinkAreas + 1);
    const QByteArray tooManyAddresses = bytesOf<quint32>(StartPageLayout::MaxLinkAreas + 1);
    const QByteArray addressTooLong = bytesOf<quint32>(1) + bytesOf<quint32>(StartPageLayout::MaxLinkBytes + 1);
    // The 10 × 20 picture sets the edges. Good's area {9, 19, 1, 1} covers exactly the last pixel,
    // while {5, 0, 6, 1} ends at 11 and {0, 19, 1, 2} ends at 21. In the overflow case x + width
    // does not fit in 32 bits. Index 1 names an address that does not exist. AddressCutShort
    // claims 5 bytes but gives 2.
    return {
        {"Good", header(10, 20), linksOf({{0, 0, 10, 20, 0}, {9, 19, 1, 1, 0}}), true},
        {"NoLinks", header(10, 20), bytesOf<quint32>(0) + bytesOf<quint32>(0), true},
        {"WidestAndLargest", header(StartPageLayout::MaxPictureWidth, 4000), linksOf({}), true},
        {"TooWide", header(StartPageLayout::MaxPictureWidth + 1, 1), linksOf({}), false},
        {"TooManyPixels", header(4096, 8193), linksOf({}), false},
        {"NoWidth", header(0, 20), linksOf({}), false},
        {"NegativeHeight", header(10, -1), linksOf({}), false},
        {"WrongMagic", QByteArray(StartPageLayout::HeaderBytes, 'A'), linksOf({}), false},
        {"AreaPastTheRight", header(10, 20), linksOf({{5, 0, 6, 1, 0}}), false},
        {"AreaPastTheBottom", header(10, 20), linksOf({{0, 19, 1, 2, 0}}), false},
        {"AreaOverflowingItsCoordinates", header(10, 20), linksOf({{2147483647, 0, 2147483647, 1, 0}}), false},
        {"AreaAboveTheTop", header(10, 20), linksOf({{0, -1, 1, 1, 0}}), false},
        {"EmptyArea", header(10, 20), linksOf({{0, 0, 0, 1, 0}}), false},
        {"AreaOfNoAddress", header(10, 20), linksOf({{0, 0, 1, 1, 1}}), false},
        {"TooManyAreas", header(10, 20), tooManyAreas, false},
        {"TooManyAddresses", header(10, 20), tooManyAddresses, false},
        {"AddressPastItsBound", header(10, 20), addressTooLong, false},
        {"AddressCutShort", header(10, 20), bytesOf<quint32>(1) + bytesOf<quint32>(5) + "ab", false},
        {"BytesAfterTheEnd", header(10, 20), linksOf({}) + "!", false},
        {"NothingAfterThePixels", header(10, 20), QByteArray(), false},
    };
}

class PainterReply : public ::testing::TestWithParam<ReplyCase>
{ };

TEST_P(PainterReply, IsBelievedOnlyWithinItsBounds)
{
    const ReplyCase &reply = GetParam();
    const std::optional<QSize> size = StartPageLayout::decodeHeader(reply.header);
    // decodeLinks needs the decoded size to check areas against, so it runs only when the header
    // passes; a refused header short-circuits the check.
    const bool accepted = size && StartPageLayout::decodeLinks(reply.links, *size).has_value();
    EXPECT_EQ(accepted, reply.accepted);
}

INSTANTIATE_TEST_SUITE_P(Replies, PainterReply, ::testing::ValuesIn(replyCases()),
    [](const auto &info) { return std::string(info.param.name); });

// The request must come back field for field. Dropping one byte or adding one both fail, so
// decoding demands the exact length. An html one byte past MaxPageBytes still encodes but is
// refused on decoding. The html holds non-ASCII bytes to check they pass through unchanged.
TEST(PainterRequest, TravelsWholeAndOnlyWithinItsBounds)
{
    StartPageLayout::Request request;
    request.width = 896;
    request.widthWithBar = 880;
    request.viewHeight = 46;
    request.font = QStringLiteral("Arial,15,-1,5,400,0,0,0,0,0,0,0,0,0,0,1");
    request.html = "<p>\xc3\xa9t\xc3\xa9</p>";
    const QByteArray bytes = StartPageLayout::encodeRequest(request);
    const std::optional<StartPageLayout::Request> back = StartPageLayout::decodeRequest(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 896);
    EXPECT_EQ(back->widthWithBar, 880);
    EXPECT_EQ(back->viewHeight, 46);
    EXPECT_EQ(back->font, request.font);
    EXPECT_EQ(back->html, request.html);
    EXPECT_FALSE(StartPageLayout::decodeRequest(bytes.chopped(1)));
    EXPECT_FALSE(StartPageLayout::decodeRequest(bytes + "x"));
    request.html = QByteArray(StartPageLayout::MaxPageBytes + 1, 'x');
    EXPECT_FALSE(StartPageLayout::decodeRequest(StartPageLayout::encodeRequest(request)));
}

// A stand-in painter: a shell script in place of the real one.
class StandInPainter : public ::testing::Test
{
protected:
    // Writes the script to one file in the temporary directory, readable, writable and executable
    // by the owner only, and overwrites it on each call. It then takes whatever locate returns and
    // swaps only its path. The clock times just the run call, and the result goes into
    // m_elapsedMs.
    PagePainter::Outcome runScript(
        const QByteArray &script, const PagePainter::Limits &limits,
        const std::function<bool()> &stop = [] { return false; })
    {
        const QString path = m_dir.filePath(QStringLiteral("painter"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        PagePainter::Program program = PagePainter::locate(QStringLiteral("/nonexistent"));
        program.path = path;
        StartPageLayout::Request request;
        request.html = "<p>page</p>";
        m_clock.start();
        PagePainter::Outcome outcome = PagePainter::run(program, request, stop, limits);
        m_elapsedMs = m_clock.elapsed();
        return outcome;
    }

    static PagePainter::Limits limits(
        std::chrono::milliseconds processor, qint64 memory, std::chrono::milliseconds wall)
    {
        PagePainter::Limits limits;
        limits.processorTime = processor;
        limits.memoryBytes = memory;
        limits.wallTime = wall;
        return limits;
    }

    QTemporaryDir m_dir;
    QElapsedTimer m_clock;
    // Wall time in milliseconds of the last runScript call, read by the tests after it returns.
    qint64 m_elapsedMs = 0;
};

// The header of a picture of one pixel, in the shell's printf.
const QByteArray OnePixel = "printf 'APVC\\001\\000\\000\\000\\001\\000\\000\\000\\377\\377\\377\\377'";

// refusal only has to appear somewhere inside the outcome's refusal text. processorTime defaults
// to 300 ms, so a processor bound ends most scripts quickly.
struct ScriptCase
{
    const char *name;
    QByteArray script;
    const char *refusal; // a part of it
    std::chrono::milliseconds processorTime = 300ms;
};

void PrintTo(const ScriptCase &c, std::ostream *out)
{
    *out << c.name;
}

// NeverAnswers and ReadsNothingAndHangs can only be ended by the 3-second wall bound.
// SendsWithoutEnd sends a valid one-pixel start and then endless bytes. ClaimsAHugePicture is
// judged on its header alone. SendsAnAreaOutOfThePicture differs from the script in
// WellFormedPictureIsTaken by a single byte of its area.
std::vector<ScriptCase> scriptCases()
{
    return {
        {"BurnsProcessorTime", "while :; do :; done", "of processor time"},
        // Filling the memory takes processor time too: here the memory comes first.
        {"FillsMemory", "x=$(head -c 300000000 /dev/zero | tr '\\000' a); sleep 60", "MB to lay out", 20s},
        {"NeverAnswers", "exec sleep 60", "not painted within"},
        {"ReadsNothingAndHangs", "exec 0<&-; sleep 60", "not painted within"},
        {"SendsWithoutEnd", OnePixel + "; exec cat /dev/zero", "links' bound"},
        {"ClaimsAHugePicture", "printf 'APVC\\377\\377\\000\\000\\377\\377\\000\\000'; sleep 60", "out of bounds"},
        {"SendsHalfAPicture", "printf 'APVC\\002\\000\\000\\000\\001\\000\\000\\000\\377'", "incomplete"},
        {"SendsAnAreaOutOfThePicture",
            OnePixel
                + "; printf '\\001\\000\\000\\000\\001\\000\\000\\000x\\001\\000\\000\\000'"
                  "; printf '\\000\\000\\000\\000\\000\\000\\000\\000\\002\\000\\000\\000\\001\\000\\000\\000'"
                  "; printf '\\000\\000\\000\\000'",
            "malformed"},
        {"Fails", "exit 7", "exit code 7"},
        {"EndsBySignal", "kill -USR1 $$", "signal 10"},
    };
}

class StandInPainterCase : public StandInPainter, public ::testing::WithParamInterface<ScriptCase>
{ };

TEST_P(StandInPainterCase, IsEndedAndReapedAndThePageRefused)
{
    // Every script gets its case's processor bound, 64 MiB of memory and 3 seconds of wall time.
    const PagePainter::Outcome outcome
        = runScript(GetParam().script, limits(GetParam().processorTime, 64 * 1024 * 1024, 3s));
    EXPECT_EQ(outcome.kind, PagePainter::Outcome::Kind::Refused);
    EXPECT_TRUE(outcome.refusal.contains(QLatin1String(GetParam().refusal))) << outcome.refusal.toStdString();
    EXPECT_TRUE(outcome.refusal.endsWith(QStringLiteral("; it is not shown"))) << outcome.refusal.toStdString();
    // Within its bound (the wall-clock one is the longest), with room for a busy machine.
    EXPECT_LT(m_elapsedMs, 3000 + 5000);
    EXPECT_TRUE(childProcesses().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Scripts, StandInPainterCase, ::testing::ValuesIn(scriptCases()),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StandInPainter, WellFormedPictureIsTaken)
{
    // This is the same one-pixel start followed by a link table of one address "x" and one area,
    // under generous bounds so that nothing but the reply decides the outcome.
    const PagePainter::Outcome outcome = runScript(OnePixel
            + "; printf '\\001\\000\\000\\000\\001\\000\\000\\000x\\001\\000\\000\\000'"
              "; printf '\\000\\000\\000\\000\\000\\000\\000\\000\\001\\000\\000\\000\\001\\000\\000\\000'"
              "; printf '\\000\\000\\000\\000'",
        limits(5s, 512 * 1024 * 1024, 20s));
    ASSERT_EQ(outcome.kind, PagePainter::Outcome::Kind::Painted) << outcome.refusal.toStdString();
    EXPECT_EQ(outcome.picture.image.size(), QSize(1, 1));
    EXPECT_EQ(outcome.picture.image.pixel(0, 0), 0xffffffff);
    ASSERT_EQ(outcome.picture.links.size(), 1);
    EXPECT_EQ(outcome.picture.links.constFirst().rect, QRect(0, 0, 1, 1));
    EXPECT_EQ(outcome.picture.links.constFirst().href, QStringLiteral("x"));
}

TEST_F(StandInPainter, StopEndsItAtOnce)
{
    // The stop callback turns true 200 ms after this clock starts. The script would sleep 60 s and
    // the wall bound is 20 s, so finishing under 1000 ms shows run polls stop and kills the child
    // itself. Stopped is reported, not Refused.
    QElapsedTimer running;
    running.start();
    const PagePainter::Outcome outcome
        = runScript("exec sleep 60", limits(5s, 512 * 1024 * 1024, 20s), [&] { return running.elapsed() > 200; });
    EXPECT_EQ(outcome.kind, PagePainter::Outcome::Kind::Stopped);
    EXPECT_LT(m_elapsedMs, 1000);
    EXPECT_TRUE(childProcesses().isEmpty());
}

TEST(PagePainterProgram, MissingPainterRefusesThePage)
{
    PagePainter::Program program;
    program.path = QString();
    // An empty path is refused with "not found". A path that is not on disk is refused too, but
    // its wording is not checked.
    const PagePainter::Outcome outcome = PagePainter::run(program, {}, [] { return false; });
    EXPECT_EQ(outcome.kind, PagePainter::Outcome::Kind::Refused);
    EXPECT_TRUE(outcome.refusal.contains(QStringLiteral("not found"))) << outcome.refusal.toStdString();
    program.path = QStringLiteral("/nonexistent/corvane-page-painter");
    EXPECT_EQ(PagePainter::run(program, {}, [] { return false; }).kind, PagePainter::Outcome::Kind::Refused);
}

// With the program's watch lifted far past the painter's own bound, the painter still
// ends by its own limit on processor time.
TEST(PagePainterProgram, RealPainterEndsByItsOwnBound)
{
    // This test needs a real painter that locate can find. The program's bounds are lifted tenfold
    // and the memory bound is 1 TiB, so only the painter's own limit can end it.
    const PagePainter::Program program = PagePainter::locate(QStringLiteral("/nonexistent"));
    ASSERT_FALSE(program.path.isEmpty());
    StartPageLayout::Request request;
    request.width = 896;
    request.html = heavyStyleSheet();
    PagePainter::Limits lifted;
    lifted.processorTime = std::chrono::seconds(StartPageLayout::MaxProcessorSeconds * 10);
    lifted.memoryBytes = qint64(1) << 40;
    lifted.wallTime = std::chrono::seconds(StartPageLayout::MaxWallSeconds * 10);
    const PagePainter::Outcome outcome = PagePainter::run(
        program, request, [] { return false; }, lifted);
    EXPECT_EQ(outcome.kind, PagePainter::Outcome::Kind::Refused);
    EXPECT_TRUE(outcome.refusal.contains(QStringLiteral("of processor time"))) << outcome.refusal.toStdString();
    // The system's count of user and system time runs a few percent below the one its
    // limit goes by.
    EXPECT_GE(outcome.processorTime.count(), StartPageLayout::MaxProcessorSeconds * 800);
    EXPECT_LE(outcome.processorTime.count(), (StartPageLayout::MaxProcessorSeconds + 2) * 1000);
    EXPECT_TRUE(childProcesses().isEmpty());
}

} // namespace
