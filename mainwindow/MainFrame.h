#pragma once

#include "FilterCriteria.h"
#include "ProgramState.h"
#include "ProgramValues.h"

#include <QMainWindow>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class DomainSortProxy;
class DomainTableModel;
class DomainFilterWorker;
class QMenu;
class QStyle;
class QTableView;
class QToolBar;
class QToolButton;
class SettingsStore;
class StatusPane;
class WhoisChecker;

// The one main window: results table, status pane, tool bar, menus and pop-up menu.
// It owns the program-wide state for the whole run. Every action of its items is a
// method here; the listeners in Listeners.h only call them.
class MainFrame : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int SelectionColumnWidth = 20; // the check-box column, shown first

    // The program's entry: sets the look, posts the start-up and runs the event loop.
    // The command-line arguments are ignored.
    static int main(int argc, char **argv);

    // Tries the looks in turn: the Windows system look, our plastic look, Fusion.
    // Returns the name of the look that was set, or an empty text when none could be
    // (the toolkit's default then stays). makeStyle creates a look by name or returns null.
    using StyleMaker = std::function<QStyle *(const QString &name)>;
    static QString setLook(const StyleMaker &makeStyle);
    static QStyle *makeStyle(const QString &name);

    // Builds the whole window, loads the settings and passes the terms gate. When the
    // terms are declined the process ends inside (or, under a test's exit hook,
    // wasDeclined() turns true and the window must not be shown).
    MainFrame();
    ~MainFrame() override;

    bool wasDeclined() const { return m_declined; }

    // Program-wide values.
    ProgramState &state() { return m_state; }
    ProgramValues &values() { return m_values; }
    SettingsStore *settings() const { return m_settings.get(); }
    // The window's own whois checker (the filter run uses it).
    WhoisChecker *whoisChecker() const { return m_whoisChecker.get(); }

    // Controls.
    DomainTableModel *model() const { return m_model; }
    QTableView *view() const { return m_resultsTable; }
    StatusPane *statusPane() const { return m_statusPane; }
    QToolButton *startButton() const { return m_startButton; }
    QToolButton *stopButton() const { return m_stopButton; }
    QToolBar *toolBar() const { return m_toolBar; }
    QMenu *popupMenu() const { return m_popupMenu; }

    // The folder where the last data-file open or save ended; the next one starts there,
    // with the file name chosen last already filled in.
    QString fileChooserDirectory() const { return m_fileChooserDirectory; }
    void setFileChooserDirectory(const QString &directory) { m_fileChooserDirectory = directory; }
    QString fileChooserLastName() const { return m_fileChooserLastName; }
    void setFileChooserLastName(const QString &name) { m_fileChooserLastName = name; }

    // Replaces the status pane's content with a short text. Any thread; the text is
    // handed to the GUI thread. Once a text was written, a late start page never shows.
    void setStatusText(const QString &text);

    // Proxy lists (any thread for the draw).
    void buildActiveProxyLists();
    std::optional<QString> pickRandomProxy(int kind) const;

    // Results table view (GUI thread).
    int highlightedViewRow() const; // view position of the highlighted row, or -1
    int highlightedModelRow() const; // its model index, or -1 when no row is highlighted
    void suspendSorting();
    void resumeSorting();
    bool isSortingOn() const;
    void rememberColumnWidths();
    void setColumnShown(const QString &header, bool shown);

    // Actions of the menus, tool bar and pop-up (GUI thread).
    void confirmQuit();
    void hyperlinkUpdate(const QUrl &link);
    void printTable();

    // Row operations.
    void addDomains();
    void removeSelected();
    void removeHighlighted();
    void clearTable();
    void selectAll();
    void selectNone();
    void invertSelection();

    // Data file.
    void openDataFile();
    void saveDataFile();

    // Scans.
    void updateSelected();
    void updateHighlighted();
    void stopUpdate();

    // Tools and dialogs.
    void filterList();
    // The criteria of the last confirmed Filter List dialog, and the current (or last)
    // filter run, if any.
    const FilterCriteria &filterCriteria() const { return m_filterCriteria; }
    DomainFilterWorker *filterWorker() const { return m_filterWorker.get(); }
    void showWhoisDialog();
    void showStatistics();
    void showProxySettings();
    void showPreferences();
    void showAbout();
    void showFullWhois();

protected:
    // The close box does nothing by itself; MainFrameCloseHandler asks the quit question.
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Construction steps, in the order the constructor runs them.
    void buildPopupMenu();
    void buildStatusPane();
    void buildResultsTable();
    void buildToolBar();
    void buildMenus();
    void buildLayout();
    void applyBounds();
    void applyColumnWidths();
    bool passTermsGate();
    void showStartPage();
    void handDatePatternsToWhoisChecker();

    void setColumnLimits(int column, int minimum, int maximum);
    void keepColumnInLimits(int column, int newSize);

    ProgramState m_state;
    ProgramValues m_values;
    std::unique_ptr<WhoisChecker> m_whoisChecker;
    std::unique_ptr<SettingsStore> m_settings;

    DomainTableModel *m_model = nullptr;
    DomainSortProxy *m_sortProxy = nullptr;
    QTableView *m_resultsTable = nullptr;
    StatusPane *m_statusPane = nullptr;
    QToolBar *m_toolBar = nullptr;
    QToolButton *m_startButton = nullptr;
    QToolButton *m_stopButton = nullptr;
    QMenu *m_popupMenu = nullptr;
    QString m_fileChooserDirectory;
    QString m_fileChooserLastName;

    // Per model column: the width limits set when a column is hidden or shown again.
    struct ColumnLimits
    {
        int minimum = 0;
        int maximum = -1; // -1: no limit
    };
    std::array<ColumnLimits, 14> m_columnLimits {};
    bool m_applyingWidths = false;
    bool m_declined = false;
    QUrl m_startPageAddress; // links of the start page are resolved against it
    FilterCriteria m_filterCriteria;
    // Destroyed before the model and the checker (members go before the base's
    // children), so a run still going is stopped while the table exists.
    std::shared_ptr<DomainFilterWorker> m_filterWorker;
};
