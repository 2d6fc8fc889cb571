#include "StatusPane.h"

#include "ErrorStream.h"
#include "Guarded.h"
#include "PageFetcher.h"
#include "StartPageLayout.h"

#include <QFont>
#include <QThread>

// The weighed page on its way to the GUI thread. A page that never reaches the pane (it
// went first) is deleted on the GUI thread, where it lives by then.
struct StatusPane::ArrivingPage
{
    std::unique_ptr<StartPageLayout::Document> document;
    QString refusal;

    ~ArrivingPage()
    {
        if (document)
            document.release()->deleteLater();
    }
};

StatusPane::StatusPane(QWidget *parent)
    : QTextBrowser(parent)
{
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFont(QFont(QStringLiteral("Arial"), 11, QFont::Normal));
    connect(this, &StatusPane::statusTextPending, this,
        Guarded::slot("StatusPane", [this] { showPendingStatusText(); }), Qt::QueuedConnection);
}

StatusPane::~StatusPane()
{
    // The request sees the flag within about a second, also while its service is
    // silent; what it would still hand over is dropped with this pane.
    m_abandonStartPage.store(true);
    if (m_startPageThread)
        m_startPageThread->wait();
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
    const QString shownAddress = address.toString();
    const QString font = this->font().toString();
    QThread *const guiThread = thread();
    try {
        // A thread of Qt's own: the weighing's text layouts start timers, which need it.
        m_startPageThread.reset(QThread::create([this, request, shownAddress, font, guiThread] {
            Guarded::run("StatusPane", [&] {
                const WebTransfer::Result answer = WebTransfer::get(request);
                auto page = std::make_shared<ArrivingPage>();
                // A page that cannot be weighed (memory, say) still ends the request: it
                // arrives refused, so the pane learns of it.
                if (answer.outcome == WebTransfer::Outcome::Answered) {
                    page->refusal = QStringLiteral("the page could not be made ready; it is not shown");
                    Guarded::run("StatusPane", [&] {
                        StartPageLayout::Prepared prepared
                            = StartPageLayout::prepare(answer.body, font, guiThread, m_abandonStartPage);
                        page->document = std::move(prepared.document);
                        page->refusal = prepared.refusal;
                    });
                }
                // Handed to the GUI thread with this pane as context: it never reaches a
                // pane that is gone, and this thread never touches a widget.
                QMetaObject::invokeMethod(
                    this, [this, shownAddress, answer, page] { startPageArrived(shownAddress, answer, *page); },
                    Qt::QueuedConnection);
            });
        }));
        m_startPageThread->start();
    } catch (...) {
        Guarded::reportCurrentException("StatusPane");
        m_startPageFinished.store(true);
        emit startPageDone(false);
    }
}

void StatusPane::startPageArrived(const QString &address, const WebTransfer::Result &answer, ArrivingPage &page)
{
    bool shown = false;
    // A page that cannot be shown (memory, say) leaves the pane as it is.
    Guarded::run("StatusPane", [&] {
        if (answer.outcome != WebTransfer::Outcome::Answered || !page.document) {
            const QString why = answer.outcome == WebTransfer::Outcome::BodyTooLarge
                ? QStringLiteral("the page passed ") + QString::number(PageFetcher::MaxBodyBytes)
                    + QStringLiteral(" bytes; it is not shown")
                : answer.outcome == WebTransfer::Outcome::Answered ? page.refusal
                                                                   : answer.error;
            ErrorStream::print(
                QStringLiteral("StatusPane"), QStringLiteral("start page ") + address + QStringLiteral(": ") + why);
        } else if (!m_statusWritten.load()) {
            // The pane owns the page from here; the view lays it out lazily, piece by piece.
            StartPageLayout::Document *document = page.document.release();
            document->setParent(this);
            setDocument(document);
            shown = true;
        }
    });
    m_startPageFinished.store(true);
    emit startPageDone(shown);
}

void StatusPane::setStatusText(const QString &text)
{
    m_statusWritten.store(true);
    if (QThread::currentThread() == thread()) {
        {
            std::lock_guard lock(m_pendingMutex);
            m_pendingText.reset(); // written earlier than this one
        }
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
    if (text)
        setHtml(*text);
}
