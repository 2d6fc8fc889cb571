#pragma once

// Helpers for the start page's tests: the longest step of the GUI thread in its own
// processor time, a pane of the window's strip size on screen, the helper processes this
// test has started, and the pages (ordinary and hostile) that a start page service sends.

#include "PageFetcher.h"
#include "StartPageLayout.h"
#include "StatusPane.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <unistd.h>

namespace StartPageTest {

using namespace std::chrono_literals;

// The GUI thread's own processor time: load on the machine does not stretch it.
inline std::chrono::nanoseconds guiThreadTime()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The most processor time the GUI thread spent between two runs of a 5 ms timer while the
// watch lives: no single step of its event loop took longer.
class GuiStepWatch
{
public:
    GuiStepWatch()
        : m_last(guiThreadTime())
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const std::chrono::nanoseconds now = guiThreadTime();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start(5);
    }
    // Also counts what ran since the last tick (a step the test itself made).
    std::chrono::milliseconds longest()
    {
        const std::chrono::nanoseconds now = guiThreadTime();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_longest);
    }

private:
    QTimer m_timer;
    std::chrono::nanoseconds m_last;
    std::chrono::nanoseconds m_longest {0};
};

// What the GUI thread may spend in one step: a tenth of a second, in a sanitizer's build
// as many times more as its work is slower.
constexpr std::chrono::milliseconds LongestGuiStep = 100ms * StartPageLayout::BuildCost;

// A pane of the window's strip size, on screen, that notes how its start page ended.
struct VisiblePane
{
    VisiblePane()
    {
        pane.resize(896, 48);
        pane.show();
        QObject::connect(&pane, &StatusPane::startPageDone, [this](bool s) { shown = s; });
        QObject::connect(&pane, &StatusPane::startPageRepainted, [this](bool) { ++repainted; });
    }
    // Long enough for the painter's wall-clock bound, with room.
    bool waitDone()
    {
        return TestSupport::waitUntil([this] { return shown.has_value(); },
            StartPageLayout::MaxWallSeconds * 1000 + PageFetcher::DefaultTimeout.count() + 30000);
    }
    // Resizes to the width and waits until the page is painted at it, or refused.
    void resizeAndWait(int width)
    {
        const int before = repainted;
        pane.resize(width, 48);
        if (pane.startPagePicture().isNull())
            return;
        TestSupport::waitUntil([&] { return repainted > before; }, StartPageLayout::MaxWallSeconds * 1000 + 30000);
    }

    StatusPane pane;
    std::optional<bool> shown;
    int repainted = 0;
};

struct Process
{
    pid_t pid;
    char state; // 'Z' for one that ended and was not reaped
};

// The processes this one started that still exist, reaped or not.
inline QList<Process> childProcesses()
{
    QList<Process> found;
    const QString self = QString::number(getpid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(entry));
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == self.toLatin1())
            found.append({pid, fields.at(0).isEmpty() ? '?' : fields.at(0).at(0)});
    }
    return found;
}

inline bool noChildProcessLeft(int withinMs = 3000)
{
    return TestSupport::waitUntil([] { return childProcesses().isEmpty(); }, withinMs);
}

// The request the pane makes of its painter at a width, for painting the page here as
// the painter does.
inline StartPageLayout::Request requestLike(const StatusPane &pane, const QByteArray &html, int width)
{
    StartPageLayout::Request request;
    request.width = width;
    request.widthWithBar = width;
    request.viewHeight = 1 << 30;
    QFont font = pane.font();
    font.setPixelSize(QFontInfo(font).pixelSize());
    request.font = font.toString();
    request.base = pane.palette().color(QPalette::Base).rgba();
    request.text = pane.palette().color(QPalette::Text).rgba();
    request.link = pane.palette().color(QPalette::Link).rgba();
    request.html = html;
    return request;
}

// Pages of the kinds a start page service may send.

inline QByteArray nestedTables(int depth)
{
    QByteArray page = "x";
    for (int level = 0; level < depth; ++level)
        page = "<table border=1><tr><td>" + page + "</td><td>y</td></tr></table>";
    return "<html><body>" + page + "</body></html>";
}

inline QByteArray tableOfRows(int rows)
{
    QByteArray page = "<table border=1>";
    for (int row = 0; row < rows; ++row)
        page += "<tr><td>row " + QByteArray::number(row) + "</td><td><a href=\"http://127.0.0.1/"
            + QByteArray::number(row) + "\">link</a></td><td>some text here</td></tr>";
    return page + "</table>";
}

// Paragraphs with links, `bytes` long in all.
inline QByteArray paragraphs(int bytes)
{
    QByteArray text;
    for (int paragraph = 0; text.size() < bytes; ++paragraph)
        text += "<p>Paragraph " + QByteArray::number(paragraph) + " with <a href=\"http://127.0.0.1/p"
            + QByteArray::number(paragraph) + "\">a link</a> and enough words to fill a line of the pane.</p>\n";
    return text;
}

// Paragraphs with links, a table of rows, a layout table three deep and images that are
// never loaded: about 300 KB.
inline QByteArray ordinaryPage()
{
    QByteArray page = "<html><head><title>Start</title></head><body><h2>News</h2>";
    page += "<p><a href=\"news.html\">News of the week</a> <img src=\"logo.png\" width=32 height=16></p>";
    page += "<table><tr><td><table><tr><td><table><tr><td>Deep cell</td><td>beside</td></tr></table></td></tr>"
            "</table></td><td>side</td></tr></table>";
    page += tableOfRows(12);
    return page + paragraphs(300000) + "<p>The end.</p></body></html>";
}

// 40,000 style rules that every element must be matched against, over 300,000 elements:
// minutes of a painter's work, were it not ended.
inline QByteArray heavyStyleSheet()
{
    QByteArray sheet = "<style>";
    for (int rule = 0; rule < 40000; ++rule)
        sheet += "[title=\"t" + QByteArray::number(rule) + "\"] { color: #102030 }\n";
    return "<html><head>" + sheet + "</style></head><body>" + QByteArray("<br>").repeated(300000) + "</body></html>";
}

} // namespace StartPageTest
