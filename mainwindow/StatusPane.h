#pragma once

#include "PagePainter.h"
#include "StartPageLayout.h"
#include "WebTransfer.h"

#include <QTextBrowser>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

// The HTML pane at the top of the main window: first the maker's start page, then the
// short status texts of the actions. Links are not followed inside the pane; the main
// window receives them (anchorClicked).
//
// The start page is shown as a picture that the program's page painter made of it
// (StartPageLayout, PagePainter): the GUI thread only draws the part of the picture in
// view and looks a click up among the areas of the page's links, whatever the page
// holds. The status texts are the program's own and are shown as HTML, as ever.
class StatusPane : public QTextBrowser
{
    Q_OBJECT

public:
    explicit StatusPane(QWidget *parent = nullptr);
    // Ends the start page's request and its painter at once (the request within about a
    // second) and waits for them.
    ~StatusPane() override;

    // Fetches the page on a thread of its own (direct, with the page fetcher's bounds),
    // has it painted there at the pane's width, and shows the picture when it arrives,
    // unless a status text was written meanwhile. A failed request, or a page that the
    // painter could not paint within its bounds, is printed; the pane then stays empty.
    // When the pane's width changes later, the page is painted again at the new width
    // (the newest width only, one painter at a time) while the old picture stays in view;
    // a page that cannot be painted at the new width is printed likewise, the pane is
    // emptied and the page is not asked for again. Called once.
    void showStartPage(const QUrl &address);

    // Replaces the whole content, the start page included: its painting, if any, ends.
    // Any thread: the text is handed to the GUI thread.
    void setStatusText(const QString &text);

    bool startPageFinished() const { return m_startPageFinished.load(); }

    // The start page's picture and the areas of its links while it is in view; a null
    // image otherwise.
    const QImage &startPagePicture() const { return m_picture.image; }
    const QList<StartPageLayout::LinkArea> &startPageLinks() const { return m_picture.links; }
    // What the painter used for the latest picture or refusal.
    struct PainterUse
    {
        std::chrono::milliseconds processorTime {0};
        qint64 peakMemoryBytes = 0;
    };
    PainterUse lastPainterUse() const { return m_lastUse; }

signals:
    void startPageDone(bool shown);
    // A later picture of the page replaced the one in view (shown), or the page could not
    // be painted at a new width and is gone (!shown).
    void startPageRepainted(bool shown);
    // Internal: a text from another thread waits to be shown.
    void statusTextPending();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // The pane's size as the painter needs it.
    struct Geometry
    {
        int width = 1;
        int widthWithBar = 1;
        int viewHeight = 1;
        bool operator==(const Geometry &) const = default;
    };
    struct Page;

    Geometry pictureGeometry() const;
    void noteGeometry();
    bool pageEnded() const;
    void paintPages(const Page &page);
    void handOver(const QString &address, bool first, PagePainter::Outcome outcome);
    void pageArrived(const QString &address, bool first, PagePainter::Outcome &outcome);
    void showPicture(StartPageLayout::Picture picture);
    void leavePicture();
    bool showingPicture() const { return !m_picture.image.isNull(); }
    int linkAt(QPoint viewportPoint) const;
    void showPendingStatusText();

    std::atomic<bool> m_statusWritten {false};
    std::atomic<bool> m_startPageFinished {false};
    // Set when the page is refused: nothing more is painted.
    std::atomic<bool> m_pageRefused {false};

    // The start page's request: its thread, and the flag that ends it early.
    std::unique_ptr<QThread> m_startPageThread;
    std::atomic<bool> m_abandonStartPage {false};

    // The size the page should be painted at, newest first; the painting thread waits
    // for a change of m_wantedSerial.
    std::mutex m_wantedMutex;
    std::condition_variable m_wantedChanged;
    Geometry m_wanted;
    std::atomic<quint64> m_wantedSerial {0};

    // GUI thread only: the picture in view, the document that gives the view its size
    // (one image as large as the picture, never drawn), the document of the status
    // texts, and the link a press went down on.
    StartPageLayout::Picture m_picture;
    StartPageLayout::Document *m_pictureDocument = nullptr;
    QTextDocument *m_textDocument = nullptr;
    int m_pressedLink = -1;
    PainterUse m_lastUse;

    // The newest text written from another thread, until the GUI thread shows it. Only
    // the newest one matters: each text replaces the whole content.
    std::mutex m_pendingMutex;
    std::optional<QString> m_pendingText;
};
