#include "DomainFilterWorker.h"

#include "DomainTableModel.h"
#include "FreedMemory.h"
#include "Guarded.h"
#include "MainFrame.h"
#include "PackedCells.h"
#include "ResultTexts.h"
#include "TextFields.h"
#include "ThreadHandoff.h"
#include "WhoisChecker.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QTimer>

#include <array>
#include <chrono>
#include <climits>
#include <utility>

namespace {

// The progress box decides this long after the start whether the run will last...
constexpr int kEstimateAfterMs = 500;
// ...and opens when the whole run is expected to take longer than this.
constexpr qint64 kShowWhenLongerMs = 2000;
// The walk reads the names of this many rows at a time.
constexpr int kRowsPerRead = 256;
// Rejected rows are gathered and handed to the GUI thread about this often: each batch
// costs the GUI thread one pass over the table, however many rows it takes out.
constexpr std::chrono::milliseconds kRemovalInterval {100};

bool tldChosen(const FilterCriteria &c, const QString &tld)
{
    const std::array<std::pair<const char16_t *, bool>, 8> tlds {
        {{u"com", c.tldCom}, {u"net", c.tldNet}, {u"org", c.tldOrg}, {u"us", c.tldUs}, {u"info", c.tldInfo},
            {u"biz", c.tldBiz}, {u"cc", c.tldCc}, {u"mobi", c.tldMobi}}};
    for (const auto &[name, chosen] : tlds) {
        if (chosen && tld == QStringView(name))
            return true;
    }
    return false;
}

} // namespace

bool DomainFilterWorker::passesTypeTest(const FilterCriteria &c, const QString &domain)
{
    const QString pattern = WhoisChecker::getNamePattern(domain);
    if (c.lettersOnly && (pattern.contains(u'N') || pattern.contains(u'-')))
        return false;
    if (c.numbersOnly && (pattern.contains(u'L') || pattern.contains(u'-')))
        return false;
    const std::array<std::pair<const char16_t *, bool>, 10> patterns {{{u"LLL", c.typeLLL}, {u"LLLL", c.typeLLLL},
        {u"LLLLL", c.typeLLLLL}, {u"L-L", c.typeL_L}, {u"L-L-L", c.typeL_L_L}, {u"NNN", c.typeNNN},
        {u"NNNN", c.typeNNNN}, {u"NNNNN", c.typeNNNNN}, {u"LL-L", c.typeLL_L}, {u"L-LL", c.typeL_LL}}};
    bool anyChosen = false;
    bool equalsChosen = false;
    for (const auto &[text, chosen] : patterns) {
        anyChosen = anyChosen || chosen;
        equalsChosen = equalsChosen || (chosen && pattern == QStringView(text));
    }
    if (anyChosen && !equalsChosen)
        return false;
    return tldChosen(c, WhoisChecker::getTld(domain));
}

bool DomainFilterWorker::passesKeywordTest(const FilterCriteria &c, const QString &domain)
{
    // Empty lines at the end do not count; an empty line before a keyword is the empty
    // keyword, which every name contains.
    const QStringList keywords = TextFields::split(c.keywords, u'\n');
    const QString name = WhoisChecker::getName(domain);
    bool found = false;
    for (const QString &keyword : keywords)
        found = found || name.contains(keyword, Qt::CaseSensitive);
    return found && tldChosen(c, WhoisChecker::getTld(domain));
}

DomainFilterWorker::RowFate DomainFilterWorker::fateOf(const FilterCriteria &c, const QString &domain)
{
    const bool byKeywords = !c.keywords.isEmpty();
    const bool keep = byKeywords ? passesKeywordTest(c, domain) : passesTypeTest(c, domain);
    if (!keep)
        return c.removeMode ? RowFate::Removed : RowFate::Unmarked;
    if (c.selectMode)
        return RowFate::Marked;
    // Kept in remove mode: the keyword test clears the mark first, the type test leaves it.
    return byKeywords ? RowFate::Unmarked : RowFate::Unchanged;
}

DomainFilterWorker::DomainFilterWorker(MainFrame &window, const FilterCriteria &criteria, QProgressDialog *progress)
    : m_window(window)
    , m_criteria(criteria)
    , m_progress(progress)
    , m_handoff(new ThreadHandoff(this))
{
    connect(progress, &QProgressDialog::canceled, this, [this] { m_cancelled = true; });
}

DomainFilterWorker::~DomainFilterWorker()
{
    m_tearingDown = true;
    if (m_thread.joinable()) {
        m_cancelled = true;
        // The walk may be waiting for a row removal that only the GUI thread can do.
        while (!m_walkEnded.load()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (m_thread.joinable())
            m_thread.join();
    }
    delete m_progress.data();
}

void DomainFilterWorker::start()
{
    m_running = true;
    // The progress box never opens by the toolkit's own estimate; ours decides below.
    m_progress->setMinimumDuration(INT_MAX);
    m_progress->setValue(0);
    QTimer::singleShot(kEstimateAfterMs, this, &DomainFilterWorker::showProgressPerEstimate);
    const bool started = Guarded::run("DomainFilterWorker", [this] {
        m_thread = std::thread([this] {
            // A walk stopped by a failure ends like a cancelled one: the rows done keep
            // their state and the completion step still gives the window back.
            if (!Guarded::run("DomainFilterWorker", [this] { doInBackground(); }))
                m_failed = true;
            // The rows rejected last leave the table before the completion step, which
            // comes after them through the same queue.
            Guarded::run("DomainFilterWorker", [this] { sendRemovals(); });
            m_walkEnded = true;
            Guarded::run("DomainFilterWorker", [this] { m_handoff->post([this] { done(); }); });
        });
    });
    if (!started) {
        // No thread for the walk: the run ends at once, nothing filtered.
        m_failed = true;
        m_walkEnded = true;
        done();
    }
}

void DomainFilterWorker::showProgressPerEstimate()
{
    if (!m_running || !m_progress || m_cancelled.load())
        return;
    const qint64 total = m_progress->maximum();
    const qint64 doneRows = m_count.load();
    // The whole run at the pace so far; nothing done yet means no end in sight.
    const bool lasts = doneRows <= 0 || kEstimateAfterMs * total / doneRows > kShowWhenLongerMs;
    if (lasts && doneRows < total)
        m_progress->show();
}

void DomainFilterWorker::reportProgress(int count)
{
    m_count = count;
    // At most one update waits on the GUI thread; it shows the latest count.
    if (m_progressPosted.exchange(true))
        return;
    m_handoff->post([this] {
        m_progressPosted = false;
        if (m_progress && !m_cancelled.load())
            m_progress->setValue(m_count.load());
    });
}

void DomainFilterWorker::doInBackground()
{
    const DomainTableModel &model = *m_window.model();
    // The walk goes by row identity, not by index: rows it rejected leave the table in
    // batches while it goes on, and the next row is always the one after the last seen.
    std::vector<std::pair<ResultTable::RowId, QString>> chunk;
    chunk.reserve(kRowsPerRead);
    ResultTable::RowId next = 1;
    int count = 0;
    auto lastSent = std::chrono::steady_clock::now();
    while (!m_cancelled.load()) {
        chunk.clear();
        model.visitRowsFrom(next, kRowsPerRead, [&](ResultTable::RowId id, const PackedCells &cells) {
            chunk.emplace_back(id, cells.text(Column::DomainName));
        });
        if (chunk.empty())
            break;
        next = chunk.back().first + 1;
        for (const auto &[id, domain] : chunk) {
            if (m_cancelled.load())
                break;
            reportProgress(++count);
            applyFate(id, fateOf(m_criteria, domain));
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastSent >= kRemovalInterval && !m_removalPending.load()) {
            sendRemovals();
            lastSent = now;
        }
    }
}

void DomainFilterWorker::applyFate(ResultTable::RowId row, RowFate fate)
{
    DomainTableModel &model = *m_window.model();
    switch (fate) {
    case RowFate::Marked: model.setCell(row, Column::Selected, true); break;
    case RowFate::Unmarked: model.setCell(row, Column::Selected, false); break;
    case RowFate::Unchanged: break;
    case RowFate::Removed: m_rejected.push_back(row); break;
    }
}

void DomainFilterWorker::sendRemovals()
{
    if (m_rejected.empty())
        return;
    // One batch on the way at a time: while the GUI thread is busy the next one grows,
    // so the removals never queue up behind each other.
    m_removalPending = true;
    m_handoff->post([this, rows = std::exchange(m_rejected, {})] {
        m_removedRows += m_window.model()->removeRowsById(rows);
        m_removalPending = false;
    });
}

void DomainFilterWorker::done()
{
    if (m_thread.joinable())
        m_thread.join(); // its last step was posting this
    if (m_tearingDown)
        return;
    m_running = false;
    m_window.resumeSorting();
    m_window.setStatusText(m_cancelled.load() || m_failed.load() ? QStringLiteral("Operation was interrupted")
                                                                 : QStringLiteral("Finished filtering"));
    // hide, not close: closing a progress box counts as pressing its Cancel.
    if (m_progress)
        m_progress->hide();
    m_window.setEnabled(true);
    // Once for the whole run, not after each batch: a trim walks every free block.
    returnMemoryOfRemovedRows(m_removedRows);
}
