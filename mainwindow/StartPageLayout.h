#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QTextDocument>

#include <optional>

// The start page comes from a web service, so the cost of its layout is the service's
// choice: a page of a few kilobytes can keep a text layout busy for minutes, and nothing
// can interrupt a layout once it runs. The page is therefore never laid out in the
// program itself. The program's own helper, corvane-page-painter, lays it out at the
// pane's width and paints it into a picture; the pane shows that picture and maps clicks
// to the areas of the page's links. The helper is a process that the program limits and
// ends when it takes too long or too much (PagePainter), so whatever the page holds, the
// window only ever draws a part of a picture of bounded size.
//
// This file holds what both sides share: the document that loads nothing, the bounds of
// a picture, the painting itself (run in the helper) and the form in which the request
// and the picture travel between the two (a length-prefixed binary form in the byte
// order of the machine, which both sides share). The program checks everything that
// comes back: the helper runs the page's work, and what it sends is not trusted.
namespace StartPageLayout {

// The largest page the helper takes: the body bound of the start page's request.
constexpr int MaxPageBytes = 4 * 1024 * 1024;
constexpr int MaxFontBytes = 1024;
// A picture is at most this wide; a page laid out wider is cut at the right.
constexpr int MaxPictureWidth = 8000;
// A picture holds at most this many pixels (128 MB at four bytes each): a taller page is
// shown from its top down to the height where the bound is reached, and cut there.
constexpr qint64 MaxPicturePixels = qint64(32) * 1024 * 1024;
// At most this many link areas (one per line a link runs over); later ones are dropped.
constexpr int MaxLinkAreas = 10000;
// The addresses of the links together: at most the page's own size.
constexpr int MaxLinkBytes = MaxPageBytes;

// What the work on one page (parsing, layout, painting) may take in all: processor time
// and memory. A sanitizer's build does the same work several times slower and keeps
// shadow memory beside what it touches; its bounds grow with that, so the same pages
// pass and fail there as in the program.
#if defined(CORVANE_THREAD_SANITIZED)
constexpr int BuildCost = 8;
#elif defined(CORVANE_SANITIZED)
constexpr int BuildCost = 3;
#else
constexpr int BuildCost = 1;
#endif
constexpr int MaxProcessorSeconds = 5 * BuildCost;
constexpr qint64 MaxMemoryBytes = qint64(512) * 1024 * 1024 * (BuildCost == 1 ? 1 : 4);
// Past this, the page is refused also when its work was not the cause (a machine too
// busy to run it).
constexpr int MaxWallSeconds = 20 * BuildCost;

// The start page's document: it never loads a resource (an image, a style sheet) from a
// file, an inline data address or anywhere else. A page from the network has no business
// reading local files, and decoding an image is work of the page's choosing; the layout
// draws its usual placeholder instead, as for any image it cannot fetch.
class Document : public QTextDocument
{
    Q_OBJECT

public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};

// What the pane asks for: its page laid out at its width, in its font and colours.
struct Request
{
    // The width inside the pane's frame; widthWithBar is what is left beside a vertical
    // scroll bar, used when the page is taller than viewHeight, as the pane's own text
    // view would do.
    int width = 1;
    int widthWithBar = 1;
    int viewHeight = 1;
    QRgb base = 0xffffffff;
    QRgb text = 0xff000000;
    QRgb link = 0xff0000ff;
    QString font; // QFont::toString
    QByteArray html;
};

struct LinkArea
{
    QRect rect; // in picture coordinates, inside the picture
    QString href; // as the page wrote it
};

struct Picture
{
    QImage image; // Format_RGB32
    QList<LinkArea> links;
};

QByteArray encodeRequest(const Request &request);
// Nothing when the bytes are no well-formed request within the bounds.
std::optional<Request> decodeRequest(const QByteArray &bytes);

// Lays the page out and paints it (in the helper, which has a QGuiApplication).
Picture paint(const Request &request);

// The picture travels as a header, the picture's rows of pixels, then the links.
constexpr int HeaderBytes = 12;
QByteArray encodeHeader(QSize size);
// Nothing unless the header is well formed and the size within the bounds.
std::optional<QSize> decodeHeader(const QByteArray &bytes);
QByteArray encodeLinks(const QList<LinkArea> &links);
// The most bytes that encodeLinks can give within the bounds.
constexpr qint64 MaxLinksBytes = 8 + qint64(MaxLinkAreas) * 20 + qint64(MaxLinkAreas) * 4 + MaxLinkBytes;
// Nothing unless every count, length and area is within the bounds and the picture.
std::optional<QList<LinkArea>> decodeLinks(const QByteArray &bytes, QSize picture);

} // namespace StartPageLayout
