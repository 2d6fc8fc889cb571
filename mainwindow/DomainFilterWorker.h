#pragma once

#include "FilterCriteria.h"
#include "ResultTable.h"

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>

#include <atomic>
#include <thread>
#include <vector>

class MainFrame;

class ThreadHandoff;

// One filter run over the results table. Its main step walks the rows on a thread of
// its own: it reads column 0 and writes the check-box column through the model's
// any-thread calls, and gathers the rejected rows, which the GUI thread removes in
// batches while the walk goes on (one removal per row would cost the views time in
// proportion to the table, for every row). The progress box lives on the GUI thread and
// is fed through a hand-off; its Cancel reaches the walk through an atomic flag. The
// completion step runs on the GUI thread once the walk has ended, however it ended.
class DomainFilterWorker : public QObject
{
    Q_OBJECT

public:
    // What a row ends with after the filter has judged it.
    enum class RowFate { Marked, Unmarked, Unchanged, Removed };

    // The outcome of the criteria for one domain name (no table needed).
    static RowFate fateOf(const FilterCriteria &criteria, const QString &domain);
    static bool passesTypeTest(const FilterCriteria &criteria, const QString &domain);
    static bool passesKeywordTest(const FilterCriteria &criteria, const QString &domain);

    // The progress box belongs to the run from now on; the worker deletes it.
    DomainFilterWorker(MainFrame &window, const FilterCriteria &criteria, QProgressDialog *progress);
    // A run still going is cancelled and waited for (the GUI thread keeps serving its
    // queue meanwhile); its completion step then no longer touches the window.
    ~DomainFilterWorker() override;
    DomainFilterWorker(const DomainFilterWorker &) = delete;
    DomainFilterWorker &operator=(const DomainFilterWorker &) = delete;

    void start();
    // True from start() until the completion step has run.
    bool isRunning() const { return m_running; }
    bool wasCancelled() const { return m_cancelled.load(); }
    // The rows the walk has judged so far: the count its progress box is given.
    int handledRows() const { return m_count.load(); }
    QProgressDialog *progress() const { return m_progress; }

private:
    void doInBackground();
    void applyFate(ResultTable::RowId row, RowFate fate);
    // Hands the rows rejected so far to the GUI thread, which removes them in one step.
    void sendRemovals();
    void done();
    void reportProgress(int count);
    void showProgressPerEstimate();

    MainFrame &m_window;
    const FilterCriteria m_criteria; // written before the thread starts, only read after
    QPointer<QProgressDialog> m_progress;
    ThreadHandoff *m_handoff = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_cancelled {false};
    std::atomic<bool> m_walkEnded {false};
    std::atomic<bool> m_failed {false}; // the walk was stopped by an exception
    std::atomic<int> m_count {0};
    std::vector<ResultTable::RowId> m_rejected; // walk thread only, until handed over
    std::atomic<bool> m_removalPending {false};
    qint64 m_removedRows = 0; // GUI thread: how many rows the batches took out
    std::atomic<bool> m_progressPosted {false};
    bool m_running = false;
    bool m_tearingDown = false;
};
