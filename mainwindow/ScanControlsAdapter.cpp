#include "ScanControlsAdapter.h"

#include "MainFrame.h"

#include <QThread>
#include <QToolButton>

namespace {

const QString kKeeperName = QStringLiteral("corvane-scan-controls");

// Keeps the adapter with the window: a child of the window, so the window's end ends
// it, and with it the adapter's hold on the window.
class AdapterKeeper : public QObject
{
public:
    AdapterKeeper(MainFrame &frame, std::shared_ptr<ScanControlsAdapter> adapter)
        : QObject(&frame)
        , m_adapter(std::move(adapter))
    {
        setObjectName(kKeeperName);
    }
    ~AdapterKeeper() override { m_adapter->detach(); }

    const std::shared_ptr<ScanControlsAdapter> &adapter() const { return m_adapter; }

private:
    std::shared_ptr<ScanControlsAdapter> m_adapter;
};

} // namespace

ScanControlsAdapter::ScanControlsAdapter(Token, MainFrame &frame)
    : m_frame(&frame)
    , m_startEnabled(frame.startButton()->isEnabledTo(&frame))
    , m_stopEnabled(frame.stopButton()->isEnabledTo(&frame))
{
}

std::shared_ptr<ScanControlsAdapter> ScanControlsAdapter::of(MainFrame &frame)
{
    // Found by name: the keeper has no meta-object of its own to be found by type.
    const auto *keeper = static_cast<AdapterKeeper *>(
        frame.findChild<QObject *>(kKeeperName, Qt::FindDirectChildrenOnly));
    if (keeper)
        return keeper->adapter();
    auto adapter = std::make_shared<ScanControlsAdapter>(Token{}, frame);
    new AdapterKeeper(frame, adapter);
    return adapter;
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
    if (QThread::currentThread() == m_frame->thread()) {
        showButtons();
        return;
    }
    QMetaObject::invokeMethod(
        m_frame, [self = shared_from_this()] { self->showButtons(); }, Qt::QueuedConnection);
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
    if (QThread::currentThread() == m_frame->thread()) {
        m_frame->setStatusText(text);
        return;
    }
    // Handed over with the window as context: nothing of the window is touched here.
    QMetaObject::invokeMethod(
        m_frame, [frame = m_frame, text] { frame->setStatusText(text); }, Qt::QueuedConnection);
}

void ScanControlsAdapter::detach()
{
    std::lock_guard lock(m_mutex);
    m_frame = nullptr;
}
