#include "ScanControlsAdapter.h"

#include "MainFrame.h"
#include "ThreadHandoff.h"

#include <QThread>
#include <QToolButton>

namespace {

const QString kKeeperName = QStringLiteral("corvane-scan-controls");

// Keeps the adapter with the window: a child of the window, so the window's end ends
// it. It first ends the adapter's hold on the window, and only then (as its child) the
// handoff that carries the adapter's changes to the GUI thread.
class AdapterKeeper : public QObject
{
public:
    explicit AdapterKeeper(MainFrame &frame)
        : QObject(&frame)
        , m_handoff(new ThreadHandoff(this))
        , m_adapter(std::make_shared<ScanControlsAdapter>(ScanControlsAdapter::Token {}, frame, *m_handoff))
    {
        setObjectName(kKeeperName);
    }
    ~AdapterKeeper() override { m_adapter->detach(); }

    const std::shared_ptr<ScanControlsAdapter> &adapter() const { return m_adapter; }

private:
    ThreadHandoff *m_handoff;
    std::shared_ptr<ScanControlsAdapter> m_adapter;
};

} // namespace

ScanControlsAdapter::ScanControlsAdapter(Token, MainFrame &frame, ThreadHandoff &handoff)
    : m_frame(&frame)
    , m_handoff(&handoff)
    , m_guiThread(frame.thread())
    , m_startEnabled(frame.startButton()->isEnabledTo(&frame))
    , m_stopEnabled(frame.stopButton()->isEnabledTo(&frame))
{ }

std::shared_ptr<ScanControlsAdapter> ScanControlsAdapter::of(MainFrame &frame)
{
    // Found by name: the keeper has no meta-object of its own to be found by type.
    auto *keeper = static_cast<AdapterKeeper *>(frame.findChild<QObject *>(kKeeperName, Qt::FindDirectChildrenOnly));
    if (!keeper)
        keeper = new AdapterKeeper(frame);
    return keeper->adapter();
}

void ScanControlsAdapter::setStartEnabled(bool enabled)
{
    m_startEnabled.store(enabled);
    syncButtons();
}

void ScanControlsAdapter::setStopEnabled(bool enabled)
{
    m_stopEnabled.store(enabled);
    syncButtons();
}

void ScanControlsAdapter::syncButtons()
{
    std::lock_guard lock(m_mutex);
    if (!m_frame)
        return;
    if (QThread::currentThread() == m_guiThread) {
        showButtons();
        return;
    }
    m_handoff->post([self = shared_from_this()] { self->showButtons(); });
}

void ScanControlsAdapter::showButtons()
{
    // Only ever on the GUI thread, where the window cannot go away underneath.
    if (!m_frame)
        return;
    m_frame->startButton()->setEnabled(m_startEnabled.load());
    m_frame->stopButton()->setEnabled(m_stopEnabled.load());
}

void ScanControlsAdapter::setStatusText(const QString &text)
{
    std::lock_guard lock(m_mutex);
    if (!m_frame)
        return;
    if (QThread::currentThread() == m_guiThread) {
        m_frame->setStatusText(text);
        return;
    }
    // Nothing of the window is touched here; the handoff goes with the window.
    m_handoff->post([frame = m_frame, text] { frame->setStatusText(text); });
}

void ScanControlsAdapter::detach()
{
    std::lock_guard lock(m_mutex);
    m_frame = nullptr;
    m_handoff = nullptr;
}
