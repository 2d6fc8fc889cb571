#include "ScanThread.h"

#include "DomainCheckTask.h"
#include "ErrorStream.h"
#include "Guarded.h"
#include "ProgramState.h"
#include "ResultTexts.h"
#include "ScanControls.h"
#include "TextFields.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const QString kWhere = QStringLiteral("ScanThread");

std::atomic<int> s_liveThreads {0};

} // namespace

ScanThread::ScanThread(ResultTable &table, ProgramState &state, std::shared_ptr<ScanControls> controls, int row)
    : m_rowCount(table.size())
    , m_tableModel(table)
    , m_controls(std::move(controls))
    , m_state(state)
    , m_rowListWalk(false)
{
    // Row -1 (nothing highlighted) is a scan of no row at all.
    if (row != -1)
        m_rows.push_back(listed(QString::number(row)));
    m_state.activeTasks.store(0);
}

ScanThread::ScanThread(
    ResultTable &table, ProgramState &state, std::shared_ptr<ScanControls> controls, const QString &rowList)
    : m_rowCount(table.size())
    , m_tableModel(table)
    , m_controls(std::move(controls))
    , m_state(state)
    , m_rowListWalk(true)
{
    // The empty list has no field at all (a split would give it one empty field).
    if (!rowList.isEmpty()) {
        for (const QString &field : TextFields::split(rowList, u','))
            m_rows.push_back(listed(field));
    }
    m_state.activeTasks.store(0);
}

ScanThread::Listed ScanThread::listed(const QString &index) const
{
    int row = -1;
    if (!TextFields::parseDecimal(index, row))
        return {index, 0};
    return {index, m_tableModel.rowIdAt(row)};
}

void ScanThread::start(std::unique_ptr<ScanThread> scan)
{
    s_liveThreads.fetch_add(1);
    // The thread takes ownership only once it runs, so a failed start still has the
    // scan at hand to end it.
    ScanThread *raw = scan.release();
    const bool started = Guarded::startThread("ScanThread", [raw] {
        std::unique_ptr<ScanThread> owned(raw);
        // The count goes down on every way out, so whoever waits for it is not held.
        Guarded::run("ScanThread", [&owned] { owned->run(); });
        owned.reset();
        s_liveThreads.fetch_sub(1);
    });
    if (!started) {
        const std::unique_ptr<ScanThread> owned(raw);
        Guarded::run("ScanThread", [&owned] { owned->end(); });
        s_liveThreads.fetch_sub(1);
    }
}

int ScanThread::liveThreads()
{
    return s_liveThreads.load();
}

void ScanThread::run()
{
    // A walk stopped by a failure still ends: the buttons come back and the count shows.
    if (!Guarded::run("ScanThread", [this] { walk(); }))
        Guarded::run("ScanThread", [this] { endPendingRowAsFailure(); });
    end();
}

void ScanThread::endPendingRowAsFailure()
{
    if (m_pendingRow == 0)
        return;
    // The row reads "Checking..." and no check will fill it: it ends as a failure, and
    // keeps its tick, so a later update takes it up.
    for (int column = Column::Availability; column <= Column::GoogleBl; ++column)
        m_tableModel.setCell(m_pendingRow, column, DomainCheckTask::failureText(column));
}

void ScanThread::walk()
{
    if (m_rowListWalk) {
        m_controls->setStartEnabled(false);
        m_controls->setStopEnabled(true);
        for (const Listed &row : m_rows) {
            // The stop test comes before every row, the first one included.
            if (m_controls->isStartEnabled())
                break;
            dispatchRow(row);
        }
    } else {
        for (const Listed &row : m_rows)
            dispatchRow(row);
    }
}

void ScanThread::dispatchRow(const Listed &row)
{
    if (row.id == 0) {
        ErrorStream::print(kWhere,
            QStringLiteral("\"") + row.index
                + QStringLiteral("\" named no row of the table when the scan was "
                                 "requested; skipped"));
        return;
    }
    m_pendingRow = row.id;
    for (int column = Column::Availability; column <= Column::GoogleBl; ++column) {
        if (!m_tableModel.setCell(row.id, column, QString(ResultText::Checking))) {
            m_pendingRow = 0;
            ErrorStream::print(kWhere,
                QStringLiteral("row ") + row.index + QStringLiteral(" left the table before its turn; skipped"));
            return;
        }
    }
    waitForFreeSlot();
    // A row removed while the scan waited gets no task (and is not counted).
    if (!m_tableModel.cell(row.id, Column::DomainName)) {
        m_pendingRow = 0;
        ErrorStream::print(kWhere,
            QStringLiteral("row ") + row.index
                + QStringLiteral(" left the table while it waited for its check; skipped"));
        return;
    }
    if (!DomainCheckTask::start(std::make_unique<DomainCheckTask>(m_tableModel, m_state, row.id))) {
        endPendingRowAsFailure();
        m_pendingRow = 0;
        return; // the row keeps its tick, so a later update takes it up
    }
    m_pendingRow = 0; // the row is its task's from here on
    m_tableModel.setCell(row.id, Column::Selected, false);
    ++m_dispatchedCount;
}

void ScanThread::waitForFreeSlot() const
{
    // The task itself counts into the slots when its thread runs; this wait only keeps
    // the walk from starting threads far ahead of the free slots.
    while (m_state.activeTasks.load() >= DomainCheckTask::threadLimit(m_state))
        std::this_thread::sleep_for(std::chrono::milliseconds(SlotPollMs));
}

void ScanThread::end()
{
    m_controls->setStartEnabled(true);
    m_controls->setStopEnabled(false);
    m_controls->setStatusText(QString::number(m_dispatchedCount) + QStringLiteral(" domain(s) scanned"));
}
