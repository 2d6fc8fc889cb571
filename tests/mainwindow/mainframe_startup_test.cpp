/*
 * Starts the main frame the way the program does, through MainFrameStarter, with fresh stored
 * settings and scripted answers to every prompt. It checks the terms dialog on first start and the
 * ending with code 0 when the terms are declined. It also checks that stored bounds, column widths
 * and date patterns are applied, and that the quit question saves state only on yes. The start
 * page comes from a fake HTTP server, including failing and endless bodies. The remaining checks
 * cover links handed to the desktop browser and the fallback chain of window styles.
 */
#include "AgreementDialog.h"
#include "DomainTableModel.h"
#include "FakeHttpServer.h"
#include "FrameTestSupport.h"
#include "Listeners.h"
#include "MainFrame.h"
#include "PlasticXpStyle.h"
#include "StatusPane.h"
#include "UserPrompts.h"
#include "WhoisChecker.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

namespace {

// CloseBox leaves the dialog by closing it, without pressing either button.
enum class TermsAnswer { Yes, No, CloseBox };

// Answers the next terms dialog; notes whether the main window was still hidden then.
void answerTerms(UserPrompts::Script &script, TermsAnswer answer, bool *windowWasHidden = nullptr)
{
    // The callback runs for the next dialog the program opens. A failed ASSERT in it returns only
    // from the callback.
    script.answerDialog([answer, windowWasHidden](QDialog &dialog) {
        auto *terms = qobject_cast<AgreementDialog *>(&dialog);
        ASSERT_NE(terms, nullptr);
        // Counts as hidden only when the dialog has a parent and that parent is not visible.
        if (windowWasHidden)
            *windowWasHidden = dialog.parentWidget() && !dialog.parentWidget()->isVisible();
        switch (answer) {
        case TermsAnswer::Yes: terms->yesButton()->click(); break;
        case TermsAnswer::No: terms->noButton()->click(); break;
        case TermsAnswer::CloseBox:
            // The dialog is shown first so that close() acts on an open window, the way the close
            // box would.
            terms->show();
            terms->close();
            break;
        }
    });
}

class MainFrameStartupTest : public ::testing::Test
{
protected:
    // Runs the start-up task as the program does; null when the terms were declined.
    std::unique_ptr<MainFrame> start() { return std::unique_ptr<MainFrame>(MainFrameStarter {}()); }

    // With the acceptance stored first, no terms dialog is asked.
    std::unique_ptr<MainFrame> startAccepted()
    {
        m_home.writeSettings({{QStringLiteral("licenseagreementstatus"), QStringLiteral("true")}});
        return start();
    }

    FreshHome m_home;
    LoopbackStartPage m_startPage;
    UserPrompts::Script m_prompts;
};

// With no stored bounds, the frame opens at (0, 0) with a size of 878 by 500. The 20-pixel column
// 13 comes first on screen, and columns 0 to 12 follow one place to the right at 120 pixels each.
TEST_F(MainFrameStartupTest, FirstStartShowsTheTermsThenTheWindowAtTheDefaults)
{
    bool hiddenDuringTerms = false;
    answerTerms(m_prompts, TermsAnswer::Yes, &hiddenDuringTerms);
    auto frame = start();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(hiddenDuringTerms);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Corvane"));
    EXPECT_EQ(frame->pos(), QPoint(0, 0));
    EXPECT_EQ(frame->size(), QSize(878, 500));

    const QHeaderView *header = frame->view()->horizontalHeader();
    EXPECT_EQ(header->logicalIndex(0), 13);
    EXPECT_EQ(header->sectionSize(13), 20);
    for (int column = 0; column < 13; ++column) {
        EXPECT_EQ(header->visualIndex(column), column + 1) << column;
        EXPECT_EQ(header->sectionSize(column), 120) << column;
    }
    EXPECT_TRUE(frame->isSortingOn());
    // Sorting is on, but no column carries the sort indicator yet.
    EXPECT_EQ(header->sortIndicatorSection(), -1);
    EXPECT_TRUE(frame->startButton()->isEnabled());
    EXPECT_FALSE(frame->stopButton()->isEnabled());
    EXPECT_EQ(frame->state().maxThreads.load(), 4);

    // Stored at once, not on the quit road.
    EXPECT_EQ(m_home.storedValue(QStringLiteral("licenseagreementstatus")).toString(), QStringLiteral("true"));
    // Accepting must not request any process end.
    EXPECT_FALSE(m_prompts.exitCode().has_value());
}

// The main window is still hidden at its stored bounds while the terms are asked, so the
// terms open centred on the screen, not over those bounds.
TEST_F(MainFrameStartupTest, TermsOpenCentredOnTheScreen)
{
    // Stored bounds are present but no acceptance, so the terms are asked while the frame sits at
    // these bounds.
    m_home.writeSettings(
        {{QStringLiteral("mfposx"), QStringLiteral("480")}, {QStringLiteral("mfposy"), QStringLiteral("380")},
            {QStringLiteral("mfwidth"), QStringLiteral("300")}, {QStringLiteral("mfheight"), QStringLiteral("200")}});
    std::optional<QPoint> termsCentre;
    m_prompts.answerDialog([&termsCentre](QDialog &dialog) {
        // The dialog is shown and exposed before it is measured, so its frame geometry is real. If
        // it is never exposed, termsCentre stays empty and the assertion below fails.
        dialog.show();
        if (QTest::qWaitForWindowExposed(&dialog))
            termsCentre = dialog.frameGeometry().center();
        static_cast<AgreementDialog &>(dialog).yesButton()->click();
    });
    auto frame = start();
    ASSERT_NE(frame, nullptr);
    // After the terms, the frame takes its stored position.
    EXPECT_EQ(frame->pos(), QPoint(480, 380));
    ASSERT_TRUE(termsCentre.has_value());
    const QPoint offset = *termsCentre - QGuiApplication::primaryScreen()->availableGeometry().center();
    // Allows up to 4 pixels of x plus y difference from the centre of the primary screen's free
    // area.
    EXPECT_LE(offset.manhattanLength(), 4) << "off by " << offset.x() << ", " << offset.y();
}

struct DeclineCase
{
    const char *name;
    TermsAnswer answer;
};

class TermsDeclined : public MainFrameStartupTest, public ::testing::WithParamInterface<DeclineCase>
{ };

// A declined start gives no frame. It records exit code 0, stores no acceptance, shows no main
// window and asks nothing after the terms.
TEST_P(TermsDeclined, EndsWithCodeZeroBeforeAnyWindowAndStoresNothing)
{
    answerTerms(m_prompts, GetParam().answer);
    auto frame = start();
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(m_prompts.exitCode(), 0);
    EXPECT_FALSE(m_home.storedValue(QStringLiteral("licenseagreementstatus")).isValid());
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<MainFrame *>(w) && w->isVisible());
    const auto asked = m_prompts.asked();
    ASSERT_EQ(asked.size(), 1); // the terms, and no quit question
    EXPECT_EQ(asked.constFirst().kind, UserPrompts::Kind::Dialog);
}

// The name generator turns each case's name into the test name suffix, for example ".../No".
INSTANTIATE_TEST_SUITE_P(Answers, TermsDeclined,
    ::testing::Values(DeclineCase {"No", TermsAnswer::No}, DeclineCase {"CloseBox", TermsAnswer::CloseBox}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MainFrameStartupTest, AcceptedTermsAreNotShownAgain)
{
    auto frame = startAccepted();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(m_prompts.asked().isEmpty());
    EXPECT_TRUE(frame->isVisible());
}

// The mftblanalyzerwidth keys are numbered by logical column: 0 and 12 take their stored widths,
// and 2 is stored as 0.
TEST_F(MainFrameStartupTest, StoredBoundsAndWidthsAreApplied)
{
    m_home.writeSettings({{QStringLiteral("licenseagreementstatus"), QStringLiteral("true")},
        {QStringLiteral("mfposx"), QStringLiteral("40")}, {QStringLiteral("mfposy"), QStringLiteral("30")},
        {QStringLiteral("mfwidth"), QStringLiteral("700")}, {QStringLiteral("mfheight"), QStringLiteral("450")},
        {QStringLiteral("mftblanalyzerwidth0"), QStringLiteral("210")},
        {QStringLiteral("mftblanalyzerwidth2"), QStringLiteral("0")},
        {QStringLiteral("mftblanalyzerwidth12"), QStringLiteral("61")}});
    auto frame = start();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->pos(), QPoint(40, 30));
    EXPECT_EQ(frame->size(), QSize(700, 450));
    const QHeaderView *header = frame->view()->horizontalHeader();
    EXPECT_EQ(header->sectionSize(0), 210);
    EXPECT_EQ(header->sectionSize(12), 61);
    // A column that was hidden when the program quit comes back at the smallest width.
    EXPECT_EQ(header->sectionSize(2), header->minimumSectionSize());
    EXPECT_GT(header->sectionSize(2), 0);
    // Column 13 stays at 20 pixels, as no width is stored for it.
    EXPECT_EQ(header->sectionSize(13), 20);
}

// The stored patterns replace only those for com and us. The other six domain endings keep the
// built-in patterns listed below.
TEST_F(MainFrameStartupTest, StoredDatePatternsReachEveryWhoisChecker)
{
    m_home.writeSettings({{QStringLiteral("licenseagreementstatus"), QStringLiteral("true")},
        {QStringLiteral("comdateformat"), QStringLiteral("yyyy.MM.dd")},
        {QStringLiteral("usdateformat"), QStringLiteral("dd/MM/yyyy")}});
    auto frame = start();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->whoisChecker(), nullptr);
    const std::pair<const char *, const char *> expected[] = {{"com", "yyyy.MM.dd"}, {"net", "dd-MMM-yyyy"},
        {"cc", "dd-MMM-yyyy"}, {"info", "dd-MMM-yyyy HH:mm:ss zzz"}, {"org", "dd-MMM-yyyy HH:mm:ss zzz"},
        {"mobi", "dd-MMM-yyyy HH:mm:ss zzz"}, {"biz", "EEE MMM dd HH:mm:ss zzz yyyy"}, {"us", "dd/MM/yyyy"}};
    // dateFormat is static, so one check covers every checker.
    for (const auto &[tld, pattern] : expected)
        EXPECT_EQ(WhoisChecker::dateFormat(QString::fromLatin1(tld)), QString::fromLatin1(pattern)) << tld;
}

struct QuitCase
{
    const char *name;
    bool byCloseBox;
    bool yes;
};

class QuitQuestion : public MainFrameStartupTest, public ::testing::WithParamInterface<QuitCase>
{ };

// The frame is moved and resized, and then quit by its close box or by confirmQuit. Either way it
// asks one question with this title, text and parent. Only a yes records exit code 0 and stores
// the current bounds. Column 0 is stored at its default width of 120. A no keeps the window and
// its row and stores no bounds.
TEST_P(QuitQuestion, SavesAndEndsOnlyOnYes)
{
    const QuitCase &c = GetParam();
    auto frame = startAccepted();
    ASSERT_NE(frame, nullptr);
    frame->model()->appendRow({QStringLiteral("kept.com")});
    frame->move(55, 66);
    frame->resize(640, 410);
    m_prompts.answerQuestion(c.yes);
    if (c.byCloseBox)
        frame->close();
    else
        frame->confirmQuit();

    const auto asked = m_prompts.asked();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].kind, UserPrompts::Kind::Question);
    EXPECT_EQ(asked[0].title, QStringLiteral("Quit Corvane"));
    EXPECT_EQ(asked[0].text, QStringLiteral("Are you sure you want to exit Corvane? \nAll unsaved data will be lost"));
    EXPECT_EQ(asked[0].parent, frame.get());
    if (c.yes) {
        EXPECT_EQ(m_prompts.exitCode(), 0);
        EXPECT_EQ(m_home.storedValue(QStringLiteral("mfposx")).toString(), QStringLiteral("55"));
        EXPECT_EQ(m_home.storedValue(QStringLiteral("mfposy")).toString(), QStringLiteral("66"));
        EXPECT_EQ(m_home.storedValue(QStringLiteral("mfwidth")).toString(), QStringLiteral("640"));
        EXPECT_EQ(m_home.storedValue(QStringLiteral("mfheight")).toString(), QStringLiteral("410"));
        EXPECT_EQ(m_home.storedValue(QStringLiteral("mftblanalyzerwidth0")).toString(), QStringLiteral("120"));
    } else {
        EXPECT_FALSE(m_prompts.exitCode().has_value());
        EXPECT_TRUE(frame->isVisible());
        EXPECT_FALSE(m_home.storedValue(QStringLiteral("mfposx")).isValid());
        EXPECT_EQ(frame->model()->rowCount(), 1);
    }
    // The acceptance stays stored on every road, because it was written before the frame started.
    EXPECT_EQ(m_home.storedValue(QStringLiteral("licenseagreementstatus")).toString(), QStringLiteral("true"));
}

// Covers all four pairs of quit road and answer.
INSTANTIATE_TEST_SUITE_P(Roads, QuitQuestion,
    ::testing::Values(QuitCase {"ExitYes", false, true}, QuitCase {"ExitNo", false, false},
        QuitCase {"CloseBoxYes", true, true}, QuitCase {"CloseBoxNo", true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The start page comes from a loopback server standing in for the maker's site.
class StartPageTest : public MainFrameStartupTest
{
protected:
    // The server must be up before any frame asks it for the page.
    void SetUp() override { ASSERT_TRUE(m_server.start()); }

    std::unique_ptr<MainFrame> startWithServer()
    {
        // Points the start page at the server's path only while the frame is started.
        LoopbackStartPage page(m_server.base() + QStringLiteral("/cvn/start.php"));
        return startAccepted();
    }

    FakeHttpServer m_server;
};

TEST_F(StartPageTest, PageIsFetchedWithTheVersionAndShown)
{
    FakeHttpServer::Reply page;
    page.body = "<html><body><p>Welcome to the start page</p></body></html>";
    m_server.setReply(page);
    auto frame = startWithServer();
    ASSERT_NE(frame, nullptr);
    // Waits up to 30 seconds, since the page is fetched in the background.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return frame->statusPane()->startPageFinished(); }, 30000));
    // Shown as the painter's picture of it: dark letters on the pane's ground.
    const QImage picture = frame->statusPane()->startPagePicture();
    ASSERT_FALSE(picture.isNull());
    int dark = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            dark += qGray(picture.pixel(x, y)) < 100 ? 1 : 0;
    }
    EXPECT_GT(dark, 20);
    ASSERT_EQ(m_server.requestCount(), 1);
    // Exactly one request, and it carries the version as the v query value.
    EXPECT_EQ(m_server.requests().constFirst().target(), QByteArray("/cvn/start.php?v=v1.04"));
}

TEST_F(StartPageTest, StatusTextWrittenMeanwhileIsNeverOverwritten)
{
    FakeHttpServer::Reply page;
    page.body = "<html><body>late page</body></html>";
    // The reply is held back 400 ms, so the status text below is written before the page arrives.
    page.delayMs = 400;
    m_server.setReply(page);
    auto frame = startWithServer();
    ASSERT_NE(frame, nullptr);
    std::thread writer([&] { frame->setStatusText(QStringLiteral("3 domain(s) scanned")); });
    writer.join();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return frame->statusPane()->startPageFinished(); }));
    // Handles any update queued by the late page before the text is compared.
    QApplication::processEvents();
    EXPECT_EQ(frame->statusPane()->toPlainText(), QStringLiteral("3 domain(s) scanned"));
}

TEST_F(StartPageTest, FailedRequestIsPrintedAndLeavesThePaneEmpty)
{
    FakeHttpServer::Reply trouble;
    trouble.status = 500;
    trouble.body = "server trouble";
    // A 500 reply with a body still counts as a failed request.
    m_server.setReply(trouble);
    CapturedErrors errors;
    auto frame = startWithServer();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return frame->statusPane()->startPageFinished(); }));
    EXPECT_TRUE(frame->statusPane()->toPlainText().isEmpty());
    EXPECT_TRUE(errors.text().contains(QStringLiteral("start page"))) << errors.text().toStdString();
    // The failure goes only to the error text; no box is shown.
    EXPECT_TRUE(m_prompts.asked().isEmpty());
    // The window goes on working.
    frame->setStatusText(QStringLiteral("Data Saved successfully"));
    EXPECT_EQ(frame->statusPane()->toPlainText(), QStringLiteral("Data Saved successfully"));
}

// A site whose page never ends (at full speed, plain or chunked) is cut off at the
// body's bound: the pane stays empty, memory stays small and the window goes on.
TEST_F(StartPageTest, EndlessPageIsCutOffAtTheBound)
{
    // Runs once per kind of endless body, with a fresh frame each time.
    for (const auto endless : {FakeHttpServer::Endless::Plain, FakeHttpServer::Endless::Chunked}) {
        // Fields not named keep their defaults.
        m_server.setReply({.endless = endless});
        CapturedErrors errors;
        // The peak is reset so that each run measures only its own growth.
        ASSERT_TRUE(TestSupport::resetPeakResident());
        const qint64 before = TestSupport::peakResidentBytes();
        auto frame = startWithServer();
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return frame->statusPane()->startPageFinished(); }, 20000));
        // 96 MiB is the allowed growth, plus whatever the sanitizer build adds for that amount.
        constexpr qint64 limit = qint64(96) * 1024 * 1024;
        EXPECT_LT(TestSupport::peakResidentBytes() - before, limit + TestSupport::sanitizerOverheadBytes(limit));
        EXPECT_TRUE(frame->statusPane()->toPlainText().isEmpty());
        EXPECT_TRUE(errors.text().contains(QStringLiteral("bytes; it is not shown"))) << errors.text().toStdString();
        frame->setStatusText(QStringLiteral("Data Saved successfully"));
        EXPECT_EQ(frame->statusPane()->toPlainText(), QStringLiteral("Data Saved successfully"));
    }
}

// Without the server, the page is fetched from the fixture's default address, and the error must
// name it.
TEST_F(MainFrameStartupTest, UnreachableStartPageIsPrinted)
{
    CapturedErrors errors;
    auto frame = startAccepted();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return frame->statusPane()->startPageFinished(); }));
    EXPECT_TRUE(frame->statusPane()->toPlainText().isEmpty());
    EXPECT_TRUE(errors.text().contains(QStringLiteral("127.0.0.1:1"))) << errors.text().toStdString();
}

// Receives the links that would go to the default browser.
class LinkRecorder : public QObject
{
    Q_OBJECT

public:
    // Every URL handed to the slot, in order.
    QList<QUrl> opened;

public slots:
    // Must be a slot, because the handler is called by the name "open".
    void open(const QUrl &url) { opened.append(url); }
};

TEST_F(MainFrameStartupTest, LinksGoToTheBrowserAndFailuresShowTheBox)
{
    auto frame = startAccepted();
    ASSERT_NE(frame, nullptr);
    LinkRecorder browser;
    // Catches http links instead of opening a real browser; it is unset again before the checks.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");

    frame->hyperlinkUpdate(QUrl(QStringLiteral("http://127.0.0.1:9/news.html")));
    frame->hyperlinkUpdate(QUrl(QStringLiteral("help.html"))); // relative to the start page
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_EQ(browser.opened,
        (QList<QUrl> {QUrl(QStringLiteral("http://127.0.0.1:9/news.html")),
            QUrl(QStringLiteral("http://127.0.0.1:1/cvn/help.html"))}));
    EXPECT_TRUE(m_prompts.asked().isEmpty());

    CapturedErrors errors;
    // An empty URL and an unknown scheme each fail. Each failure shows one information box over
    // the frame.
    frame->hyperlinkUpdate(QUrl());
    frame->hyperlinkUpdate(QUrl(QStringLiteral("nosuchscheme-corvane:somewhere")));
    const auto asked = m_prompts.asked();
    ASSERT_EQ(asked.size(), 2);
    for (const UserPrompts::Asked &box : asked) {
        EXPECT_EQ(box.kind, UserPrompts::Kind::Information);
        EXPECT_EQ(box.text, QStringLiteral("Unable to open default Internet Browser!"));
        EXPECT_EQ(box.parent, frame.get());
    }
    EXPECT_TRUE(errors.text().contains(QStringLiteral("nosuchscheme-corvane"))) << errors.text().toStdString();
}

TEST_F(MainFrameStartupTest, LookChainFallsBackInItsOrder)
{
    QStyle *before = QApplication::style();
    const QString beforeName = before->name();
    QStringList tried;
    // only(name) builds a style factory that notes every name it is asked for and makes a style
    // for just that one name.
    const auto only = [&tried](const QString &available) {
        return [&tried, available](const QString &name) -> QStyle * {
            tried.append(name);
            return name == available ? MainFrame::makeStyle(name) : nullptr;
        };
    };

    // The chain is tried in order and stops at the first style that can be made, so three names
    // are tried here.
    EXPECT_EQ(MainFrame::setLook(only(QStringLiteral("plasticxp"))), QStringLiteral("plasticxp"));
    EXPECT_NE(qobject_cast<PlasticXpStyle *>(QApplication::style()), nullptr);
    EXPECT_EQ(tried,
        (QStringList {QStringLiteral("windows11"), QStringLiteral("windowsvista"), QStringLiteral("plasticxp")}));

    tried.clear();
    EXPECT_EQ(MainFrame::setLook(only(QStringLiteral("fusion"))), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));

    CapturedErrors errors;
    QStyle *current = QApplication::style();
    // When no style can be made, the result is empty and the current style stays.
    EXPECT_EQ(MainFrame::setLook(only(QString())), QString());
    EXPECT_EQ(QApplication::style(), current);
    EXPECT_FALSE(errors.text().isEmpty());

    // On this system the Windows look does not exist, so the real chain lands on ours.
    EXPECT_EQ(MainFrame::setLook(&MainFrame::makeStyle), QStringLiteral("plasticxp"));
    // Restores the style the application had, so later tests run with it.
    QApplication::setStyle(beforeName);
}

} // namespace

#include "mainframe_startup_test.moc"
