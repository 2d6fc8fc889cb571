#include "MainFrame.h"

#include "DomainFilterWorker.h"
#include "DomainTableModel.h"
#include "FIlterUpDialog.h"
#include "UserPrompts.h"

#include <QProgressDialog>

// The filter run: criteria from the Filter List dialog, applied in the background.

void MainFrame::filterList()
{
    if (m_model->rowCount() == 0) {
        UserPrompts::information(this, QString(), m_values.noDomainsMessage);
        return;
    }
    FIlterUpDialog dialog(this, true);
    UserPrompts::execDialog(dialog);
    if (dialog.criteria.cancelled)
        return;
    m_filterCriteria = dialog.criteria;
    if (!m_filterCriteria.anyTld()) {
        UserPrompts::error(this, QStringLiteral("Invalid input"), QStringLiteral("At least 1 TLD must be selected"));
        return;
    }
    setStatusText(QStringLiteral("Processing ...  Please wait ..."));
    // View rows and model rows coincide during the run.
    suspendSorting();

    // No other action of the window may start during the run; the progress box, a
    // window of its own, stays usable.
    setEnabled(false);
    auto *progress = new QProgressDialog(
        QStringLiteral("I'm working now, please wait..."), QStringLiteral("Cancel"), 0, m_model->rowCount(), this);
    // Not modal: the window is disabled anyway, and a modal box would run the event
    // loop inside every progress update.
    progress->setWindowModality(Qt::NonModal);
    progress->setAutoClose(true);
    progress->setEnabled(true);
    m_filterWorker = std::make_shared<DomainFilterWorker>(*this, m_filterCriteria, progress);
    m_filterWorker->start();
}
