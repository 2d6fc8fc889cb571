#include "StartPageLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QThread>

#include <algorithm>
#include <array>
#include <ctime>
#include <string_view>
#include <vector>

namespace StartPageLayout {

namespace {

// The widths the pane can take lie between these: the narrowest costs the most (tables
// shrink their columns in more passes); the widest is past any screen's width.
constexpr std::array<qreal, 3> ProbeWidths {16, 896, 8192};

// Gate 2's bounds, in characters of running text (about 8,000 of them take a
// millisecond): a piece above MaxPieceWeight would keep the weighing busy for about a
// second, a page above MaxPageWeight for about ten.
constexpr double MaxPieceWeight = 4e6;
constexpr double MaxPageWeight = 64e6;
// A paragraph at least this long is weighed alone: shorter ones take under two
// milliseconds each at any width.
constexpr int LongBlockCharacters = 10000;
// A block's fixed cost of layout, as characters.
constexpr double BlockWeight = 32;
// The cost of what a table holds grows about this much per level of nesting.
constexpr double PerTableLevel = 3;

// Elements that never add a level of nesting: those that cannot hold anything, and those
// whose end the parser supplies itself when the next one starts.
constexpr std::array<std::string_view, 29> Flat {"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
    "meta", "param", "source", "track", "wbr", "p", "li", "dt", "dd", "tr", "td", "th", "thead", "tbody", "tfoot",
    "option", "colgroup", "caption", "html", "head"};

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Gate 1, on the raw text: an upper estimate of how deeply the parser will nest tables
// and elements, from start and end tags alone (comments, declarations and the insides of
// scripts and style sheets skipped).
bool nestingWithinLimits(const QByteArray &html)
{
    const QByteArray text = html.toLower();
    const qsizetype size = text.size();
    int tables = 0;
    int elements = 0;
    qsizetype at = 0;
    while ((at = text.indexOf('<', at)) >= 0) {
        ++at;
        if (at >= size)
            break;
        if (text.at(at) == '!' || text.at(at) == '?') {
            const bool comment = text.mid(at, 3) == "!--";
            const qsizetype end = comment ? text.indexOf("-->", at + 3) : text.indexOf('>', at);
            if (end < 0)
                break;
            at = end;
            continue;
        }
        const bool closing = text.at(at) == '/';
        if (closing)
            ++at;
        const qsizetype nameStart = at;
        while (at < size && isNameCharacter(text.at(at)))
            ++at;
        const std::string_view name(text.constData() + nameStart, std::size_t(at - nameStart));
        if (name.empty())
            continue;
        const qsizetype end = text.indexOf('>', at);
        if (end < 0)
            break;
        const bool selfClosing = text.at(end - 1) == '/';
        at = end + 1;
        if (!closing && (name == "script" || name == "style")) {
            const QByteArray endTag = "</" + QByteArray(name.data(), qsizetype(name.size()));
            at = text.indexOf(endTag, at);
            if (at < 0)
                break;
            at += endTag.size();
            continue;
        }
        if (name == "table")
            tables = closing ? std::max(0, tables - 1) : tables + 1;
        else if (std::find(Flat.begin(), Flat.end(), name) == Flat.end() && !selfClosing)
            elements = closing ? std::max(0, elements - 1) : elements + 1;
        if (tables > MaxTableDepth || tables + elements > MaxElementDepth)
            return false;
    }
    return true;
}

// Gate 2: what a frame's layout costs, in characters of running text.
double weightOf(QTextFrame *frame, int tables)
{
    double weight = 0;
    double factor = 1;
    for (int level = 0; level < tables; ++level)
        factor *= PerTableLevel;
    for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame())
            weight += weightOf(child, tables + (qobject_cast<QTextTable *>(child) ? 1 : 0));
        else
            weight += (it.currentBlock().length() + BlockWeight) * factor;
    }
    return weight;
}

// One piece of the page that the text view lays out in one go: a top-level table (or
// other frame), or a long top-level paragraph. Runs of shorter paragraphs are no piece:
// the view lays them out lazily, in steps, and each of them alone is quick.
struct Piece
{
    int from = 0;
    int to = 0;
    double weight = 0;
};

struct Pieces
{
    std::vector<Piece> pieces;
    double pageWeight = 0;
};

Pieces piecesOf(QTextDocument &page)
{
    Pieces found;
    QTextFrame *root = page.rootFrame();
    for (QTextFrame::iterator it = root->begin(); !it.atEnd(); ++it) {
        if (QTextFrame *child = it.currentFrame()) {
            const Piece piece {child->firstPosition() - 1, child->lastPosition() + 1,
                weightOf(child, qobject_cast<QTextTable *>(child) ? 1 : 0)};
            found.pieces.push_back(piece);
            found.pageWeight += piece.weight;
            continue;
        }
        const QTextBlock block = it.currentBlock();
        const double weight = block.length() + BlockWeight;
        found.pageWeight += weight;
        if (block.length() > LongBlockCharacters)
            found.pieces.push_back({block.position(), block.position() + block.length() - 1, weight});
    }
    return found;
}

std::chrono::nanoseconds threadTime()
{
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
#else
    return std::chrono::steady_clock::now().time_since_epoch();
#endif
}

// The first layout on a thread loads the fonts for that thread; that is no cost of the
// page's, and the GUI thread has them already.
void warmUp(const QFont &font)
{
    Document sample;
    sample.setDefaultFont(font);
    sample.setHtml(QStringLiteral("<p>Warm <b>up</b> <i>the</i> fonts</p><table><tr><td>x</td></tr></table>"));
    sample.setTextWidth(ProbeWidths.back());
    sample.documentLayout()->documentSize();
}

// Gate 3: lays the piece out alone at every probe width, each within the budget.
bool pieceFitsBudget(QTextDocument &page, const Piece &piece, const QFont &font, const std::atomic<bool> &abandon)
{
    QTextCursor source(&page);
    source.setPosition(piece.from);
    source.setPosition(piece.to, QTextCursor::KeepAnchor);
    Document alone;
    alone.setDefaultFont(font);
    QTextCursor(&alone).insertFragment(QTextDocumentFragment(source));
    for (const qreal width : ProbeWidths) {
        if (abandon.load())
            return false;
        const std::chrono::nanoseconds start = threadTime();
        alone.setTextWidth(width);
        alone.documentLayout()->documentSize();
        if (threadTime() - start > LayoutBudget)
            return false;
    }
    return true;
}

QString costRefusal()
{
    return QStringLiteral("the page would take too long to lay out; it is not shown");
}

} // namespace

QVariant Document::loadResource(int, const QUrl &)
{
    return {};
}

Prepared prepare(const QByteArray &html, const QString &font, QThread *target, const std::atomic<bool> &abandon)
{
    Prepared prepared;
    prepared.refusal = costRefusal();
    if (!nestingWithinLimits(html))
        return prepared;

    QFont pageFont;
    pageFont.fromString(font);
    auto page = std::make_unique<Document>();
    page->setDefaultFont(pageFont);
    page->setHtml(QString::fromUtf8(html));
    // The page itself is never laid out here: the pieces are copied out, so the document
    // handed over holds nothing made for this thread's fonts.
    if (page->characterCount() > MaxPageCharacters)
        return prepared;
    const Pieces found = piecesOf(*page);
    if (found.pageWeight > MaxPageWeight)
        return prepared;
    for (const Piece &piece : found.pieces) {
        if (piece.weight > MaxPieceWeight)
            return prepared;
    }
    warmUp(pageFont);
    for (const Piece &piece : found.pieces) {
        if (!pieceFitsBudget(*page, piece, pageFont, abandon))
            return prepared;
    }
    page->moveToThread(target);
    prepared.document = std::move(page);
    prepared.refusal.clear();
    return prepared;
}

} // namespace StartPageLayout
