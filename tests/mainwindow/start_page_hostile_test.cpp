// Start pages made to hold the window: each is either shown or refused like a failed
// request, and no step of the GUI thread spends more than a tenth of a second of its own
// processor time on it, on arrival, on resizes from 1 to 8,000 pixels, on scrolling or
// on painting; the painter that worked on it is gone afterwards. An ordinary page is
// shown, painted again at a new width, and a click on a link's area hands the link on.
#include "FakeHttpServer.h"
#include "FrameTestSupport.h"
#include "StartPageTestSupport.h"

#include <QMouseEvent>
#include <QTest>

#include <iostream>

using namespace StartPageTest;

namespace {

QByteArray repeated(const QByteArray &part, qsizetype times)
{
    return part.repeated(times);
}

QByteArray inBody(const QByteArray &body)
{
    return "<html><body>" + body + "</body></html>";
}

// 32 paragraphs of 9,000 characters: a letter, then combining acute accents.
QByteArray combiningAccents()
{
    return inBody(repeated("<p>a" + repeated("\xcc\x81", 8999) + "</p>\n", 32));
}

// Ten paragraphs of 10,000 characters in letters 5,000 pixels high.
QByteArray hugeLetters()
{
    return inBody(repeated("<p style=\"font-size:5000px\">" + repeated("word ", 2000) + "</p>", 10));
}

// 32 paragraphs of 9,000 characters, each character bold or italic in turn.
QByteArray formatOnEveryCharacter()
{
    return inBody(repeated("<p>" + repeated("<b>x</b><i>y</i>", 4500) + "</p>\n", 32));
}

// Links on every word, far past the bound of link areas.
QByteArray linksEverywhere()
{
    QByteArray page;
    for (int link = 0; page.size() < 3500000; ++link)
        page += "<a href=\"http://127.0.0.1/" + QByteArray::number(link) + "\">w</a> ";
    return inBody(page);
}

struct HostilePage
{
    const char *name;
    QByteArray body;
};

void PrintTo(const HostilePage &page, std::ostream *out)
{
    *out << page.name;
}

std::vector<HostilePage> hostilePages()
{
    return {
        {"TwoThousandHugeImages", inBody(repeated("<img src=\"a.png\" width=100000 height=100000>", 2000))},
        {"CombiningAccents", combiningAccents()},
        {"LettersFiveThousandPixelsHigh", hugeLetters()},
        {"FormatChangeOnEveryCharacter", formatOnEveryCharacter()},
        {"StyleSheetOf40000RulesOver300000Elements", heavyStyleSheet()},
        {"FourMebibytesOfBareParagraphs", repeated("<p>", PageFetcher::MaxBodyBytes / 3)},
        {"TablesNestedFortyDeep", nestedTables(40)},
        {"OneTableOf15000Cells", inBody(tableOfRows(5000))},
        {"OneParagraphOf290000Characters", "<p>" + repeated("word ", 58000) + "</p>"},
        {"FourMegabytesOfParagraphs", inBody(paragraphs(4000000))},
        {"DivisionsNested20000Deep", repeated("<div>", 20000) + "x"},
        {"LinksEverywhere", linksEverywhere()},
        {"OneLineOfAMillionCharacters", inBody("<pre>" + repeated("x", 1000000) + "</pre>")},
        {"TableTenMillionPixelsWide", inBody("<table width=10000000><tr><td>wide</td></tr></table>")},
    };
}

class HostileStartPage : public ::testing::TestWithParam<HostilePage>
{
protected:
    void SetUp() override { ASSERT_TRUE(m_server.start()); }
    QUrl address() const { return QUrl(m_server.base() + QStringLiteral("/cvn/start.php?v=v1.04")); }

    FakeHttpServer m_server;
};

TEST_P(HostileStartPage, IsShownOrRefusedWithoutHoldingTheWindow)
{
    m_server.setReply({.body = GetParam().body});
    std::optional<VisiblePane> visible(std::in_place);
    StatusPane &pane = visible->pane;
    CapturedErrors errors;
    GuiStepWatch watch;

    pane.showStartPage(address());
    ASSERT_TRUE(visible->waitDone());
    const StatusPane::PainterUse first = pane.lastPainterUse();
    for (const int width : {1, 16, 896, 8000})
        visible->resizeAndWait(width);
    // To the end of the picture and back, drawn at each place.
    for (QScrollBar *bar : {pane.verticalScrollBar(), pane.horizontalScrollBar()}) {
        bar->setValue(bar->maximum());
        pane.viewport()->repaint();
        bar->setValue(bar->maximum() / 2);
        pane.viewport()->repaint();
    }
    QApplication::processEvents();
    const std::chrono::milliseconds longest = watch.longest();

    const bool shown = !pane.startPagePicture().isNull();
    std::cout << "figures " << GetParam().name << ": " << (shown ? "shown" : "refused") << ", painter "
              << first.processorTime.count() << " ms of processor time, peak " << first.peakMemoryBytes / (1024 * 1024)
              << " MB; longest GUI step " << longest.count() << " ms; " << errors.text().trimmed().toStdString()
              << std::endl;
    RecordProperty("shown", shown ? "yes" : "no");
    RecordProperty("painter_processor_ms", std::to_string(first.processorTime.count()));
    RecordProperty("painter_peak_bytes", std::to_string(first.peakMemoryBytes));
    RecordProperty("longest_gui_step_ms", std::to_string(longest.count()));
    EXPECT_LT(longest, LongestGuiStep);
    EXPECT_LE(first.processorTime.count(), StartPageLayout::MaxProcessorSeconds * 1000 + 500);

    const QStringList lines = errors.text().split(u'\n', Qt::SkipEmptyParts);
    if (shown) {
        EXPECT_TRUE(*visible->shown);
        EXPECT_LE(pane.startPagePicture().width(), StartPageLayout::MaxPictureWidth);
        EXPECT_LE(qint64(pane.startPagePicture().width()) * pane.startPagePicture().height(),
            StartPageLayout::MaxPicturePixels);
        EXPECT_LE(pane.startPageLinks().size(), StartPageLayout::MaxLinkAreas);
        EXPECT_TRUE(lines.isEmpty()) << errors.text().toStdString();
    } else {
        EXPECT_TRUE(pane.toPlainText().isEmpty());
        ASSERT_EQ(lines.size(), 1) << errors.text().toStdString();
        EXPECT_TRUE(lines.constFirst().contains(QStringLiteral("start page ") + address().toString()))
            << lines.constFirst().toStdString();
        EXPECT_TRUE(lines.constFirst().contains(QStringLiteral("it is not shown"))) << lines.constFirst().toStdString();
    }
    visible.reset();
    EXPECT_TRUE(noChildProcessLeft());
}

INSTANTIATE_TEST_SUITE_P(Pages, HostileStartPage, ::testing::ValuesIn(hostilePages()),
    [](const auto &info) { return std::string(info.param.name); });

class OrdinaryStartPage : public HostileStartPage
{ };

// Presses and releases the left button at a point of the pane's view.
void click(StatusPane &pane, QPoint at)
{
    QTest::mouseClick(pane.viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

TEST_F(OrdinaryStartPage, IsShownPaintedAgainAtANewWidthAndItsLinksClicked)
{
    const QByteArray page = ordinaryPage();
    m_server.setReply({.body = page});
    VisiblePane visible;
    StatusPane &pane = visible.pane;
    CapturedErrors errors;
    GuiStepWatch watch;
    QList<QUrl> clicked;
    QObject::connect(&pane, &QTextBrowser::anchorClicked, [&clicked](const QUrl &link) { clicked.append(link); });

    pane.showStartPage(address());
    ASSERT_TRUE(visible.waitDone());
    ASSERT_TRUE(*visible.shown) << errors.text().toStdString();
    EXPECT_TRUE(errors.text().isEmpty()) << errors.text().toStdString();
    const QImage picture = pane.startPagePicture();
    ASSERT_FALSE(picture.isNull());
    EXPECT_LT(picture.width(), 896);
    EXPECT_EQ(picture.height(), int(StartPageLayout::MaxPicturePixels / picture.width()))
        << "a page this tall is cut at the pixel bound";
    const QList<StartPageLayout::LinkArea> links = pane.startPageLinks();
    ASSERT_GT(links.size(), 20);

    // The first link, in view: a click there, and only there, hands it on.
    const StartPageLayout::LinkArea news = pane.startPageLinks().constFirst();
    EXPECT_EQ(news.href, QStringLiteral("news.html"));
    click(pane, news.rect.center());
    click(pane, news.rect.bottomRight() + QPoint(3, 3));
    EXPECT_EQ(clicked, QList<QUrl> {QUrl(QStringLiteral("news.html"))});
    // Moving over a link changes nothing: no cursor, no picture drawn anew.
    const Qt::CursorShape cursor = pane.viewport()->cursor().shape();
    QTest::mouseMove(pane.viewport(), news.rect.center());
    QApplication::processEvents();
    EXPECT_EQ(pane.viewport()->cursor().shape(), cursor);

    // A link further down, scrolled into view.
    const StartPageLayout::LinkArea later = pane.startPageLinks().at(20);
    pane.verticalScrollBar()->setValue(later.rect.top());
    QApplication::processEvents();
    click(pane, later.rect.center() - QPoint(0, pane.verticalScrollBar()->value()));
    ASSERT_EQ(clicked.size(), 2);
    EXPECT_EQ(clicked.constLast(), QUrl(later.href));

    // Wider: painted again at the new width, the old picture in view until then.
    visible.resizeAndWait(1400);
    EXPECT_GT(pane.startPagePicture().width(), 896);
    EXPECT_LE(pane.startPagePicture().width(), 1400);
    const StatusPane::PainterUse use = pane.lastPainterUse();
    std::cout << "figures OrdinaryPage: shown, painter " << use.processorTime.count() << " ms of processor time, peak "
              << use.peakMemoryBytes / (1024 * 1024) << " MB; longest GUI step " << watch.longest().count() << " ms"
              << std::endl;
    RecordProperty("longest_gui_step_ms", std::to_string(watch.longest().count()));
    EXPECT_LT(watch.longest(), LongestGuiStep);

    // The first picture is the page as this process paints it at that width, cut to the
    // picture's height, but for the icon of an image that cannot be loaded, which only a
    // program with widgets has to draw.
    const StartPageLayout::Picture expected = StartPageLayout::paint(requestLike(pane, page, picture.width()));
    ASSERT_EQ(picture.size(), expected.image.size());
    qint64 differing = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const auto *got = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        const auto *wanted = reinterpret_cast<const QRgb *>(expected.image.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            differing += got[x] != wanted[x] ? 1 : 0;
    }
    EXPECT_LT(differing, 32 * 32);
    ASSERT_EQ(links.size(), expected.links.size());
    for (qsizetype i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links.at(i).rect, expected.links.at(i).rect) << i;
        EXPECT_EQ(links.at(i).href, expected.links.at(i).href) << i;
    }
}

} // namespace
