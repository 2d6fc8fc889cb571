#include "StatusPane.h"

#include "ErrorStream.h"
#include "Guarded.h"
#include "PageFetcher.h"

#include <QFont>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QThread>

namespace {

// Marks a start-page request that was ended for its size.
constexpr char kTooLarge[] = "corvaneTooLarge";

} // namespace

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

void StatusPane::showStartPage(const QUrl &address)
{
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // The start page is a plain request to the maker's site; the user's proxy list
        // is for the checks only.
        m_network->setProxy(QNetworkProxy::NoProxy);
    }
    QNetworkReply *reply = m_network->get(QNetworkRequest(address));
    // A page far larger than any real one ends the request as soon as it passes the
    // bound, like the check's own requests, so a site that sends without end cannot
    // fill the memory.
    connect(reply, &QNetworkReply::readyRead, this, [reply] {
        if (reply->bytesAvailable() > PageFetcher::MaxBodyBytes) {
            reply->setProperty(kTooLarge, true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { startPageArrived(reply); });
}

void StatusPane::startPageArrived(QNetworkReply *reply)
{
    reply->deleteLater();
    bool shown = false;
    // A page that cannot be shown (memory, say) leaves the pane as it is.
    Guarded::run("StatusPane", [&] {
        if (reply->error() != QNetworkReply::NoError) {
            QString why = reply->errorString();
            if (reply->property(kTooLarge).toBool()) {
                why = QStringLiteral("the page passed ") + QString::number(PageFetcher::MaxBodyBytes)
                    + QStringLiteral(" bytes; it is not shown");
            }
            ErrorStream::print(QStringLiteral("StatusPane"),
                QStringLiteral("start page ") + reply->url().toString() + QStringLiteral(": ") + why);
        } else if (!m_statusWritten.load()) {
            setHtml(QString::fromUtf8(reply->readAll()));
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
