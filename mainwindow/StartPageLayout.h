#pragma once

#include <QByteArray>
#include <QString>
#include <QTextDocument>

#include <atomic>
#include <chrono>
#include <memory>

class QThread;

// The start page comes from a web service, so its cost of layout is the service's choice:
// nested tables cost about twice as much per level, and a page of two kilobytes can keep
// a layout busy for minutes. The page is therefore made into a document on the request's
// own thread and weighed there; the GUI thread receives only a page whose every piece of
// layout (each top-level table, each long paragraph: what the text view lays out in one
// go) fits a budget well under a tenth of a second at the narrowest and widest widths the
// pane can take, so neither showing it nor resizing the window afterwards holds the
// window up. A page that does not fit is refused whole rather than shown in part: a cut
// page could lose the links it was sent for.
//
// The weighing has three gates, cheapest first:
// 1. A look at the tags before parsing: tables nested deeper than MaxTableDepth, or any
//    elements nested deeper than MaxElementDepth, are refused (parsing alone grows with
//    the square of the nesting).
// 2. The parsed page may hold at most MaxPageCharacters of text: the view lays running
//    text out lazily, but the steps it takes grow with the page (a megabyte of paragraphs
//    takes steps of about 100 ms, four megabytes at a narrow width hold it for minutes).
//    An estimate from the structure (every block weighted by its length and by three per
//    enclosing table) refuses a piece whose layout would keep even this thread busy for
//    long; it bounds the time the third gate may take.
// 3. Each piece is laid out on its own at the probe widths and timed by this thread's
//    processor time (a busy machine slows the wall clock, not that); a piece over
//    LayoutBudget refuses the page.
namespace StartPageLayout {

constexpr int MaxTableDepth = 8;
constexpr int MaxElementDepth = 256;
// About 500 KB of paragraphs with links; the view's steps then stay near 50 ms.
constexpr int MaxPageCharacters = 300000;
// The GUI may lay a piece out twice in one resize (the scroll bar comes or goes), and
// paints it after: three times this stays under 100 ms.
constexpr std::chrono::milliseconds LayoutBudget {30};

// The start page's document: it never loads a resource (an image, a style sheet) from a
// file, an inline data address or anywhere else. A page from the network has no business
// reading local files, and decoding an image is work of the page's choosing; the view
// draws its usual placeholder instead, as for any image it cannot fetch.
class Document : public QTextDocument
{
    Q_OBJECT

public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};

struct Prepared
{
    // Set when the page may be shown: a document with no parent whose thread is the one
    // given to prepare.
    std::unique_ptr<Document> document;
    // Why the page is not shown, when it is not.
    QString refusal;
};

// Parses and weighs the page on the calling thread (not the GUI thread): `font` is the
// pane's font as QFont::toString gives it. Stops early, refused, once `abandon` is set.
Prepared prepare(const QByteArray &html, const QString &font, QThread *target, const std::atomic<bool> &abandon);

} // namespace StartPageLayout
