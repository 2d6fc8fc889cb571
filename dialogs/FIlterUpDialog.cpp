/*
 * Builds the filter dialog from two tabs and a bottom row, then wires the boxes so that pattern
 * boxes and the two character-class boxes clear each other and each TLD box mirrors its twin on
 * the other tab. The widgets hold all state while the dialog is open; nothing is copied until Ok,
 * when okPressed reads every box, the mode and the keyword text into `criteria`, marks it not
 * cancelled and accepts. Cancel only rejects, leaving `criteria` as it was. The lookup methods
 * find boxes by their visible text, so a box's text must stay in step with okPressed.
 */
#include "FIlterUpDialog.h"

#include "AddDomainNamesDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// Both TLD panels are built from this list in this order, which is what lets coupleTldPairs pair
// boxes by index.
const QStringList kTldTexts = {QStringLiteral("COM"), QStringLiteral("NET"), QStringLiteral("ORG"),
    QStringLiteral("INFO"), QStringLiteral("US"), QStringLiteral("BIZ"), QStringLiteral("CC"), QStringLiteral("MOBI")};

// Ok's minimum width exceeds its size hint by twice the difference of the margins: 2 * (28 - 15) =
// 26 pixels.
constexpr int kOkMargin = 28;
constexpr int kCancelMargin = 15;
// The keyword area is sized to 5 lines of 20 'm' widths, plus its frame and document margin on
// both sides.
constexpr int kAreaRows = 5;
constexpr int kAreaColumns = 20;

// Exact, case-sensitive text match; returns the first hit, or null when no box has the text.
QCheckBox *findByText(const QList<QCheckBox *> &boxes, const QString &text)
{
    for (QCheckBox *box : boxes) {
        if (box->text() == text)
            return box;
    }
    return nullptr;
}

// An unknown text counts as unchecked rather than failing.
bool checkedByText(const QList<QCheckBox *> &boxes, const QString &text)
{
    const QCheckBox *box = findByText(boxes, text);
    return box && box->isChecked();
}

} // namespace

FIlterUpDialog::FIlterUpDialog(QWidget *parent, bool /*modal*/)
    : QDialog(parent)
{
    setModal(true);
    setWindowTitle(QStringLiteral("Filter List"));

    auto *layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->addTab(buildTypeTab(), QStringLiteral("By Type"));
    m_tabs->addTab(buildKeywordsTab(), QStringLiteral("By Keywords"));
    m_tabs->setCurrentIndex(0);
    layout->addWidget(m_tabs);
    // The pairs can only be coupled after both tabs exist, since each tab's TLD list is filled
    // while that tab is built.
    buildBottomRow(layout);
    coupleTldPairs();

    // Not resizable: the window keeps the size its contents ask for.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QWidget *FIlterUpDialog::buildTypeTab()
{
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    auto *outer = new QGroupBox(QStringLiteral("Filter list"), page);
    pageLayout->addWidget(outer);
    auto *outerLayout = new QHBoxLayout(outer);

    auto *typePanel = new QGroupBox(QStringLiteral("Domain Type"), outer);
    auto *grid = new QGridLayout(typePanel);
    const QStringList column
        = {QStringLiteral("LLL"), QStringLiteral("LLLL"), QStringLiteral("LLLLL"), QStringLiteral("L-L"),
            QStringLiteral("L-L-L"), QStringLiteral("NNN"), QStringLiteral("NNNN"), QStringLiteral("NNNNN")};
    for (int row = 0; row < column.size(); ++row) {
        auto *box = new QCheckBox(column[row], typePanel);
        grid->addWidget(box, row, 0);
        m_patternBoxes.append(box);
    }
    // The two patterns with a hyphen after two letters stand beside the first two rows.
    const QStringList beside = {QStringLiteral("LL-L"), QStringLiteral("L-LL")};
    for (int row = 0; row < beside.size(); ++row) {
        auto *box = new QCheckBox(beside[row], typePanel);
        grid->addWidget(box, row, 1);
        m_patternBoxes.append(box);
    }
    m_numbersOnly = new QCheckBox(QStringLiteral("Numbers Only"), typePanel);
    m_lettersOnly = new QCheckBox(QStringLiteral("Letters Only"), typePanel);
    // With eight patterns in column 0, the class boxes take rows 8 and 9, each spanning both
    // columns.
    grid->addWidget(m_numbersOnly, column.size(), 0, 1, 2);
    grid->addWidget(m_lettersOnly, column.size() + 1, 0, 1, 2);

    // clicked comes only from the user (mouse or the toggle key), never from
    // setChecked, so the clearing below does not set off further clearing.
    for (QCheckBox *box : std::as_const(m_patternBoxes))
        connect(box, &QCheckBox::clicked, this, &FIlterUpDialog::patternActivated);
    connect(m_lettersOnly, &QCheckBox::clicked, this, &FIlterUpDialog::characterClassActivated);
    connect(m_numbersOnly, &QCheckBox::clicked, this, &FIlterUpDialog::characterClassActivated);

    outerLayout->addWidget(typePanel, 0, Qt::AlignTop);
    outerLayout->addWidget(buildTldPanel(m_typeTldBoxes), 0, Qt::AlignTop);
    return page;
}

QWidget *FIlterUpDialog::buildKeywordsTab()
{
    auto *page = new QWidget;
    auto *layout = new QHBoxLayout(page);
    auto *keywordsPanel = new QGroupBox(QStringLiteral("Keywords"), page);
    auto *keywordsLayout = new QVBoxLayout(keywordsPanel);
    m_keywordsArea = new QPlainTextEdit(keywordsPanel);
    m_keywordsArea->setLineWrapMode(QPlainTextEdit::NoWrap);
    const QFontMetrics metrics(m_keywordsArea->font());
    const int frame
        = 2 * m_keywordsArea->frameWidth() + 2 * static_cast<int>(m_keywordsArea->document()->documentMargin());
    m_keywordsArea->setFixedSize(
        metrics.horizontalAdvance(u'm') * kAreaColumns + frame, metrics.lineSpacing() * kAreaRows + frame);
    keywordsLayout->addWidget(m_keywordsArea);
    layout->addWidget(keywordsPanel, 0, Qt::AlignTop);
    layout->addWidget(buildTldPanel(m_keywordTldBoxes), 0, Qt::AlignTop);
    return page;
}

// The panel is created without a parent and gets one when the caller adds it to a layout. Boxes
// are appended to the given list in kTldTexts order.
QWidget *FIlterUpDialog::buildTldPanel(QList<QCheckBox *> &boxes)
{
    auto *panel = new QGroupBox(QStringLiteral("TLD"));
    auto *layout = new QVBoxLayout(panel);
    for (const QString &text : kTldTexts) {
        auto *box = new QCheckBox(text, panel);
        layout->addWidget(box);
        boxes.append(box);
    }
    return panel;
}

void FIlterUpDialog::buildBottomRow(QVBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    m_selectMode = new QRadioButton(QStringLiteral("Select Mode"), this);
    m_removeMode = new QRadioButton(QStringLiteral("Remove Mode"), this);
    auto *modes = new QButtonGroup(this);
    modes->setExclusive(true);
    modes->addButton(m_selectMode);
    modes->addButton(m_removeMode);
    // Select Mode is the default; the exclusive group keeps exactly one mode checked from here on.
    m_selectMode->setChecked(true);

    m_okButton = new QPushButton(QStringLiteral("&Ok"), this);
    m_cancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    // Ok has the wider side margins.
    m_okButton->setMinimumWidth(m_okButton->sizeHint().width() + 2 * (kOkMargin - kCancelMargin));
    for (QPushButton *button : {m_okButton, m_cancelButton}) {
        button->setAutoDefault(false); // Enter belongs to the keyword area
        button->setDefault(false);
    }
    connect(m_okButton, &QPushButton::clicked, this, &FIlterUpDialog::okPressed);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    row->addWidget(m_selectMode);
    row->addWidget(m_removeMode);
    row->addStretch(1);
    row->addWidget(m_okButton);
    row->addWidget(m_cancelButton);
    layout->addLayout(row);
}

// Both lists come from kTldTexts, so index i names the same TLD in each.
void FIlterUpDialog::coupleTldPairs()
{
    // setChecked with the state a box already has emits nothing, so the pair settles
    // after one round.
    for (int i = 0; i < m_typeTldBoxes.size(); ++i) {
        QCheckBox *onType = m_typeTldBoxes[i];
        QCheckBox *onKeywords = m_keywordTldBoxes[i];
        // toggled fires on setChecked as well as on clicks, so a change on either tab spreads:
        // ticking COM on By Type checks COM on By Keywords, whose toggled calls setChecked(true)
        // on the already ticked first box, which emits nothing.
        connect(onType, &QCheckBox::toggled, onKeywords, &QCheckBox::setChecked);
        connect(onKeywords, &QCheckBox::toggled, onType, &QCheckBox::setChecked);
    }
}

// A pattern click unticks both character-class boxes; the other pattern boxes keep their state, so
// several patterns can be chosen together.
void FIlterUpDialog::patternActivated()
{
    m_lettersOnly->setChecked(false);
    m_numbersOnly->setChecked(false);
}

// Either class box unticks every pattern box but leaves the other class box, so Letters Only and
// Numbers Only can both be ticked.
void FIlterUpDialog::characterClassActivated()
{
    for (QCheckBox *box : std::as_const(m_patternBoxes))
        box->setChecked(false);
}

// Searched in order: patterns, the two class boxes, then the type-tab TLD boxes; the first match
// wins.
QCheckBox *FIlterUpDialog::typeBox(const QString &text) const
{
    if (QCheckBox *box = findByText(m_patternBoxes, text))
        return box;
    if (text == m_lettersOnly->text())
        return m_lettersOnly;
    if (text == m_numbersOnly->text())
        return m_numbersOnly;
    return findByText(m_typeTldBoxes, text);
}

QCheckBox *FIlterUpDialog::keywordTldBox(const QString &text) const
{
    return findByText(m_keywordTldBoxes, text);
}

// Boxes are read by text rather than by index, so a pattern text changed in buildTypeTab without
// changing it here yields false.
void FIlterUpDialog::okPressed()
{
    // Only the states at this moment count.
    const auto pattern
        = [this](const char16_t *text) { return checkedByText(m_patternBoxes, QString::fromUtf16(text)); };
    const auto tld = [this](const char16_t *text) { return checkedByText(m_typeTldBoxes, QString::fromUtf16(text)); };
    criteria.typeLLL = pattern(u"LLL");
    criteria.typeLLLL = pattern(u"LLLL");
    criteria.typeLLLLL = pattern(u"LLLLL");
    criteria.typeL_L = pattern(u"L-L");
    criteria.typeL_L_L = pattern(u"L-L-L");
    criteria.typeNNN = pattern(u"NNN");
    criteria.typeNNNN = pattern(u"NNNN");
    criteria.typeNNNNN = pattern(u"NNNNN");
    criteria.typeLL_L = pattern(u"LL-L");
    criteria.typeL_LL = pattern(u"L-LL");
    criteria.lettersOnly = m_lettersOnly->isChecked();
    criteria.numbersOnly = m_numbersOnly->isChecked();
    // TLDs come from the type tab only; the pairing keeps the keyword tab's boxes equal to them.
    criteria.tldCom = tld(u"COM");
    criteria.tldNet = tld(u"NET");
    criteria.tldOrg = tld(u"ORG");
    criteria.tldBiz = tld(u"BIZ");
    criteria.tldUs = tld(u"US");
    criteria.tldInfo = tld(u"INFO");
    criteria.tldCc = tld(u"CC");
    criteria.tldMobi = tld(u"MOBI");
    // The exclusive group makes these two flags opposite.
    criteria.selectMode = m_selectMode->isChecked();
    criteria.removeMode = m_removeMode->isChecked();
    // The whole text as typed, every line end as "\n", nothing trimmed.
    criteria.keywords = AddDomainNamesDialog::textWithLineFeeds(m_keywordsArea->document()->toRawText());
    // Only Ok clears the flag; Cancel and the close box reject without touching criteria.
    criteria.cancelled = false;
    accept();
}
