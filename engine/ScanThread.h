#pragma once

#include "ResultTable.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

class ScanControls;
struct ProgramState;

// One scan: walks the rows a scan request names, and for each writes "Checking..." into
// its result cells, waits until fewer check tasks than the thread limit hold slots,
// starts a check task for it on a new thread and clears its check box. It does not wait
// for its tasks: at the end it gives the tool-bar buttons back and writes how many rows
// it dispatched, while the last tasks may still run.
//
// The scan has no stop flag of its own: a row-list walk goes on only while "Start Update"
// stays disabled, so "Stop Update", and the end of any other scan, end the walk before
// its next row.
//
// The request names rows by their index at the moment it is made; the constructors,
// which run on the GUI thread right then, turn those indices into row identities, and
// from there on the scan and its tasks follow the rows themselves, wherever sorting or
// removals move them. A row removed before its turn is skipped (and said so on the
// error stream): it is not counted and gets no task.
class ScanThread
{
public:
    // A single-row scan; row -1 means no row: nothing is dispatched, the end still runs.
    ScanThread(ResultTable &table, ProgramState &state, std::shared_ptr<ScanControls> controls, int row);
    // A row-list scan; rowList holds decimal row indices, each followed by a comma ("0,3,7,").
    ScanThread(ResultTable &table, ProgramState &state, std::shared_ptr<ScanControls> controls, const QString &rowList);

    // Runs the scan on a new thread that nobody joins; the thread owns the scan. When no
    // thread can be made the scan ends at once (buttons given back, "0 domain(s) scanned").
    static void start(std::unique_ptr<ScanThread> scan);
    // Scan threads started and not yet ended, for whoever must wait for them all.
    static int liveThreads();

    // The walk, on the calling thread. Never throws: a walk stopped by a failure is
    // printed and the scan ends as usual.
    void run();

    int rowCount() const { return m_rowCount; }
    int dispatchedCount() const { return m_dispatchedCount; }

    static constexpr int SlotPollMs = 100;

private:
    // One row of the request: the index as the request gave it, and the row it named
    // then (0 when it named none).
    struct Listed
    {
        QString index;
        ResultTable::RowId id = 0;
    };

    Listed listed(const QString &index) const;
    void walk();
    void endPendingRowAsFailure();
    void dispatchRow(const Listed &row);
    void waitForFreeSlot() const;
    void end();

    int m_rowCount;
    ResultTable &m_tableModel;
    int m_dispatchedCount = 0;
    std::shared_ptr<ScanControls> m_controls;
    ProgramState &m_state;
    std::vector<Listed> m_rows;
    bool m_rowListWalk;
    ResultTable::RowId m_pendingRow = 0; // "Checking..." written, no task made yet
};
