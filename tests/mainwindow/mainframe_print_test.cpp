/*
 * Prints the results table and checks the printed text. The print dialog is answered in a script
 * that sends the output to a PDF file in a temporary folder. Then the external pdftotext tool
 * extracts the text of each page, and the pages are split at form feeds. The tests check hidden
 * columns, the view's column and row order, the header on every page, and a cancelled dialog.
 * Without pdftotext the whole fixture is skipped.
 */
#include "DomainTableModel.h"
#include "FrameTestSupport.h"
#include "MainFrame.h"
#include "UserPrompts.h"

#include <QHeaderView>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PrintTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
        m_home.writeSettings({{QStringLiteral("licenseagreementstatus"), QStringLiteral("true")}});
        m_frame = std::make_unique<MainFrame>();
        // The file lies in the temporary folder, which is removed with the fixture.
        m_pdf = m_out.filePath(QStringLiteral("table.pdf"));
    }

    // Builds 14 values per row, so that every column from 0 to 13 exists. Only the domain,
    // availability, registrar and column 12 are filled.
    void addRows(int count)
    {
        for (int i = 0; i < count; ++i) {
            QVariantList values(14);
            // Padded to three digits, for example 7 gives "row007.com", so text order and number
            // order agree.
            values[0] = QStringLiteral("row%1.com").arg(i, 3, 10, QChar(u'0'));
            values[1] = QStringLiteral("Available");
            values[2] = QStringLiteral("Registrar%1").arg(i);
            values[12] = QStringLiteral("gbl%1").arg(i);
            m_frame->model()->appendRow(values);
        }
    }

    // Prints through the print dialog's seam into a PDF file; returns the page texts.
    QStringList printPages()
    {
        // Returning true stands for an accepted dialog, as the false in the cancelled case below
        // shows.
        m_prompts.answerPrinter([this](QPrinter &printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(m_pdf);
            return true;
        });
        m_frame->printTable();
        QProcess tool;
        // -layout keeps the columns side by side, and "-" sends the text to standard output.
        tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), m_pdf, QStringLiteral("-")});
        // A tool that does not finish within 30 seconds gives no pages, which makes the page
        // checks fail.
        if (!tool.waitForFinished(30000))
            return {};
        // The text ends with a form feed after the last page, which leaves an empty piece that is
        // dropped here.
        QStringList pages = QString::fromUtf8(tool.readAllStandardOutput()).split(u'\f');
        if (!pages.isEmpty() && pages.constLast().trimmed().isEmpty())
            pages.removeLast();
        return pages;
    }

    FreshHome m_home;
    LoopbackStartPage m_startPage;
    UserPrompts::Script m_prompts;
    std::unique_ptr<MainFrame> m_frame;
    QTemporaryDir m_out;
    QString m_pdf;
};

TEST_F(PrintTableTest, PrintsTheTableAsShownWithoutHiddenColumns)
{
    addRows(3);
    // The column is picked by its header title.
    m_frame->setColumnShown(QStringLiteral("Registrar"), false);
    const QStringList pages = printPages();
    ASSERT_EQ(pages.size(), 1);
    const QString &text = pages[0];
    EXPECT_FALSE(text.contains(QStringLiteral("Registrar"))) << text.toStdString();
    // Every other column fits on the page, the last one included (scaled to the page width).
    for (const char *header : {"Domain Name", "Availability", "Expiration", "Name Servers", "Alexa Rank", "Google BL"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(header))) << header << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("row002.com")));
    EXPECT_TRUE(text.contains(QStringLiteral("gbl2")));
}

TEST_F(PrintTableTest, FollowsTheViewsColumnAndRowOrder)
{
    addRows(3);
    QHeaderView *header = m_frame->view()->horizontalHeader();
    // Printing follows visual order, so the moved column must come before "Domain Name".
    header->moveSection(header->visualIndex(12), 1); // "Google BL" right after the check box
    // Descending by domain puts row002.com above row000.com.
    m_frame->view()->sortByColumn(0, Qt::DescendingOrder);
    // value(0) gives an empty text when nothing was printed, and then both comparisons fail.
    const QString text = printPages().value(0);
    EXPECT_LT(text.indexOf(QStringLiteral("Google BL")), text.indexOf(QStringLiteral("Domain Name")))
        << text.toStdString();
    EXPECT_LT(text.indexOf(QStringLiteral("row002.com")), text.indexOf(QStringLiteral("row000.com")))
        << text.toStdString();
}

TEST_F(PrintTableTest, EveryPageCarriesTheHeaderRow)
{
    // 150 rows do not fit on one page.
    addRows(150);
    const QStringList pages = printPages();
    ASSERT_GE(pages.size(), 2);
    for (const QString &page : pages)
        EXPECT_TRUE(page.contains(QStringLiteral("Domain Name")));
    // The pages are joined because the last row may be on any page.
    EXPECT_TRUE(pages.join(QString()).contains(QStringLiteral("row149.com")));
}

TEST_F(PrintTableTest, CancelledDialogPrintsNothing)
{
    addRows(2);
    // The output name is still set, so a file would appear if anything were printed despite the
    // cancel.
    m_prompts.answerPrinter([this](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(m_pdf);
        return false;
    });
    CapturedErrors errors;
    m_frame->printTable();
    EXPECT_FALSE(QFileInfo::exists(m_pdf));
    EXPECT_EQ(m_prompts.asked().size(), 1); // the print dialog, nothing after it
    // A cancel is not an error, so nothing may be written to the captured error text.
    EXPECT_TRUE(errors.text().isEmpty()) << errors.text().toStdString();
}

} // namespace
