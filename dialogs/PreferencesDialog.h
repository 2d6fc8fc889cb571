#pragma once

#include <QDialog>

#include <array>

class QCheckBox;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
struct ProgramState;

// The modal dialog of Tools > Preferences: which web figures a scan fetches, the thread
// limit, and which result columns are shown. It only reads the current values and
// reports the user's choice in plain fields; the caller applies them when `cancelled`
// is false (Save). Cancel and the close box leave `cancelled` true.
class PreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int ResultColumnCount = 13;

    // The dialog is always modal, whatever the flag says. The results table gives the
    // columns' current widths.
    PreferencesDialog(QWidget *parent, bool modal, const ProgramState &state, const QTableView &resultsTable);

    bool cancelled = true;
    bool alexaRankFlag = true;
    bool alexaBlFlag = true;
    bool googlePrFlag = true;
    bool googleBlFlag = true;
    bool yahooBlFlag = true;
    std::array<bool, ResultColumnCount> columnShown = filledWith(true);
    int threadLimit = 0;

    bool isCancelled() const { return cancelled; }
    bool isColumnShown(int column) const { return columnShown.at(size_t(column)); }
    int getThreadLimit() const { return threadLimit; }

    QTabWidget *tabs() const { return m_tabs; }
    // The five scan boxes, in the order they are shown.
    const std::array<QCheckBox *, 5> &scanBoxes() const { return m_scanBoxes; }
    // Box i belongs to result column i.
    const std::array<QCheckBox *, ResultColumnCount> &columnBoxes() const { return m_columnBoxes; }
    QSpinBox *threadSpinner() const { return m_threadSpinner; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    void save();
    void cancel();

private:
    static std::array<bool, ResultColumnCount> filledWith(bool value);
    QWidget *buildScanTab();
    QWidget *buildColumnsTab();
    void buildButtons();
    void fillFrom(const ProgramState &state, const QTableView &resultsTable);

    QTabWidget *m_tabs = nullptr;
    std::array<QCheckBox *, 5> m_scanBoxes {};
    std::array<QCheckBox *, ResultColumnCount> m_columnBoxes {};
    QSpinBox *m_threadSpinner = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
