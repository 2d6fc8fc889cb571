// Where the start page's weighing draws its lines: nesting is judged from the tags the
// parser will really nest (not from ends it supplies itself, comments or scripts), the
// amount of text has its bound, and a page just inside every bound is shown whole.
#include "StartPageLayout.h"

#include <QApplication>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

QByteArray repeated(const QByteArray &part, int times)
{
    return part.repeated(times);
}

QByteArray nestedTables(int depth)
{
    return repeated("<table><tr><td>", depth) + "x" + repeated("</td></tr></table>", depth);
}

struct PageCase
{
    const char *name;
    QByteArray html;
    bool shown;
};

void PrintTo(const PageCase &page, std::ostream *out)
{
    *out << page.name;
}

std::vector<PageCase> pageCases()
{
    const QByteArray paragraph = "<p>" + repeated("word ", 19) + "word</p>";
    return {
        {"TablesNestedEightDeep", nestedTables(StartPageLayout::MaxTableDepth), true},
        {"TablesNestedNineDeep", nestedTables(StartPageLayout::MaxTableDepth + 1), false},
        {"TablesNestedNineDeepInCapitals", nestedTables(StartPageLayout::MaxTableDepth + 1).toUpper(), false},
        {"UnclosedTablesNineDeep", repeated("<table><tr><td>", StartPageLayout::MaxTableDepth + 1), false},
        {"NineTablesOneAfterAnother", repeated(nestedTables(1), 9), true},
        {"DivisionsNested200Deep", repeated("<div>", 200) + "x" + repeated("</div>", 200), true},
        {"DivisionsNested300Deep", repeated("<div>", 300) + "x" + repeated("</div>", 300), false},
        {"DivisionsNested20000Deep", repeated("<div>", 20000) + "x", false},
        // The parser ends these itself when the next one starts: they never nest.
        {"ThousandUnclosedParagraphs", repeated("<p>text", 1000), true},
        {"UnclosedItemsAndCells",
            "<ul>" + repeated("<li>item", 1000) + "</ul><table><tr>" + repeated("<td>cell", 300) + "</table>", true},
        {"ThousandLineBreaksAndImages", repeated("a<br>b<br/><img src=\"x.png\">", 1000), true},
        {"TablesInsideAComment", "<!-- " + nestedTables(40) + " --><p>shown</p>", true},
        {"TablesInsideAScript", "<script>var t = '" + nestedTables(40) + "';</script><p>shown</p>", true},
        {"TablesInsideAStyleSheet", "<style>/* " + nestedTables(40) + " */</style><p>shown</p>", true},
        {"TablesAfterAScript", "<script>x</script>" + nestedTables(StartPageLayout::MaxTableDepth + 1), false},
        // Inside the bound of text, but one paragraph, which the view lays out in one go.
        {"OneParagraphInsideTheTextBound",
            "<p>" + repeated("word ", StartPageLayout::MaxPageCharacters / 5 - 10) + "</p>", false},
        // Paragraphs of a hundred characters each, with their ends.
        {"ParagraphsInsideTheTextBound", repeated(paragraph, StartPageLayout::MaxPageCharacters / 100 - 10), true},
        {"ParagraphsPastTheTextBound", repeated(paragraph, StartPageLayout::MaxPageCharacters / 100 + 10), false},
    };
}

class StartPageWeighing : public ::testing::TestWithParam<PageCase>
{ };

TEST_P(StartPageWeighing, ShowsWhatFitsAndRefusesTheRest)
{
    const PageCase &page = GetParam();
    const std::atomic<bool> abandon {false};
    const StartPageLayout::Prepared prepared = StartPageLayout::prepare(
        page.html, QApplication::font().toString(), QApplication::instance()->thread(), abandon);
    EXPECT_EQ(prepared.document != nullptr, page.shown) << prepared.refusal.toStdString();
    EXPECT_EQ(prepared.refusal.isEmpty(), page.shown);
    if (prepared.document) {
        EXPECT_EQ(prepared.document->thread(), QApplication::instance()->thread());
        EXPECT_EQ(prepared.document->parent(), nullptr);
        const QString text = prepared.document->toPlainText();
        if (page.html.contains("shown")) {
            EXPECT_EQ(text.trimmed(), QStringLiteral("shown"));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, StartPageWeighing, ::testing::ValuesIn(pageCases()),
    [](const auto &info) { return std::string(info.param.name); });

// A page abandoned while it is weighed (the pane is closing) is not handed over.
TEST(StartPageWeighingAbandoned, HandsNothingOver)
{
    const std::atomic<bool> abandon {true};
    const StartPageLayout::Prepared prepared = StartPageLayout::prepare(
        nestedTables(3), QApplication::font().toString(), QApplication::instance()->thread(), abandon);
    EXPECT_EQ(prepared.document, nullptr);
}

} // namespace
