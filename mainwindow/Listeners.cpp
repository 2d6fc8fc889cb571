/*
 * Handles the main window's close box and start-up: the filter turns a close event aimed at the
 * frame into the quit question, and the starter builds and shows the window.
 */
#include "Listeners.h"

#include <QCloseEvent>

MainFrameCloseHandler::MainFrameCloseHandler(MainFrame *frame)
    : QObject(frame)
    , m_frame(frame)
{ }

bool MainFrameCloseHandler::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_frame || event->type() != QEvent::Close)
        return false;
    // Ignored so the window stays open; confirmQuit ends the process only when the user agrees.
    event->ignore();
    Guarded::run("MainFrame", [this] { m_frame->confirmQuit(); });
    return true;
}

MainFrame *MainFrameStarter::operator()() const
{
    auto *frame = new MainFrame;
    if (frame->wasDeclined()) {
        delete frame;
        return nullptr;
    }
    frame->installEventFilter(new MainFrameCloseHandler(frame));
    frame->show();
    return frame;
}
