#include "WhoisInfoDialog.h"

#include "WhoisChecker.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kGapBeforeField = 64; // flexible, this wide at its preferred size
constexpr int kFieldWidth = 325;
constexpr int kGapBelowRow = 18;
constexpr QSize kResultSize(551, 330);
constexpr int kGapAboveOk = 12; // wider than the layout's own gaps
constexpr int kOkLeft = 222; // from the dialog's left edge
constexpr int kGapAfterOk = 290; // flexible, this wide at its preferred size
} // namespace

WhoisInfoDialog::WhoisInfoDialog(QWidget *parent, bool /*modal*/, ProgramState &state)
    : QDialog(parent)
    , m_state(&state)
{
    setModal(true);
    setWindowTitle(QStringLiteral("Whois Info"));
    buildControls();
    buildLayout();
}

void WhoisInfoDialog::buildControls()
{
    m_domainLabel = new QLabel(QStringLiteral("Domain name:"), this);
    m_domainField = new QLineEdit(this);
    m_domainField->setFixedWidth(kFieldWidth);
    m_checkButton = new QPushButton(QStringLiteral("&Check!"), this);
    m_okButton = new QPushButton(QStringLiteral("  &Ok  "), this);
    // No default button: Enter in the field checks the name and nothing else.
    for (QPushButton *button : {m_checkButton, m_okButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    m_resultArea = new QPlainTextEdit(this);
    m_resultArea->setReadOnly(true);
    m_resultArea->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_resultArea->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_resultArea->setFixedSize(kResultSize);

    m_resultMenu = new QMenu(this);
    QAction *copy = m_resultMenu->addAction(QStringLiteral("&Copy"));
    QAction *selectAll = m_resultMenu->addAction(QStringLiteral("Select &All"));
    // The menu comes up the platform's way for context menus (right button, menu key).
    m_resultArea->setContextMenuPolicy(Qt::CustomContextMenu);

    connect(m_checkButton, &QPushButton::clicked, this, &WhoisInfoDialog::checkDomain);
    connect(m_domainField, &QLineEdit::returnPressed, this, &WhoisInfoDialog::checkDomain);
    connect(m_okButton, &QPushButton::clicked, this, &WhoisInfoDialog::closeDialog);
    connect(selectAll, &QAction::triggered, this, &WhoisInfoDialog::selectAllResult);
    connect(copy, &QAction::triggered, this, &WhoisInfoDialog::copyResult);
    connect(m_resultArea, &QPlainTextEdit::customContextMenuRequested, this, &WhoisInfoDialog::showResultMenu);
}

void WhoisInfoDialog::buildLayout()
{
    auto *layout = new QVBoxLayout(this);
    // Sized to its contents and not resizable.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *row = new QHBoxLayout;
    row->addWidget(m_domainLabel, 0, Qt::AlignBaseline);
    row->addSpacerItem(new QSpacerItem(kGapBeforeField, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(m_domainField, 0, Qt::AlignBaseline);
    row->addWidget(m_checkButton, 0, Qt::AlignBaseline);
    layout->addLayout(row);
    layout->addSpacing(kGapBelowRow);
    layout->addWidget(m_resultArea);

    auto *buttons = new QHBoxLayout;
    const int leftMargin = layout->contentsMargins().left();
    buttons->addSpacing(std::max(0, kOkLeft - leftMargin));
    buttons->addWidget(m_okButton);
    buttons->addSpacerItem(new QSpacerItem(kGapAfterOk, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addSpacing(kGapAboveOk);
    layout->addLayout(buttons);

    // Tab goes the way the controls stand on screen, top to bottom.
    setTabOrder(m_domainField, m_checkButton);
    setTabOrder(m_checkButton, m_resultArea);
    setTabOrder(m_resultArea, m_okButton);
}

void WhoisInfoDialog::setResultText(const QString &text)
{
    m_resultArea->setPlainText(text);
}

void WhoisInfoDialog::checkDomain()
{
    // A new checker per check, so a proxy is drawn afresh; the name goes out as typed.
    WhoisChecker checker(*m_state);
    setResultText(checker.getFullWhois(m_domainField->text()));
    QTextCursor cursor = m_resultArea->textCursor();
    cursor.setPosition(0);
    m_resultArea->setTextCursor(cursor);
    m_resultArea->ensureCursorVisible();
}

void WhoisInfoDialog::copyResult()
{
    const QTextCursor cursor = m_resultArea->textCursor();
    if (!cursor.hasSelection())
        return; // the clipboard keeps what it held
    // The document marks line ends with U+2029; the clipboard gets plain line feeds.
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    QGuiApplication::clipboard()->setText(text);
}

void WhoisInfoDialog::selectAllResult()
{
    m_resultArea->selectAll();
    m_resultArea->setFocus();
}

void WhoisInfoDialog::closeDialog()
{
    accept();
}

void WhoisInfoDialog::showResultMenu(const QPoint &position)
{
    m_resultMenu->popup(m_resultArea->viewport()->mapToGlobal(position));
}
