#include "AboutDialog.h"
#include "DomainTableModel.h"
#include "MainFrame.h"
#include "ResultTexts.h"
#include "TextReportDialog.h"
#include "UserPrompts.h"

// The statistics report and the About box.

namespace {

struct AvailabilityCounts
{
    int available = 0;
    int registered = 0;
    int other = 0;
};

// Each Availability cell is read once, so a row counts in exactly one group even while
// a scan writes into the table. Anything but the exact texts (other letter case, "?",
// "Unknown TLD", "Checking...", a cell never written) counts as other.
AvailabilityCounts countAvailability(const DomainTableModel &model, int rows)
{
    AvailabilityCounts counts;
    for (int row = 0; row < rows; ++row) {
        const QString text = model.valueAt(row, Column::Availability).toString();
        if (text == ResultText::Taken)
            ++counts.registered;
        else if (text == ResultText::Available)
            ++counts.available;
        else
            ++counts.other;
    }
    return counts;
}

QString statisticsReport(const AvailabilityCounts &counts, int rows)
{
    return QStringLiteral("Available domain(s) : ") + QString::number(counts.available)
        + QStringLiteral("\nRegistered domain(s) : ") + QString::number(counts.registered)
        + QStringLiteral("\nUnknown / not scanned : ") + QString::number(counts.other)
        + QStringLiteral("\n------------------------------------------\n\n") + QStringLiteral("Total domains : ")
        + QString::number(rows);
}

} // namespace

void MainFrame::showStatistics()
{
    const int rows = m_model->rowCount();
    const QString report = statisticsReport(countAvailability(*m_model, rows), rows);

    TextReportDialog dialog(this, true);
    dialog.setWindowTitle(QStringLiteral("Scan results statistics"));
    dialog.setText(report);
    UserPrompts::execDialog(dialog);
}

void MainFrame::showAbout()
{
    AboutDialog dialog(this, true, m_values.version);
    UserPrompts::execDialog(dialog);
}
