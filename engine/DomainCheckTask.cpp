#include "DomainCheckTask.h"

#include "AlexaLinksFetcher.h"
#include "AlexaRankFetcher.h"
#include "ErrorStream.h"
#include "GoogleLinksFetcher.h"
#include "Guarded.h"
#include "PageRankQuery.h"
#include "ProgramState.h"
#include "ResultTexts.h"
#include "YahooLinksFetcher.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

const QString kWhere = QStringLiteral("DomainCheckTask");

std::atomic<int> s_liveThreads {0};

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0)));
}

} // namespace

// Gives the slot back on every way out of run() once it has been taken.
class DomainCheckTask::SlotRelease
{
public:
    explicit SlotRelease(DomainCheckTask &task)
        : m_task(task)
    { }
    ~SlotRelease() { m_task.releaseSlot(); }
    SlotRelease(const SlotRelease &) = delete;
    SlotRelease &operator=(const SlotRelease &) = delete;

private:
    DomainCheckTask &m_task;
};

DomainCheckTask::DomainCheckTask(ResultTable &tableModel, ProgramState &state, ResultTable::RowId row)
    : m_row(row)
    , m_tableModel(tableModel)
    , m_state(state)
    , m_checker(state)
{ }

int DomainCheckTask::threadLimit(const ProgramState &state)
{
    return std::max(state.maxThreads.load(), 1);
}

void DomainCheckTask::acquireSlot()
{
    int count = m_state.activeTasks.load();
    for (;;) {
        // "Greater than", not "at or above": a task that starts while exactly the limit
        // is held still takes a slot, so one more row than the limit may be in work.
        if (count > threadLimit(m_state)) {
            sleepMs(SlotPollMs);
            count = m_state.activeTasks.load();
            continue;
        }
        if (m_state.activeTasks.compare_exchange_weak(count, count + 1))
            return;
        // Another thread changed the count between the test and the increment: test again.
    }
}

void DomainCheckTask::releaseSlot()
{
    m_state.activeTasks.fetch_sub(1);
}

void DomainCheckTask::run()
{
    acquireSlot();
    const SlotRelease release(*this);
    bool rowThere = true;
    if (!Guarded::run("DomainCheckTask", [this, &rowThere] { rowThere = checkRow(); })) {
        // Whatever stopped the check, the row ends as a failure rather than "Checking...".
        Guarded::run("DomainCheckTask", [this] { writeFailureTexts(); });
    }
    if (!rowThere) {
        ErrorStream::print(kWhere,
            QStringLiteral("the row (id %1) left the table while it was checked; "
                           "its check ends here")
                .arg(m_row));
        return;
    }
    // The slot stays held through the pause, which spaces the next row's start.
    sleepMs(m_state.taskPause.load());
}

QString DomainCheckTask::failureText(int column)
{
    switch (column) {
    // What a failed request gives for each figure.
    case Column::PageRank:
    case Column::AlexaRank:
    case Column::AlexaBl:
    case Column::YahooBl: return ResultText::NotFound;
    // The registry columns as after a failed query, and the name's own columns likewise.
    default: return ResultText::NotAsked;
    }
}

void DomainCheckTask::writeFailureTexts()
{
    ErrorStream::print(kWhere, QStringLiteral("the check of row id %1 ends as a failure").arg(m_row));
    for (int column = Column::Availability; column <= Column::GoogleBl; ++column) {
        if (!m_written.test(size_t(column)) && !write(column, failureText(column)))
            return; // the row is gone
    }
}

bool DomainCheckTask::checkRow()
{
    const std::optional<QString> name = domain();
    if (!name)
        return false;
    m_whoisResult = m_checker.lookup(*name);
    if (!writeRegistryResults())
        return false;

    std::optional<QString> current = domain();
    if (!current || !write(Column::Type, WhoisChecker::getNamePattern(*current)))
        return false;
    current = domain();
    if (!current || !write(Column::Length, WhoisChecker::getNameLength(*current)))
        return false;
    return writeFigures();
}

bool DomainCheckTask::writeRegistryResults()
{
    // One cell at a time, in this order; column 0 is never written.
    return write(Column::Registrar, m_whoisResult.registrar) && write(Column::Availability, m_whoisResult.status)
        && write(Column::Creation, m_whoisResult.creationDate)
        && write(Column::Expiration, m_whoisResult.expirationDate)
        && write(Column::NameServers, m_whoisResult.nameServers);
}

bool DomainCheckTask::writeFigures()
{
    struct Figure
    {
        int column;
        const std::atomic<bool> &scanSwitch;
    };
    const Figure figures[] = {
        {Column::PageRank, m_state.scanGooglePr},
        {Column::AlexaRank, m_state.scanAlexaRank},
        {Column::AlexaBl, m_state.scanAlexaBl},
        {Column::YahooBl, m_state.scanYahooBl},
        {Column::GoogleBl, m_state.scanGoogleBl},
    };
    for (const Figure &f : figures) {
        // A switch changed while the scan runs counts for the figures not reached yet.
        if (!f.scanSwitch.load()) {
            if (!write(f.column, ResultText::NotAsked))
                return false;
            continue;
        }
        const std::optional<QString> current = domain();
        if (!current || !write(f.column, figure(f.column, *current)))
            return false;
    }
    return true;
}

QString DomainCheckTask::figure(int column, const QString &domain)
{
    // Each figure on a query object of its own, which makes its own page fetcher and
    // draws its own proxy when the figure's proxy switch is on.
    switch (column) {
    case Column::PageRank: return PageRankQuery(m_state).getPageRank(domain);
    case Column::AlexaRank: return AlexaRankFetcher(m_state).getRank(domain);
    case Column::AlexaBl: return AlexaLinksFetcher(m_state).getLinks(domain);
    case Column::YahooBl: return YahooLinksFetcher(m_state).getLinks(domain);
    case Column::GoogleBl: return GoogleLinksFetcher(m_state).getLinks(domain);
    default: return ResultText::NotAsked;
    }
}

std::optional<QString> DomainCheckTask::domain() const
{
    const std::optional<QVariant> value = m_tableModel.cell(m_row, Column::DomainName);
    if (!value)
        return std::nullopt;
    return value->toString(); // a cell without value reads as blank text
}

bool DomainCheckTask::write(int column, const QString &value)
{
    if (!m_tableModel.setCell(m_row, column, value))
        return false;
    m_written.set(size_t(column));
    return true;
}

bool DomainCheckTask::start(std::unique_ptr<DomainCheckTask> task)
{
    s_liveThreads.fetch_add(1);
    const bool started = Guarded::startThread("DomainCheckTask", [task = std::move(task)]() mutable {
        // The count goes down on every way out, so whoever waits for it is not held.
        Guarded::run("DomainCheckTask", [&task] { task->run(); });
        task.reset();
        s_liveThreads.fetch_sub(1);
    });
    if (!started)
        s_liveThreads.fetch_sub(1);
    return started;
}

int DomainCheckTask::liveThreads()
{
    return s_liveThreads.load();
}
