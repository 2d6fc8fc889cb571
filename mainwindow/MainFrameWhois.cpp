#include "MainFrame.h"

#include "DomainTableModel.h"
#include "ResultTexts.h"
#include "ThreadHandoff.h"
#include "UserPrompts.h"
#include "WhoisInfoDialog.h"
#include "WhoisLookupTask.h"

#include <QPointer>

// The Whois Info dialog, from the Tools menu and, with the full whois, from the pop-up.

namespace {

// Carries finished lookups to the GUI thread. Made on the GUI thread at the first full
// whois and kept for the whole run, so a lookup thread that outlives its window still
// hands over to a living object.
ThreadHandoff &lookupHandoff()
{
    static ThreadHandoff *handoff = new ThreadHandoff;
    return *handoff;
}

// On the GUI thread: the text goes into the dialog, which is then shown until the user
// closes it, and disposed. A dialog already gone with its window receives nothing.
void showLookupResult(const QPointer<WhoisInfoDialog> &dialog, const QString &text)
{
    if (!dialog)
        return;
    dialog->setResultText(text);
    UserPrompts::execDialog(*dialog);
    delete dialog.data();
}

} // namespace

void MainFrame::showWhoisDialog()
{
    WhoisInfoDialog dialog(this, true, m_state);
    UserPrompts::execDialog(dialog);
}

void MainFrame::showFullWhois()
{
    // The row the user sees highlighted, also in a sorted view.
    const int row = highlightedModelRow();
    if (row < 0)
        return;
    const QString domain = m_model->valueAt(row, Column::DomainName).toString();
    const QPointer<WhoisInfoDialog> dialog = new WhoisInfoDialog(this, true, m_state);
    ThreadHandoff &handoff = lookupHandoff();
    WhoisLookupTask::start(WhoisLookupTask(m_state, domain,
        [&handoff, dialog](const QString &text) { handoff.post([dialog, text] { showLookupResult(dialog, text); }); }));
}
