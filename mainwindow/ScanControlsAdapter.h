#pragma once

#include "ScanControls.h"

#include <atomic>
#include <memory>
#include <mutex>

class MainFrame;
class QThread;
class ThreadHandoff;

// The main window's "Start Update" and "Stop Update" buttons and status pane as the
// scans see them.
//
// Every change of the two buttons goes through here, from whatever thread: the wanted
// states are stored in atomics at once, so every scan reads the latest stop flag without
// waiting for the GUI thread, and the buttons are then brought in line on the GUI thread.
// Bringing them in line reads the atomics again instead of replaying each change, so
// changes from several threads that cross in the event queue cannot leave a button
// showing anything but the latest state.
//
// Scans hold the adapter by shared pointer; once the window is gone it changes nothing.
class ScanControlsAdapter final : public ScanControls, public std::enable_shared_from_this<ScanControlsAdapter>
{
public:
    // The adapter of frame's controls (GUI thread). Made at the first call, from the
    // buttons' states then, and kept with the window.
    static std::shared_ptr<ScanControlsAdapter> of(MainFrame &frame);

    bool isStartEnabled() const override { return m_startEnabled.load(); }
    void setStartEnabled(bool enabled) override;
    void setStopEnabled(bool enabled) override;
    void setStatusText(const QString &text) override;

    // Called when the window goes: nothing is handed to it afterwards.
    void detach();

    // Public for make_shared only; use of(). Changes for the GUI thread go through handoff.
    struct Token
    { };
    ScanControlsAdapter(Token, MainFrame &frame, ThreadHandoff &handoff);

private:
    void syncButtons();
    void showButtons(); // GUI thread

    mutable std::mutex m_mutex;
    MainFrame *m_frame; // null once the window is gone; guarded by m_mutex
    ThreadHandoff *m_handoff; // likewise
    QThread *const m_guiThread;
    std::atomic<bool> m_startEnabled;
    std::atomic<bool> m_stopEnabled;
};
