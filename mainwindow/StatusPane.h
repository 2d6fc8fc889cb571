#pragma once

#include "WebTransfer.h"

#include <QTextBrowser>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// The HTML pane at the top of the main window: first the maker's start page, then the
// short status texts of the actions. Links are not followed inside the pane; the main
// window receives them (anchorClicked).
class StatusPane : public QTextBrowser
{
    Q_OBJECT

public:
    explicit StatusPane(QWidget *parent = nullptr);
    // Ends a start-page request still running (within about a second) and waits for it.
    ~StatusPane() override;

    // Fetches the page on a thread of its own (direct, with the page fetcher's bounds),
    // makes it into a document and weighs its layout there (StartPageLayout), and shows it
    // when it arrives, unless a status text was written meanwhile. A failed request, or a
    // page too costly to lay out, is printed; the pane then stays empty. Called once.
    void showStartPage(const QUrl &address);

    // Replaces the whole content. Any thread: the text is handed to the GUI thread.
    void setStatusText(const QString &text);

    bool startPageFinished() const { return m_startPageFinished.load(); }

signals:
    void startPageDone(bool shown);
    // Internal: a text from another thread waits to be shown.
    void statusTextPending();

private:
    struct ArrivingPage;
    void startPageArrived(const QString &address, const WebTransfer::Result &answer, ArrivingPage &page);
    void showPendingStatusText();

    std::atomic<bool> m_statusWritten {false};
    std::atomic<bool> m_startPageFinished {false};

    // The start page's request: its thread, and the flag that ends it early.
    std::unique_ptr<QThread> m_startPageThread;
    std::atomic<bool> m_abandonStartPage {false};

    // The newest text written from another thread, until the GUI thread shows it. Only
    // the newest one matters: each text replaces the whole content.
    std::mutex m_pendingMutex;
    std::optional<QString> m_pendingText;
};
