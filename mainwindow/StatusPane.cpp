#include "StatusPane.h"

#include "ErrorStream.h"

#include <QFont>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QThread>

StatusPane::StatusPane(QWidget *parent)
    : QTextBrowser(parent)
{
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFont(QFont(QStringLiteral("Arial"), 11, QFont::Normal));
    connect(this, &StatusPane::statusTextPending, this, &StatusPane::showPendingStatusText, Qt::QueuedConnection);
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
    connect(reply, &QNetworkReply::finished, this, [this, reply] { startPageArrived(reply); });
}

void StatusPane::startPageArrived(QNetworkReply *reply)
{
    reply->deleteLater();
    bool shown = false;
    if (reply->error() != QNetworkReply::NoError) {
        ErrorStream::print(QStringLiteral("StatusPane"),
            QStringLiteral("start page ") + reply->url().toString() + QStringLiteral(": ") + reply->errorString());
    } else if (!m_statusWritten.load()) {
        setHtml(QString::fromUtf8(reply->readAll()));
        shown = true;
    }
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
