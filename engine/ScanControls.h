#pragma once

#include <QString>

// What a scan sees of the window: the two tool-bar buttons "Start Update" and
// "Stop Update" and the status pane.
//
// The enabled state of "Start Update" is the stop flag of every row-list walk: a walk
// disables it when it begins and dispatches a further row only while it stays disabled.
// Every call may be made from any thread. The flag is kept where every thread sees the
// latest value set by any thread at once; the widgets themselves change on the GUI
// thread, later, and always end up showing the latest values.
class ScanControls
{
public:
    virtual ~ScanControls() = default;

    virtual bool isStartEnabled() const = 0;
    virtual void setStartEnabled(bool enabled) = 0;
    virtual void setStopEnabled(bool enabled) = 0;
    // Replaces what the status pane shows.
    virtual void setStatusText(const QString &text) = 0;
};
