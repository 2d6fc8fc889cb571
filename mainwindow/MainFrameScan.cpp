#include "MainFrame.h"

#include "DomainTableModel.h"
#include "ResultTexts.h"
#include "ScanControlsAdapter.h"
#include "ScanThread.h"
#include "UserPrompts.h"

// Scan requests: update the marked or the highlighted rows, stop the dispatching.
// Each request prepares its scan on the GUI thread and hands it to a scan thread of its
// own; none of them waits for anything.

namespace {

// The indices of the marked rows in model order, each followed by a comma ("0,3,7,").
QString markedRows(const DomainTableModel &model)
{
    QString rows;
    const int count = model.size();
    for (int i = 0; i < count; ++i) {
        if (model.isMarked(i))
            rows += QString::number(i) + u',';
    }
    return rows;
}

} // namespace

void MainFrame::updateSelected()
{
    if (m_model->size() == 0) {
        UserPrompts::information(this, QString(), m_values.noDomainsMessage);
        return;
    }
    QString rows = markedRows(*m_model);
    if (rows.isEmpty()) {
        if (!UserPrompts::question(this, QStringLiteral("Scan all domains?"),
                QStringLiteral("No domain names selected, \nDo you want to scan all?")))
            return;
        const int count = m_model->size();
        for (int i = 0; i < count; ++i)
            m_model->setValueAt(true, i, Column::Selected);
        rows = markedRows(*m_model);
    }
    if (rows.isEmpty())
        return;
    // Made here, on the GUI thread: the scan takes hold of the listed rows right now.
    ScanThread::start(std::make_unique<ScanThread>(*m_model, m_state, ScanControlsAdapter::of(*this), rows));
}

void MainFrame::updateHighlighted()
{
    // The highlighted row as the model knows it: with the table sorted, the position in
    // the view names another row of the model, and the user means the row they see.
    // With nothing highlighted the scan dispatches nothing and just ends as every scan
    // does ("0 domain(s) scanned").
    const int row = highlightedModelRow();
    ScanThread::start(std::make_unique<ScanThread>(*m_model, m_state, ScanControlsAdapter::of(*this), row));
}

void MainFrame::stopUpdate()
{
    const std::shared_ptr<ScanControlsAdapter> controls = ScanControlsAdapter::of(*this);
    controls->setStartEnabled(true);
    controls->setStopEnabled(false);
}
