/*
 * Turns a page request into bytes and back, lays the page out and paints it into a bounded picture
 * with the areas of its links, and turns the picture's header and links into bytes and back. A
 * request is encoded by encodeRequest and read back by decodeRequest, then paint gives a Picture
 * whose size goes through encodeHeader and whose links go through encodeLinks. decodeHeader's size
 * must be known before decodeLinks, which checks every area against it. Each decoder reads through
 * one Reader, whose first failed read fails every later one, so a decoder checks atEnd once at the
 * close instead of after each read.
 */
#include "StartPageLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace StartPageLayout {

namespace {

constexpr quint32 RequestMagic = 0x43565051; // "CVPQ"
constexpr quint32 PictureMagic = 0x43565041; // "CVPA"

// Reads fixed-size values and length-prefixed bytes from untrusted input: every read
// checks what is left, and a failed one stays failed.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes)
        : m_bytes(bytes)
    { }

    // A failed read gives a zero-initialised T, so a decoder may read on without checking until
    // its end.
    template<typename T>
    T value()
    {
        T out {};
        if (!take(sizeof(T)))
            return out;
        // take has already moved m_at past the value, so the value starts sizeof(T) bytes back.
        std::memcpy(&out, m_bytes.constData() + m_at - qsizetype(sizeof(T)), sizeof(T));
        return out;
    }
    QByteArray bytes(quint32 length, qint64 bound)
    {
        // The bound is checked before take, so a huge length claimed by the input copies nothing
        // and gives an empty array.
        if (qint64(length) > bound || !take(length))
            return {};
        return m_bytes.mid(m_at - qsizetype(length), qsizetype(length));
    }
    bool ok() const { return m_ok; }
    // True only if no read failed and every byte was read, so trailing bytes make a decoder
    // refuse.
    bool atEnd() const { return m_ok && m_at == m_bytes.size(); }
    void fail() { m_ok = false; }

private:
    bool take(std::size_t count)
    {
        // Compared in qint64, so a count near the top of size_t is still compared by its value;
        // once m_ok is false, every later take fails.
        if (!m_ok || qint64(count) > qint64(m_bytes.size() - m_at)) {
            m_ok = false;
            return false;
        }
        m_at += qsizetype(count);
        return true;
    }

    // A reference: the bytes must outlive the Reader, which each decoder keeps local to its call.
    const QByteArray &m_bytes;
    qsizetype m_at = 0;
    bool m_ok = true;
};

template<typename T>
void put(QByteArray &out, T value)
{
    // The value's own bytes in the machine's byte order, with no conversion.
    out.append(reinterpret_cast<const char *>(&value), sizeof(T));
}

void putBytes(QByteArray &out, const QByteArray &bytes)
{
    put<quint32>(out, quint32(bytes.size()));
    out.append(bytes);
}

// The areas of one block's links, one per line each link runs over, in picture
// coordinates and cut to the picture; stops at the bound.
void collectLinks(QTextDocument &page, const QTextBlock &block, QRect picture, QList<LinkArea> &links)
{
    QTextLayout *layout = block.layout();
    // Set on the first link of the block only, so a block without links costs no bounding-rect
    // query.
    std::optional<QPointF> origin;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd() && links.size() < MaxLinkAreas; ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        if (!format.isAnchor() || format.anchorHref().isEmpty())
            continue;
        if (!origin)
            origin = page.documentLayout()->blockBoundingRect(block).topLeft();
        const int from = fragment.position() - block.position();
        const int to = from + fragment.length();
        // Walks the lines from the one holding the link's first character. For a link over block
        // positions 10 to 25 and lines at 0–12, 12–30 and 30 onwards, this gives areas for 10–12
        // and 12–25 and stops at the line starting at 30.
        for (int index = layout->lineForTextPosition(from).lineNumber();
             index >= 0 && index < layout->lineCount() && links.size() < MaxLinkAreas; ++index) {
            const QTextLine line = layout->lineAt(index);
            if (line.textStart() >= to)
                break;
            const int start = std::max(from, line.textStart());
            const int end = std::min(to, line.textStart() + line.textLength());
            if (start >= end)
                continue;
            const qreal x1 = line.cursorToX(start);
            const qreal x2 = line.cursorToX(end);
            // In right-to-left text x2 can lie left of x1, hence min and abs.
            const QRectF area(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height());
            // Moved into page coordinates and rounded outward to whole pixels; a part past the
            // picture's cut is dropped, and an area wholly past it is not kept.
            const QRect shown = area.translated(*origin).toAlignedRect().intersected(picture);
            if (!shown.isEmpty())
                links.append({shown, format.anchorHref()});
        }
    }
}

} // namespace

QVariant Document::loadResource(int, const QUrl &)
{
    // A null variant for every resource, whatever its type or name.
    return {};
}

QByteArray encodeRequest(const Request &request)
{
    QByteArray out;
    out.reserve(request.html.size() + request.font.size() * 2 + 64);
    put<quint32>(out, RequestMagic);
    put<qint32>(out, request.width);
    put<qint32>(out, request.widthWithBar);
    put<qint32>(out, request.viewHeight);
    put<quint32>(out, request.base);
    put<quint32>(out, request.text);
    put<quint32>(out, request.link);
    putBytes(out, request.font.toUtf8());
    putBytes(out, request.html);
    return out;
}

std::optional<Request> decodeRequest(const QByteArray &bytes)
{
    Reader in(bytes);
    Request request;
    if (in.value<quint32>() != RequestMagic)
        return std::nullopt;
    request.width = in.value<qint32>();
    request.widthWithBar = in.value<qint32>();
    request.viewHeight = in.value<qint32>();
    request.base = in.value<quint32>();
    request.text = in.value<quint32>();
    request.link = in.value<quint32>();
    request.font = QString::fromUtf8(in.bytes(in.value<quint32>(), MaxFontBytes));
    request.html = in.bytes(in.value<quint32>(), MaxPageBytes);
    // Any failed read, an oversized length or a byte left over refuses the whole request.
    if (!in.atEnd())
        return std::nullopt;
    return request;
}

Picture paint(const Request &request)
{
    QFont font;
    font.fromString(request.font);
    Document page;
    page.setDefaultFont(font);
    page.setHtml(QString::fromUtf8(request.html));
    QAbstractTextDocumentLayout *layout = page.documentLayout();
    page.setTextWidth(std::clamp(request.width, 1, MaxPictureWidth));
    QSizeF size = layout->documentSize();
    // Laid out again narrower only when the page is taller than the view and the scroll bar's
    // width is usable: at width 800, widthWithBar 783 and viewHeight 600, a page 2000 high is laid
    // out at 783.
    if (size.height() > request.viewHeight && request.widthWithBar >= 1 && request.widthWithBar < request.width) {
        page.setTextWidth(request.widthWithBar);
        size = layout->documentSize();
    }
    const int width = int(std::clamp(std::ceil(size.width()), 1.0, double(MaxPictureWidth)));
    // The height bound follows from the width: at width 8000 it is 33554432 / 8000, cut to 4194
    // rows.
    const int height = int(std::clamp(std::ceil(size.height()), 1.0, double(MaxPicturePixels / width)));

    Picture picture;
    picture.image = QImage(width, height, QImage::Format_RGB32);
    // An image that could not be made is returned null, with no links.
    if (picture.image.isNull())
        return picture;
    // Format_RGB32 has no transparency, so the whole image starts in the base colour.
    picture.image.fill(request.base);
    {
        QPainter painter(&picture.image);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, QColor::fromRgb(request.text));
        context.palette.setColor(QPalette::Link, QColor::fromRgb(request.link));
        context.clip = QRectF(0, 0, width, height);
        painter.setClipRect(context.clip);
        layout->draw(&painter, context);
    }
    for (QTextBlock block = page.begin(); block.isValid() && picture.links.size() < MaxLinkAreas; block = block.next())
        collectLinks(page, block, picture.image.rect(), picture.links);
    return picture;
}

QByteArray encodeHeader(QSize size)
{
    QByteArray out;
    put<quint32>(out, PictureMagic);
    put<qint32>(out, size.width());
    put<qint32>(out, size.height());
    return out;
}

std::optional<QSize> decodeHeader(const QByteArray &bytes)
{
    Reader in(bytes);
    if (in.value<quint32>() != PictureMagic)
        return std::nullopt;
    const qint32 width = in.value<qint32>();
    const qint32 height = in.value<qint32>();
    // The pixel count is taken in qint64, so two large sides cannot overflow; these are the bounds
    // paint keeps.
    if (!in.atEnd() || width < 1 || width > MaxPictureWidth || height < 1 || qint64(width) * height > MaxPicturePixels)
        return std::nullopt;
    return QSize(width, height);
}

QByteArray encodeLinks(const QList<LinkArea> &links)
{
    // Each address once, the areas pointing at it.
    QHash<QString, quint32> indexOf;
    QList<QByteArray> addresses;
    QByteArray areas;
    qint64 addressBytes = 0;
    quint32 areaCount = 0;
    for (const LinkArea &link : links) {
        if (areaCount == MaxLinkAreas)
            break;
        auto found = indexOf.constFind(link.href);
        if (found == indexOf.constEnd()) {
            QByteArray address = link.href.toUtf8();
            // An address that would pass MaxLinkBytes is skipped with its area, but a later
            // shorter one may still fit.
            if (addressBytes + address.size() > MaxLinkBytes)
                continue;
            addressBytes += address.size();
            found = indexOf.insert(link.href, quint32(addresses.size()));
            addresses.append(std::move(address));
        }
        put<qint32>(areas, link.rect.x());
        put<qint32>(areas, link.rect.y());
        put<qint32>(areas, link.rect.width());
        put<qint32>(areas, link.rect.height());
        // Each area holds an index into the address list, written first.
        put<quint32>(areas, *found);
        ++areaCount;
    }
    QByteArray out;
    put<quint32>(out, quint32(addresses.size()));
    for (const QByteArray &address : addresses)
        putBytes(out, address);
    put<quint32>(out, areaCount);
    // Address count, the length-prefixed addresses, area count, then 20 bytes per area.
    return out + areas;
}

std::optional<QList<LinkArea>> decodeLinks(const QByteArray &bytes, QSize picture)
{
    // The size is checked before any parsing.
    if (bytes.size() > MaxLinksBytes)
        return std::nullopt;
    Reader in(bytes);
    const quint32 addressCount = in.value<quint32>();
    if (addressCount > quint32(MaxLinkAreas))
        return std::nullopt;
    QList<QString> addresses;
    qint64 addressBytes = 0;
    for (quint32 i = 0; i < addressCount && in.ok(); ++i) {
        // The bound shrinks by what earlier addresses took, so all addresses together stay within
        // MaxLinkBytes.
        const QByteArray address = in.bytes(in.value<quint32>(), MaxLinkBytes - addressBytes);
        addressBytes += address.size();
        addresses.append(QString::fromUtf8(address));
    }
    const quint32 areaCount = in.value<quint32>();
    if (!in.ok() || areaCount > quint32(MaxLinkAreas))
        return std::nullopt;
    QList<LinkArea> links;
    links.reserve(areaCount);
    const QRect bounds(QPoint(0, 0), picture);
    for (quint32 i = 0; i < areaCount && in.ok(); ++i) {
        // Read into qint64 so that x + width and y + height cannot overflow.
        const qint64 x = in.value<qint32>();
        const qint64 y = in.value<qint32>();
        const qint64 width = in.value<qint32>();
        const qint64 height = in.value<qint32>();
        const quint32 index = in.value<quint32>();
        // The first bad area fails the reader, which ends the loop and makes atEnd false, so the
        // whole list is refused.
        if (x < 0 || y < 0 || width < 1 || height < 1 || x + width > bounds.width() || y + height > bounds.height()
            || index >= addressCount)
            in.fail();
        else
            links.append({QRect(int(x), int(y), int(width), int(height)), addresses.at(index)});
    }
    if (!in.atEnd())
        return std::nullopt;
    return links;
}

} // namespace StartPageLayout
