/*
 * Tests AgreementDialog: a fixed-size untitled modal box with two labels around the terms area and
 * Yes and No buttons, the shape of the static terms text, where the box opens depending on whether
 * its parent is shown, and which of six ways of answering set accepted. Geometry is read only
 * after the dialog is shown and exposed, since positions are settled only then. The answer tests
 * activate the dialog first so Alt mnemonics and Escape reach it.
 */
#include "AgreementDialog.h"
#include "TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(AgreementDialogTest, ShowsTheTermsBetweenTheTwoLabelsWithYesAndNo)
{
    QWidget parent;
    AgreementDialog dialog(&parent, true);
    // accepted stays false until an answer sets it.
    EXPECT_FALSE(dialog.accepted);
    EXPECT_TRUE(dialog.isModal());
    EXPECT_TRUE(dialog.windowTitle().isEmpty());
    EXPECT_EQ(dialog.parentWidget(), &parent);
    // A layout with a fixed size constraint keeps the box at its size hint, so it cannot be
    // resized.
    EXPECT_EQ(dialog.layout()->sizeConstraint(), QLayout::SetFixedSize); // not resizable

    QStringList labels;
    // The labels must be exactly these two, in this order.
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        labels.append(label->text());
    EXPECT_EQ(labels,
        (QStringList {QStringLiteral("Please read the following License Agreement"),
            QStringLiteral("Do you accept all the terms of the License Agreement?")}));
    EXPECT_EQ(dialog.termsArea()->size(), QSize(526, 268));
    EXPECT_EQ(dialog.yesButton()->text(), QStringLiteral("&Yes"));
    EXPECT_EQ(dialog.noButton()->text(), QStringLiteral("&No"));

    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_LT(dialog.yesButton()->geometry().right(), dialog.noButton()->geometry().left());
    // The No button's left edge lies past the middle of the dialog, putting the pair at the bottom
    // right.
    EXPECT_GT(dialog.noButton()->geometry().left(), dialog.width() / 2); // at the bottom right
    EXPECT_GT(dialog.noButton()->geometry().top(), dialog.termsArea()->geometry().bottom());
}

TEST(AgreementDialogTest, TermsTextHasAHeadingParagraphsAndTheClosingWarning)
{
    const QString terms = AgreementDialog::termsText();
    const QStringList lines = terms.split(u'\n');
    // Bounds on length and line count catch text that was cut short or doubled without pinning its
    // wording.
    EXPECT_GE(terms.size(), 1600);
    EXPECT_LE(terms.size(), 2600);
    EXPECT_GE(lines.size(), 32);
    EXPECT_LE(lines.size(), 48);
    // The heading is underlined with dashes as long as itself.
    EXPECT_EQ(lines[1], QString(lines[0].size(), u'-'));
    // The line at index 3 begins with a space.
    EXPECT_TRUE(lines[3].startsWith(u' '));
    // simplified folds line breaks and runs of spaces into single spaces, so phrases wrapped
    // across lines in the last 400 characters still match.
    const QString ending = terms.right(400).simplified();
    EXPECT_TRUE(ending.contains(QStringLiteral("blocked"))) << ending.toStdString();
    EXPECT_TRUE(ending.contains(QStringLiteral("search engines")));
    EXPECT_TRUE(ending.contains(QStringLiteral("whois services")));
    EXPECT_TRUE(ending.contains(QStringLiteral("own risk")));
}

// Centred over a parent that is shown; centred on the screen while the parent is still
// hidden, wherever its bounds lie (where the main window stands during start-up).
TEST(AgreementDialogTest, OpensOverAShownParentAndOnTheScreenCentreOverAHiddenOne)
{
    // The expected centre for a hidden parent is the middle of the primary screen's available
    // area.
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    const struct
    {
        const char *name;
        bool parentShown;
        QRect parentBounds;
        bool centredOnScreen;
    } cases[] = {{"parent shown", true, QRect(100, 50, 700, 500), false},
        {"parent hidden in a corner", false, QRect(480, 380, 300, 200), true},
        {"parent hidden off centre", false, QRect(100, 50, 700, 500), true}};
    for (const auto &c : cases) {
        QWidget parent;
        parent.setGeometry(c.parentBounds);
        if (c.parentShown) {
            parent.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent)) << c.name;
        }
        AgreementDialog dialog(&parent, true);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog)) << c.name;
        // The target is chosen per case: the parent's frame centre when shown, the screen centre
        // otherwise; 4 pixels of Manhattan distance are allowed.
        const QPoint expected = c.centredOnScreen ? screenCentre : parent.frameGeometry().center();
        const QPoint offset = dialog.frameGeometry().center() - expected;
        EXPECT_LE(offset.manhattanLength(), 4) << c.name << ": off by " << offset.x() << ", " << offset.y();
    }
}

struct AnswerCase
{
    const char *name;
    std::function<void(AgreementDialog &)> answer;
    bool accepted;
};

void PrintTo(const AnswerCase &c, std::ostream *os)
{
    *os << c.name;
}

class AgreementAnswer : public ::testing::TestWithParam<AnswerCase>
{ };

TEST_P(AgreementAnswer, SetsAcceptedOnlyForYesAndCloses)
{
    // No parent here, since only the answer matters.
    AgreementDialog dialog(nullptr, true);
    dialog.show();
    // Activation lets the Alt mnemonics and Escape reach the dialog.
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    GetParam().answer(dialog);
    // A mnemonic presses its button with a short animation, so the dialog closes a moment later.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !dialog.isVisible(); }, 3000));
    // accepted must be true only for the Yes button and Alt+Y.
    EXPECT_EQ(dialog.accepted, GetParam().accepted);
    EXPECT_FALSE(dialog.isVisible());
}

// Six ways of answering: Yes and No by click and by mnemonic, the close box and Escape.
INSTANTIATE_TEST_SUITE_P(Answers, AgreementAnswer,
    ::testing::Values(AnswerCase {"YesButton", [](AgreementDialog &d) { d.yesButton()->click(); }, true},
        AnswerCase {"NoButton", [](AgreementDialog &d) { d.noButton()->click(); }, false},
        AnswerCase {"AltY", [](AgreementDialog &d) { QTest::keyClick(&d, Qt::Key_Y, Qt::AltModifier); }, true},
        AnswerCase {"AltN", [](AgreementDialog &d) { QTest::keyClick(&d, Qt::Key_N, Qt::AltModifier); }, false},
        AnswerCase {"CloseBox", [](AgreementDialog &d) { d.close(); }, false},
        AnswerCase {"Escape", [](AgreementDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
