#pragma once

#include "Guarded.h"
#include "MainFrame.h"

#include <QObject>

// One small listener per menu item, tool-bar button and pop-up item. Each holds the main
// window and only runs the window's action for its item; several items share an action.
// Connected as: connect(action, &QAction::triggered, frame, MenuExitListener{{frame}}).
// An action stopped by an exception is printed and ends there; nothing reaches the event
// loop, and the window goes on.
template<void (MainFrame::*Action)()>
struct FrameListener
{
    MainFrame *frame;
    void operator()() const
    {
        Guarded::run("MainFrame", [this] { (frame->*Action)(); });
    }
};

// Tool bar
struct StartUpdateButtonListener : FrameListener<&MainFrame::updateSelected>
{ };
struct StopUpdateButtonListener : FrameListener<&MainFrame::stopUpdate>
{ };
struct OpenDataFileButtonListener : FrameListener<&MainFrame::openDataFile>
{ };
struct SaveDataFileButtonListener : FrameListener<&MainFrame::saveDataFile>
{ };
struct AddDomainsButtonListener : FrameListener<&MainFrame::addDomains>
{ };

// File menu
struct MenuOpenDomainListListener : FrameListener<&MainFrame::openDataFile>
{ };
struct MenuSaveDomainListListener : FrameListener<&MainFrame::saveDataFile>
{ };
struct MenuPrintListener : FrameListener<&MainFrame::printTable>
{ };
struct MenuExitListener : FrameListener<&MainFrame::confirmQuit>
{ };

// Edit menu
struct MenuAddDomainListener : FrameListener<&MainFrame::addDomains>
{ };
struct MenuClearTableListener : FrameListener<&MainFrame::clearTable>
{ };
struct MenuDeleteHighlightedListener : FrameListener<&MainFrame::removeHighlighted>
{ };
struct MenuUpdateHighlightedListener : FrameListener<&MainFrame::updateHighlighted>
{ };
struct MenuUpdateSelectedListener : FrameListener<&MainFrame::updateSelected>
{ };
struct MenuRemoveSelectedListener : FrameListener<&MainFrame::removeSelected>
{ };
struct MenuSelectAllListener : FrameListener<&MainFrame::selectAll>
{ };
struct MenuSelectNoneListener : FrameListener<&MainFrame::selectNone>
{ };
struct MenuInvertSelectionListener : FrameListener<&MainFrame::invertSelection>
{ };
struct MenuFilterListListener : FrameListener<&MainFrame::filterList>
{ };

// Tools menu
struct MenuWhoisListener : FrameListener<&MainFrame::showWhoisDialog>
{ };
struct MenuResultsStatisticsListener : FrameListener<&MainFrame::showStatistics>
{ };
struct MenuProxySettingsListener : FrameListener<&MainFrame::showProxySettings>
{ };
struct MenuPreferencesListener : FrameListener<&MainFrame::showPreferences>
{ };

// Help menu
struct MenuAboutListener : FrameListener<&MainFrame::showAbout>
{ };

// Pop-up menu of the results table
struct PopupFullWhoisListener : FrameListener<&MainFrame::showFullWhois>
{ };
struct PopupAddDomainsListener : FrameListener<&MainFrame::addDomains>
{ };
struct PopupUpdateHighlightedListener : FrameListener<&MainFrame::updateHighlighted>
{ };
struct PopupRemoveHighlightedListener : FrameListener<&MainFrame::removeHighlighted>
{ };
struct PopupClearTableListener : FrameListener<&MainFrame::clearTable>
{ };
struct PopupUpdateSelectedListener : FrameListener<&MainFrame::updateSelected>
{ };
struct PopupRemoveSelectedListener : FrameListener<&MainFrame::removeSelected>
{ };
struct PopupSelectAllListener : FrameListener<&MainFrame::selectAll>
{ };
struct PopupSelectNoneListener : FrameListener<&MainFrame::selectNone>
{ };
struct PopupInvertSelectionListener : FrameListener<&MainFrame::invertSelection>
{ };
struct PopupFilterListListener : FrameListener<&MainFrame::filterList>
{ };

// Reacts only to the user asking to close the main window: asks the quit question
// instead of closing. Every other window event passes through untouched.
class MainFrameCloseHandler : public QObject
{
public:
    explicit MainFrameCloseHandler(MainFrame *frame);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MainFrame *m_frame;
};

// The start-up task, run once on the GUI event thread: builds the main window, hands it
// its close handler and shows it. A declined terms gate leaves no window to show.
struct MainFrameStarter
{
    MainFrame *operator()() const;
};
