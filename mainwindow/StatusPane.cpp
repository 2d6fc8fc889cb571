#include "StatusPane.h"

#include "ErrorStream.h"
#include "Guarded.h"
#include "PageFetcher.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextCursor>
#include <QThread>

using namespace std::chrono_literals;

static_assert(PageFetcher::MaxBodyBytes <= StartPageLayout::MaxPageBytes, "the painter takes every page fetched");

namespace {

// How long the pane's width must hold still before the page is painted again at it: a
// window dragged wider would otherwise start a painter at every step.
constexpr auto ResizeSettle = 150ms;
// The painting thread looks at the pane's flags at least this often while it waits.
constexpr auto WaitStep = 100ms;

} // namespace

// What the painting thread keeps of the page: taken on the GUI thread, read only there.
struct StatusPane::Page
{
    QString address;
    StartPageLayout::Request request; // without its geometry
    PagePainter::Program painter;
};

StatusPane::StatusPane(QWidget *parent)
    : QTextBrowser(parent)
{
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFont(QFont(QStringLiteral("Arial"), 11, QFont::Normal));
    // The status texts' document stays the pane's own while the start page's picture is
    // in view.
    m_textDocument = document();
    m_textDocument->setParent(this);
    connect(this, &StatusPane::statusTextPending, this,
        Guarded::slot("StatusPane", [this] { showPendingStatusText(); }), Qt::QueuedConnection);
}

StatusPane::~StatusPane()
{
    // The request sees the flag within about a second, also while its service is
    // silent, and a running painter is killed within a few hundredths of a second; what
    // they would still hand over is dropped with this pane.
    m_abandonStartPage.store(true);
    m_wantedChanged.notify_all();
    if (m_startPageThread)
        m_startPageThread->wait();
}

StatusPane::Geometry StatusPane::pictureGeometry() const
{
    // The width inside the frame does not change when a scroll bar comes or goes, so a
    // picture never asks for another one by its own height.
    const QRect inside = contentsRect();
    Geometry geometry;
    geometry.width = std::clamp(inside.width(), 1, StartPageLayout::MaxPictureWidth);
    geometry.widthWithBar = std::max(1, geometry.width - verticalScrollBar()->sizeHint().width());
    geometry.viewHeight = std::max(1, inside.height());
    return geometry;
}

void StatusPane::noteGeometry()
{
    const Geometry now = pictureGeometry();
    {
        std::lock_guard lock(m_wantedMutex);
        if (now == m_wanted)
            return;
        m_wanted = now;
        m_wantedSerial.fetch_add(1);
    }
    m_wantedChanged.notify_all();
}

bool StatusPane::pageEnded() const
{
    return m_abandonStartPage.load() || m_statusWritten.load() || m_pageRefused.load();
}

void StatusPane::showStartPage(const QUrl &address)
{
    if (m_startPageThread)
        return; // one start page per pane

    // The start page is a plain request to the maker's site, with the check's bounds: a
    // site that sends without end or never answers cannot fill the memory or hold on.
    // The user's proxy list is for the checks only.
    WebTransfer::Request request;
    request.url = address.toEncoded();
    request.timeout = PageFetcher::timeout();
    request.maxBodyBytes = PageFetcher::MaxBodyBytes;
    request.maxHeaderBytes = PageFetcher::MaxHeaderBytes;
    request.abort = &m_abandonStartPage;

    auto page = std::make_shared<Page>();
    page->address = address.toString();
    // In pixels: the painter's screen need not have this one's resolution.
    QFont font = this->font();
    font.setPixelSize(QFontInfo(font).pixelSize());
    page->request.font = font.toString();
    page->request.base = palette().color(QPalette::Base).rgba();
    page->request.text = palette().color(QPalette::Text).rgba();
    page->request.link = palette().color(QPalette::Link).rgba();
    page->painter = PagePainter::locate(QCoreApplication::applicationDirPath());
    {
        std::lock_guard lock(m_wantedMutex);
        m_wanted = pictureGeometry();
        m_wantedSerial.fetch_add(1);
    }
    try {
        m_startPageThread.reset(QThread::create([this, request, page] {
            Guarded::run("StatusPane", [&] {
                const WebTransfer::Result answer = WebTransfer::get(request);
                if (answer.outcome == WebTransfer::Outcome::Answered) {
                    page->request.html = answer.body;
                    paintPages(*page);
                    return;
                }
                PagePainter::Outcome failed;
                failed.refusal = answer.outcome == WebTransfer::Outcome::BodyTooLarge
                    ? QStringLiteral("the page passed ") + QString::number(PageFetcher::MaxBodyBytes)
                        + QStringLiteral(" bytes; it is not shown")
                    : answer.error;
                handOver(page->address, true, std::move(failed));
            });
        }));
        m_startPageThread->start();
    } catch (...) {
        Guarded::reportCurrentException("StatusPane");
        m_startPageFinished.store(true);
        emit startPageDone(false);
    }
}

// On the start page's thread: paints the page at the newest size the pane asks for, then
// again whenever the size changes, until the page is replaced, refused or abandoned.
void StatusPane::paintPages(const Page &page)
{
    bool first = true;
    quint64 painted = 0;
    for (;;) {
        StartPageLayout::Request request = page.request;
        quint64 serial = 0;
        {
            std::unique_lock lock(m_wantedMutex);
            while (!pageEnded() && m_wantedSerial.load() == painted)
                m_wantedChanged.wait_for(lock, WaitStep);
            // A later size waits until the pane holds still; the first is painted at once.
            while (!first && !pageEnded() && m_wantedSerial.load() != serial) {
                serial = m_wantedSerial.load();
                m_wantedChanged.wait_for(lock, ResizeSettle);
            }
            serial = m_wantedSerial.load();
            request.width = m_wanted.width;
            request.widthWithBar = m_wanted.widthWithBar;
            request.viewHeight = m_wanted.viewHeight;
        }
        if (m_abandonStartPage.load() || (!first && pageEnded()))
            return;
        // A newer size ends the painter at once: its picture would be of no use.
        PagePainter::Outcome outcome;
        outcome.kind = PagePainter::Outcome::Kind::Stopped;
        if (!m_statusWritten.load())
            outcome = PagePainter::run(
                page.painter, request, [this, serial] { return pageEnded() || m_wantedSerial.load() != serial; });
        if (outcome.kind == PagePainter::Outcome::Kind::Stopped && !pageEnded())
            continue;
        if (m_abandonStartPage.load())
            return;
        const bool refused = outcome.kind == PagePainter::Outcome::Kind::Refused;
        const bool stopped = outcome.kind == PagePainter::Outcome::Kind::Stopped;
        // A page replaced meanwhile still ends its request, so the pane learns of it.
        if (!stopped || first)
            handOver(page.address, first, std::move(outcome));
        if (refused || stopped)
            return;
        painted = serial;
        first = false;
    }
}

void StatusPane::handOver(const QString &address, bool first, PagePainter::Outcome outcome)
{
    // Handed to the GUI thread with this pane as context: it never reaches a pane that is
    // gone, and this thread never touches a widget.
    auto arriving = std::make_shared<PagePainter::Outcome>(std::move(outcome));
    QMetaObject::invokeMethod(
        this, [this, address, first, arriving] { pageArrived(address, first, *arriving); }, Qt::QueuedConnection);
}

void StatusPane::pageArrived(const QString &address, bool first, PagePainter::Outcome &outcome)
{
    bool shown = false;
    // A picture that cannot be shown (memory, say) leaves the pane as it is.
    Guarded::run("StatusPane", [&] {
        m_lastUse = {outcome.processorTime, outcome.peakMemoryBytes};
        if (outcome.kind == PagePainter::Outcome::Kind::Refused) {
            m_pageRefused.store(true);
            ErrorStream::print(QStringLiteral("StatusPane"),
                QStringLiteral("start page ") + address + QStringLiteral(": ") + outcome.refusal);
            leavePicture();
        } else if (outcome.kind == PagePainter::Outcome::Kind::Painted && !m_statusWritten.load()) {
            showPicture(std::move(outcome.picture));
            shown = true;
        }
    });
    if (!first) {
        emit startPageRepainted(shown);
        return;
    }
    m_startPageFinished.store(true);
    emit startPageDone(shown);
}

void StatusPane::showPicture(StartPageLayout::Picture picture)
{
    if (!m_pictureDocument) {
        m_pictureDocument = new StartPageLayout::Document(this);
        m_pictureDocument->setDocumentMargin(0);
        QFont tiny = font();
        tiny.setPixelSize(1);
        m_pictureDocument->setDefaultFont(tiny);
    }
    // One image as large as the picture: the view's scroll bars and scrolling come from
    // its layout, which costs the same for any picture. It is never drawn (paintEvent).
    m_pictureDocument->clear();
    QTextImageFormat image;
    image.setName(QStringLiteral("corvane-start-page"));
    image.setWidth(picture.image.width());
    image.setHeight(picture.image.height());
    image.setVerticalAlignment(QTextCharFormat::AlignTop);
    QTextCursor(m_pictureDocument).insertImage(image);
    m_picture = std::move(picture);
    m_pressedLink = -1;
    if (document() != m_pictureDocument) {
        setTextInteractionFlags(Qt::NoTextInteraction);
        setDocument(m_pictureDocument);
    }
    viewport()->update();
}

void StatusPane::leavePicture()
{
    if (document() == m_pictureDocument) {
        setDocument(m_textDocument);
        setTextInteractionFlags(Qt::TextBrowserInteraction);
    }
    m_picture = {};
    m_pressedLink = -1;
}

void StatusPane::paintEvent(QPaintEvent *event)
{
    if (!showingPicture()) {
        QTextBrowser::paintEvent(event);
        return;
    }
    // Only the part in view is drawn: the cost follows the pane's size, not the page's.
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    painter.fillRect(exposed, palette().color(QPalette::Base));
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRect source = exposed.translated(offset).intersected(m_picture.image.rect());
    if (!source.isEmpty())
        painter.drawImage(source.topLeft() - offset, m_picture.image, source);
}

void StatusPane::resizeEvent(QResizeEvent *event)
{
    QTextBrowser::resizeEvent(event);
    noteGeometry();
}

int StatusPane::linkAt(QPoint viewportPoint) const
{
    const QPoint point = viewportPoint + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    for (qsizetype i = 0; i < m_picture.links.size(); ++i) {
        if (m_picture.links.at(i).rect.contains(point))
            return int(i);
    }
    return -1;
}

// While the picture is in view, a click on a link's area (pressed and released on the
// same link) hands the link to the main window; nothing else reacts to the mouse, as
// on the page itself: no selection, no cursor, no highlight.
void StatusPane::mousePressEvent(QMouseEvent *event)
{
    if (!showingPicture()) {
        QTextBrowser::mousePressEvent(event);
        return;
    }
    m_pressedLink = event->button() == Qt::LeftButton ? linkAt(event->position().toPoint()) : -1;
    event->accept();
}

void StatusPane::mouseReleaseEvent(QMouseEvent *event)
{
    if (!showingPicture()) {
        QTextBrowser::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    const int pressed = m_pressedLink;
    m_pressedLink = -1;
    if (event->button() != Qt::LeftButton || pressed < 0 || linkAt(event->position().toPoint()) != pressed)
        return;
    emit anchorClicked(QUrl(m_picture.links.at(pressed).href));
}

void StatusPane::mouseMoveEvent(QMouseEvent *event)
{
    if (!showingPicture())
        QTextBrowser::mouseMoveEvent(event);
    else
        event->accept();
}

void StatusPane::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!showingPicture())
        QTextBrowser::mouseDoubleClickEvent(event);
    else
        event->accept();
}

void StatusPane::setStatusText(const QString &text)
{
    m_statusWritten.store(true);
    m_wantedChanged.notify_all();
    if (QThread::currentThread() == thread()) {
        {
            std::lock_guard lock(m_pendingMutex);
            m_pendingText.reset(); // written earlier than this one
        }
        leavePicture();
        setHtml(text);
        return;
    }
    bool signalled = false;
    {
        std::lock_guard lock(m_pendingMutex);
        signalled = m_pendingText.has_value();
        m_pendingText = text;
    }
    if (!signalled)
        emit statusTextPending();
}

void StatusPane::showPendingStatusText()
{
    std::optional<QString> text;
    {
        std::lock_guard lock(m_pendingMutex);
        text.swap(m_pendingText);
    }
    if (text) {
        leavePicture();
        setHtml(*text);
    }
}
