/*
 * Tests AboutDialog at three levels: the static aboutText builder line by line, the dialog's
 * widgets, geometry, logo handling and ways of closing, and the main window's About action with
 * prompts scripted. The AboutDialogTest fixture shows a 900 by 600 parent, opens the dialog over
 * it with a chosen logo address and waits until the dialog is the active window, so mouse and key
 * events reach it; TearDown deletes the dialog. The parameterised suites reuse this fixture with a
 * table of cases whose names become test names and printed values.
 */
#include "../mainwindow/FrameTestSupport.h"
#include "AboutDialog.h"
#include "ImagePanel.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Passed both to aboutText and to the dialog; the first line must read Corvane followed by it.
const QString kVersion = QStringLiteral("v1.04");

// ---- The About text --------------------------------------------------------------------

TEST(AboutTextTest, ListsVersionTldsAndPlatformOnTheirOwnLines)
{
    const QString text = AboutDialog::aboutText(kVersion);
    EXPECT_FALSE(text.endsWith(u'\n'));
    const QStringList lines = text.split(u'\n');
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines.first(), QStringLiteral("Corvane v1.04"));

    // indexOf gives -1 when the line is absent, so the ASSERT_GE fails both when it is missing and
    // when it sits too close to the top to leave the title and one blank line before it.
    const auto tlds = lines.indexOf(QStringLiteral("Supported TLDs : com/net/info/us/biz/cc/org/mobi"));
    ASSERT_GE(tlds, 2);
    EXPECT_TRUE(lines[tlds - 1].isEmpty()); // one empty line before it
    EXPECT_FALSE(lines[tlds - 2].isEmpty());
    // Every line between the title and the blank line before the TLD line is a contact line and
    // must not be empty.
    for (qsizetype i = 1; i < tlds - 1; ++i)
        EXPECT_FALSE(lines[i].isEmpty()) << "contact line " << i;

    // Two empty lines, then the operating system line, then the run-time line last.
    ASSERT_EQ(lines.size(), tlds + 5);
    EXPECT_TRUE(lines[tlds + 1].isEmpty());
    EXPECT_TRUE(lines[tlds + 2].isEmpty());
    const QString osPrefix = QStringLiteral("Operating System : ");
    ASSERT_TRUE(lines[tlds + 3].startsWith(osPrefix));
    // The operating system value is split on " - " and must give exactly product type, processor
    // architecture and product version, in that order.
    const QStringList os = lines[tlds + 3].mid(osPrefix.size()).split(QStringLiteral(" - "));
    EXPECT_EQ(
        os, (QStringList {QSysInfo::productType(), QSysInfo::currentCpuArchitecture(), QSysInfo::productVersion()}));

    const QString runTime = lines[tlds + 4];
    const auto labelEnd = runTime.indexOf(QStringLiteral(" : "));
    ASSERT_GT(labelEnd, 0);
    // After the label separator " : " the run-time value holds the Qt run-time version and a
    // vendor separated by one semicolon; the vendor must be non-empty and carry no surrounding
    // spaces.
    const QStringList versionAndVendor = runTime.mid(labelEnd + 3).split(u';');
    ASSERT_EQ(versionAndVendor.size(), 2);
    EXPECT_EQ(versionAndVendor[0], QString::fromLatin1(qVersion()));
    EXPECT_FALSE(versionAndVendor[1].isEmpty());
    EXPECT_EQ(versionAndVendor[1], versionAndVendor[1].trimmed());
}

TEST(AboutTextTest, TakesTheVersionItIsGiven)
{
    // The version is inserted verbatim, spaces included.
    EXPECT_TRUE(AboutDialog::aboutText(QStringLiteral("v2.0 beta")).startsWith(QStringLiteral("Corvane v2.0 beta\n")));
}

// ---- The dialog --------------------------------------------------------------------------

class AboutDialogTest : public ::testing::Test
{
protected:
    // Defaults to the built-in logo resource; the failure tests pass an address that cannot be
    // loaded.
    void open(const QString &logoAddress = AboutDialog::logoResource())
    {
        m_parent.resize(900, 600);
        m_parent.show();
        m_dialog = new AboutDialog(&m_parent, false, kVersion, logoAddress);
        m_dialog->show();
        // Activation is requested before waiting, so mnemonic and key tests reach the dialog and
        // not the parent.
        QApplication::setActiveWindow(m_dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_dialog));
    }
    // Deleting the dialog here detaches it from m_parent, which is destroyed later with the
    // fixture.
    void TearDown() override { delete m_dialog; }

    QWidget m_parent;
    AboutDialog *m_dialog = nullptr;
};

TEST_F(AboutDialogTest, BuildsTheTitledFixedSizeBoxWithLogoHeadingTextAndButton)
{
    open();
    EXPECT_TRUE(m_dialog->isModal()); // whatever the flag said
    EXPECT_EQ(m_dialog->parentWidget(), &m_parent);
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("About Corvane"));
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    EXPECT_EQ(m_dialog->minimumSize(), m_dialog->maximumSize()); // not resizable

    EXPECT_EQ(m_dialog->logoArea()->size(), QSize(32, 31));
    EXPECT_EQ(m_dialog->logoPanel()->parentWidget(), m_dialog->logoArea());
    // The 32 by 32 panel at (2, 2) overhangs the 32 by 31 area, so the area clips its right and
    // bottom edges.
    EXPECT_EQ(m_dialog->logoPanel()->geometry(), QRect(2, 2, 32, 32));
    EXPECT_FALSE(m_dialog->logoPanel()->image().isNull());

    const QLabel *heading = m_dialog->headingLabel();
    EXPECT_TRUE(heading->text().startsWith(QStringLiteral("Corvane - ")));
    EXPECT_GT(heading->text().size(), QStringLiteral("Corvane - ").size());
    EXPECT_EQ(heading->font().family(), QStringLiteral("Arial"));
    EXPECT_TRUE(heading->font().bold());
    EXPECT_EQ(heading->font().pointSize(), 18);
    EXPECT_GT(heading->geometry().left(), m_dialog->logoArea()->geometry().right());

    const QPlainTextEdit *area = m_dialog->aboutArea();
    EXPECT_EQ(area->toPlainText(), AboutDialog::aboutText(kVersion));
    EXPECT_EQ(area->size(), QSize(495, 307));
    const int headingRowBottom = std::max(heading->geometry().bottom(), m_dialog->logoArea()->geometry().bottom());
    // QRect::bottom is the last row inside the rectangle, hence the extra 1: a heading row ending
    // at row 40 and an area starting at row 56 leave 56 - 40 - 1 = 15 free rows.
    EXPECT_GE(area->geometry().top() - headingRowBottom - 1, 15);

    const QPushButton *ok = m_dialog->okButton();
    EXPECT_EQ(ok->text(), QStringLiteral("   &OK   "));
    EXPECT_EQ(ok->shortcut(), QKeySequence(Qt::ALT | Qt::Key_O));
    // The button's left edge must lie within 5 pixels of x = 190.
    EXPECT_NEAR(ok->geometry().left(), 190, 5);
    EXPECT_GT(ok->geometry().top(), area->geometry().bottom());

    const QPoint dialogCentre = m_dialog->frameGeometry().center();
    const QPoint parentCentre = m_parent.frameGeometry().center();
    // Centred over the parent within 40 pixels of Manhattan distance, which allows for window
    // frame differences.
    EXPECT_LE((dialogCentre - parentCentre).manhattanLength(), 40);
}

TEST_F(AboutDialogTest, OpensShowingTheBeginningOfTheText)
{
    open();
    const QPlainTextEdit *area = m_dialog->aboutArea();
    // Caret and both scroll bars at zero mean the text opens at its start, not scrolled to the
    // end.
    EXPECT_EQ(area->textCursor().position(), 0);
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    EXPECT_EQ(area->horizontalScrollBar()->value(), 0);
}

// Name of the case, used for the test name and by PrintTo.
struct LogoCase
{
    const char *name;
    // Builds the logo address in dir.
    std::function<QString(const QString &dir)> address;
};

// Lets googletest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const LogoCase &c, std::ostream *os)
{
    *os << c.name;
}

class AboutLogoFailureTest : public AboutDialogTest, public ::testing::WithParamInterface<LogoCase>
{ };

TEST_P(AboutLogoFailureTest, OpensWithAnEmptyLogoAreaAndPrintsTheFailure)
{
    // The temporary directory and anything written into it are removed when the test ends.
    QTemporaryDir dir;
    const QString address = GetParam().address(dir.path());
    // Created before open so the message printed while loading the logo is captured; it must
    // mention the failing address.
    CapturedErrors errors;
    open(address);
    EXPECT_TRUE(m_dialog->logoPanel()->image().isNull());
    EXPECT_TRUE(errors.text().contains(address));

    // The panel paints nothing: it shows the dialog's own background.
    const QImage painted = m_dialog->logoArea()->grab().toImage();
    // Reference picture: a plain child widget of the same size paints only the dialog's
    // background, so equal images show the panel drew nothing.
    const QImage blank = [&] {
        QWidget plain(m_dialog);
        plain.resize(m_dialog->logoArea()->size());
        return plain.grab().toImage();
    }();
    EXPECT_EQ(painted, blank);

    // And the box works as usual.
    QTest::mouseClick(m_dialog->okButton(), Qt::LeftButton);
    EXPECT_FALSE(m_dialog->isVisible());
}

// One case names a resource that does not exist, the other writes a file whose content cannot be
// read as a picture.
INSTANTIATE_TEST_SUITE_P(Logos, AboutLogoFailureTest,
    ::testing::Values(LogoCase {"MissingResource",
                          [](const QString &) { return QStringLiteral(":/net/velmora/corvane/icons/nothere.png"); }},
        LogoCase {"UnreadableData",
            [](const QString &dir) {
                const QString path = dir + QStringLiteral("/broken.png");
                FreshHome::writeFile(path, QByteArray("\x89PNG\r\n\x1a\n this is no picture"));
                return path;
            }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ImagePanelTest, PaintsThePictureAtItsOwnSizeFromTheTopLeftCorner)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/red.png");
    // A 4 by 3 red picture in a 10 by 10 panel: the corners (0, 0) and (3, 2) must be red, while
    // (4, 2) and (3, 3), one pixel past the right and bottom edges, must not be.
    QImage red(4, 3, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(path));

    ImagePanel panel(path);
    panel.resize(10, 10);
    ASSERT_EQ(panel.image().size(), QSize(4, 3));
    const QImage painted = panel.grab().toImage();
    EXPECT_EQ(painted.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(painted.pixelColor(3, 2), QColor(Qt::red));
    EXPECT_NE(painted.pixelColor(4, 2), QColor(Qt::red)); // not stretched to the panel
    EXPECT_NE(painted.pixelColor(3, 3), QColor(Qt::red));
}

struct CloseCase
{
    const char *name;
    std::function<void(AboutDialog &)> close;
};

void PrintTo(const CloseCase &c, std::ostream *os)
{
    *os << c.name;
}

class AboutCloseTest : public AboutDialogTest, public ::testing::WithParamInterface<CloseCase>
{ };

TEST_P(AboutCloseTest, ClosesTheBox)
{
    open();
    GetParam().close(*m_dialog);
    // Waits up to 3000 ms because the mnemonic case presses its button with an animation.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !m_dialog->isVisible(); }, 3000));
}

// Three ways to close: clicking OK, Alt+O and closing the window.
INSTANTIATE_TEST_SUITE_P(Ways, AboutCloseTest,
    ::testing::Values(CloseCase {"OkClick", [](AboutDialog &d) { QTest::mouseClick(d.okButton(), Qt::LeftButton); }},
        CloseCase {"Mnemonic", [](AboutDialog &d) { QTest::keyClick(&d, Qt::Key_O, Qt::AltModifier); }},
        CloseCase {"CloseBox", [](AboutDialog &d) { d.close(); }}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- The About action of the main window -----------------------------------------------

class AboutActionTest : public MainFrameTest
{
protected:
    AboutActionTest()
        : MainFrameTest(false)
    { }
};

TEST_F(AboutActionTest, ShowsAModalBoxOverTheWindowWithTheProgramsVersion)
{
    m_frame->values().version = QStringLiteral("v7.77");
    bool seen = false;
    // The handler runs inside the scripted execDialog instead of an event loop. A failing ASSERT
    // inside the lambda only leaves the lambda, so seen stays false and the later EXPECT_TRUE
    // reports it.
    m_prompts.answerDialog([&](QDialog &dialog) {
        auto *about = qobject_cast<AboutDialog *>(&dialog);
        ASSERT_NE(about, nullptr);
        seen = true;
        EXPECT_TRUE(about->isModal());
        EXPECT_EQ(about->parentWidget(), m_frame.get());
        EXPECT_TRUE(about->aboutArea()->toPlainText().startsWith(QStringLiteral("Corvane v7.77\n")));
        EXPECT_FALSE(about->logoPanel()->image().isNull());
        // Ends the dialog as a scripted handler is expected to.
        about->okButton()->click();
    });
    m_frame->showAbout();
    EXPECT_TRUE(seen);
    const auto asked = m_prompts.asked();
    ASSERT_FALSE(asked.isEmpty());
    // execDialog records the dialog's window title, so the last recorded prompt must be this box.
    EXPECT_EQ(asked.last().title, QStringLiteral("About Corvane"));
}

} // namespace
