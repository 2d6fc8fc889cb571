#include "StatusPane.h"

#include "ErrorStream.h"
#include "Guarded.h"
#include "PageFetcher.h"

#include <QFont>
#include <QThread>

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
    if (m_startPageThread.joinable())
        m_startPageThread.join();
}

void StatusPane::showStartPage(const QUrl &address)
{
    if (m_startPageThread.joinable())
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
    try {
        m_startPageThread = std::thread([this, request, shownAddress] {
            Guarded::run("StatusPane", [&] {
                const WebTransfer::Result answer = WebTransfer::get(request);
                // Handed to the GUI thread with this pane as context: it never reaches a
                // pane that is gone, and this thread never touches a widget.
                QMetaObject::invokeMethod(
                    this, [this, shownAddress, answer] { startPageArrived(shownAddress, answer); },
                    Qt::QueuedConnection);
            });
        });
    } catch (...) {
        Guarded::reportCurrentException("StatusPane");
        m_startPageFinished.store(true);
        emit startPageDone(false);
    }
}

void StatusPane::startPageArrived(const QString &address, const WebTransfer::Result &answer)
{
    bool shown = false;
    // A page that cannot be shown (memory, say) leaves the pane as it is.
    Guarded::run("StatusPane", [&] {
        if (answer.outcome != WebTransfer::Outcome::Answered) {
            const QString why = answer.outcome == WebTransfer::Outcome::BodyTooLarge
                ? QStringLiteral("the page passed ") + QString::number(PageFetcher::MaxBodyBytes)
                    + QStringLiteral(" bytes; it is not shown")
                : answer.error;
            ErrorStream::print(
                QStringLiteral("StatusPane"), QStringLiteral("start page ") + address + QStringLiteral(": ") + why);
        } else if (!m_statusWritten.load()) {
            setHtml(QString::fromUtf8(answer.body));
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
