#pragma once

#include "ResultTable.h"
#include "ResultTexts.h"
#include "WhoisChecker.h"
#include "WhoisResult.h"

#include <QString>

#include <bitset>
#include <memory>
#include <optional>

struct ProgramState;

// Checks one row of the results table end to end: the registry lookup, the name's
// pattern and length, and the web figures whose scan switches are on, writing each
// value into its cell as soon as it has it.
//
// A task runs once, on a thread of its own, between taking one slot of the program-wide
// running-task count and giving it back. It follows its row by identity, so rows that
// are removed or sorted meanwhile never make it write into another row; when its own
// row is gone it says so on the error stream and ends, giving its slot back.
class DomainCheckTask
{
public:
    // Creating a task takes no slot and touches no cell. The task makes its own whois
    // checker here (which draws its SOCKS proxy when whois goes through one).
    DomainCheckTask(ResultTable &tableModel, ProgramState &state, ResultTable::RowId row);

    // The whole check of the row. Never throws: a check stopped by an exception is
    // printed and its row ends as a failure, each cell not yet written getting the text
    // of failureText().
    void run();

    // What a cell that the check could not fill ends with: "-" for the figures that a
    // failed request leaves at "-", "?" for the others.
    static QString failureText(int column);

    // Waits until a slot may be taken (the count is not above the thread limit, tested
    // every SlotPollMs), then takes it in the same atomic step as the test.
    void acquireSlot();
    // Gives the slot back. Nothing clamps the count: a new scan may have set it to 0
    // while this task held its slot, and then it goes below zero.
    void releaseSlot();

    // Runs the task on a new thread that nobody joins; the thread owns the task.
    // False (and a line on the error stream) when no thread could be made.
    static bool start(std::unique_ptr<DomainCheckTask> task);
    // Task threads started and not yet ended, for whoever must wait for them all.
    static int liveThreads();

    static constexpr int SlotPollMs = 100;

    // The limit as the slot tests use it: a limit below 1 (only reachable by editing the
    // stored settings) counts as 1, so a scan still checks one row at a time rather than
    // waiting forever.
    static int threadLimit(const ProgramState &state);

private:
    class SlotRelease;

    // False when the row was gone at some step; the check then ends there.
    bool checkRow();
    bool writeRegistryResults();
    bool writeFigures();
    // Column 0 of the row as it reads now, or nothing when the row is gone.
    std::optional<QString> domain() const;
    bool write(int column, const QString &value);
    void writeFailureTexts();
    QString figure(int column, const QString &domain);

    ResultTable::RowId m_row;
    ResultTable &m_tableModel;
    WhoisResult m_whoisResult;
    ProgramState &m_state;
    WhoisChecker m_checker;
    std::bitset<Column::Count> m_written; // the cells this check has written
};
