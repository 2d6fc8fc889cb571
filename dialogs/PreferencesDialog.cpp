/*
 * Builds a two-tab settings dialog, fills its widgets from the program state and the results
 * table's column widths, and on Save copies every widget into public fields before accepting. Scan
 * box i maps to a fixed flag, and column box i to columnShown[i]. Cancel sets `cancelled` and
 * rejects; the fields keep their defaults then.
 */
#include "PreferencesDialog.h"

#include "DialogLayout.h"

#include "DomainTableModel.h"
#include "ProgramState.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <limits>

namespace {
// Smallest size of the tab widget, and so of the dialog's content area.
constexpr QSize kTabsSize(446, 329);
constexpr int kSpinnerGap = 3;
constexpr int kSpinnerWidth = 42;
constexpr int kLeftColumnBoxes = 8; // the rest stand beside the first ones, on the right
} // namespace

PreferencesDialog::PreferencesDialog(
    QWidget *parent, bool /*modal*/, const ProgramState &state, const QTableView &resultsTable)
    : QDialog(parent)
{
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose, false); // the caller owns it and reads it after closing

    m_tabs = new QTabWidget(this);
    m_tabs->setMinimumSize(kTabsSize);
    m_tabs->addTab(buildScanTab(), QStringLiteral("Scan Settings"));
    m_tabs->addTab(buildColumnsTab(), QStringLiteral("Columns View"));
    m_tabs->setCurrentIndex(0);
    buildButtons();

    DialogLayout::contentOverButtons(*this, m_tabs, {m_saveButton, m_cancelButton});

    fillFrom(state, resultsTable);
}

// Gives the default of columnShown: every column shown.
std::array<bool, PreferencesDialog::ResultColumnCount> PreferencesDialog::filledWith(bool value)
{
    std::array<bool, ResultColumnCount> all {};
    all.fill(value);
    return all;
}

QWidget *PreferencesDialog::buildScanTab()
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    const std::array<QString, 5> texts {QStringLiteral("Alexa Rank"), QStringLiteral("Alexa Links"),
        QStringLiteral("Google Page Rank"), QStringLiteral("Google Back Links"), QStringLiteral("Yahoo Back Links")};
    // The order of texts fixes the index that fillFrom and save use for each scan.
    for (size_t i = 0; i < texts.size(); ++i) {
        m_scanBoxes[i] = new QCheckBox(texts[i], tab);
        layout->addWidget(m_scanBoxes[i]);
    }

    // Whole numbers from 1 up; text below 1 or not a number is not taken (the spinner
    // falls back to its last value when editing ends).
    m_threadSpinner = new QSpinBox(tab);
    m_threadSpinner->setRange(1, std::numeric_limits<int>::max());
    m_threadSpinner->setSingleStep(1);
    m_threadSpinner->setFixedWidth(kSpinnerWidth);
    m_threadSpinner->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    auto *threads = new QHBoxLayout;
    threads->setSpacing(kSpinnerGap);
    threads->addWidget(new QLabel(QStringLiteral("Maximum threads for scanning (default : 4) :"), tab));
    threads->addWidget(m_threadSpinner);
    threads->addStretch(1);
    layout->addLayout(threads);
    layout->addStretch(1);
    return tab;
}

QWidget *PreferencesDialog::buildColumnsTab()
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    layout->addWidget(new QLabel(QStringLiteral("Show / Hide Columns"), tab));
    auto *grid = new QGridLayout;
    // fillFrom later matches each box's text against the results table's header texts.
    for (int column = 0; column < ResultColumnCount; ++column) {
        auto *box = new QCheckBox(DomainTableModel::columnName(column), tab);
        m_columnBoxes[size_t(column)] = box;
        // With 13 columns, boxes 0 to 7 fill column 0 and boxes 8 to 12 take rows 0 to 4 of column
        // 1.
        if (column < kLeftColumnBoxes)
            grid->addWidget(box, column, 0);
        else
            grid->addWidget(box, column - kLeftColumnBoxes, 1);
    }
    layout->addLayout(grid);
    layout->addStretch(1);
    return tab;
}

void PreferencesDialog::buildButtons()
{
    m_saveButton = new QPushButton(QStringLiteral("&Save"), this);
    m_cancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    // Both buttons take the wider of the two hinted widths, so they match.
    const int width = std::max(m_saveButton->sizeHint().width(), m_cancelButton->sizeHint().width());
    m_saveButton->setFixedWidth(width);
    m_cancelButton->setFixedWidth(width);
    connect(m_saveButton, &QPushButton::clicked, this, &PreferencesDialog::save);
    connect(m_cancelButton, &QPushButton::clicked, this, &PreferencesDialog::cancel);
}

void PreferencesDialog::fillFrom(const ProgramState &state, const QTableView &resultsTable)
{
    // Same order as the scan boxes: index 0 is Alexa Rank through index 4, Yahoo Back Links.
    const std::array<bool, 5> scans {state.scanAlexaRank.load(), state.scanAlexaBl.load(), state.scanGooglePr.load(),
        state.scanGoogleBl.load(), state.scanYahooBl.load()};
    for (size_t i = 0; i < scans.size(); ++i)
        m_scanBoxes[i]->setChecked(scans[i]);

    // A limit below 1 can only come from a settings file edited by hand; the spinner
    // shows 1 then, the smallest limit with which a scan still makes progress.
    m_threadSpinner->setValue(std::max(1, state.maxThreads.load()));

    // Each box follows the width of the table's column with the same header text.
    const QAbstractItemModel *model = resultsTable.model();
    // A zero width counts as hidden. A box whose text matches no header stays unchecked; if
    // several headers match, the last one decides. Without a model no box is touched.
    for (QCheckBox *box : m_columnBoxes) {
        for (int c = 0; model && c < model->columnCount(); ++c) {
            if (model->headerData(c, Qt::Horizontal).toString() == box->text())
                box->setChecked(resultsTable.columnWidth(c) > 0);
        }
    }
}

// Copies the widget states into the public fields; the flag order follows the scan-box indexes set
// in buildScanTab.
void PreferencesDialog::save()
{
    cancelled = false;
    alexaRankFlag = m_scanBoxes[0]->isChecked();
    alexaBlFlag = m_scanBoxes[1]->isChecked();
    googlePrFlag = m_scanBoxes[2]->isChecked();
    googleBlFlag = m_scanBoxes[3]->isChecked();
    yahooBlFlag = m_scanBoxes[4]->isChecked();
    for (size_t i = 0; i < m_columnBoxes.size(); ++i)
        columnShown[i] = m_columnBoxes[i]->isChecked();
    m_threadSpinner->interpretText(); // a value typed but not yet confirmed counts
    // Always at least 1, since the spinner's range starts there.
    threadLimit = m_threadSpinner->value();
    accept();
}

// reject leaves the other fields as they were.
void PreferencesDialog::cancel()
{
    cancelled = true;
    reject();
}
