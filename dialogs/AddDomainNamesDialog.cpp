#include "AddDomainNamesDialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {
constexpr QSize kAreaSize(445, 301);
constexpr int kGapAfterCancel = 30;
} // namespace

AddDomainNamesDialog::AddDomainNamesDialog(QWidget *parent, bool /*modal*/)
    : QDialog(parent)
{
    setModal(true);
    setWindowTitle(QStringLiteral("Add Domain Names"));

    buildInputPanel();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_inputPanel);
    buildButtons();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    buttons->addSpacing(kGapAfterCancel);
    layout->addLayout(buttons);
    layout->addStretch(1); // a taller window leaves the panel at its own height

    // The area's preferred size sets the panel's height; the dialog can grow wider and
    // taller, and a wider dialog widens the area.
    m_domainsArea->setMinimumSize(kAreaSize);
    adjustSize();
}

void AddDomainNamesDialog::buildInputPanel()
{
    m_inputPanel = new QGroupBox(QStringLiteral("Add domains"), this);
    m_inputPanel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *layout = new QVBoxLayout(m_inputPanel);
    m_promptLabel = new QLabel(QStringLiteral("Enter Domain Names (One domain per line) :"), m_inputPanel);
    layout->addWidget(m_promptLabel, 0, Qt::AlignLeft);

    // The plain-text area inserts a line break for Enter; pasted CR LF and lone CR line
    // ends become line breaks of the area as well, so no carriage return ends up inside
    // a name (see textWithLineFeeds for the text handed over).
    m_domainsArea = new QPlainTextEdit(m_inputPanel);
    m_domainsArea->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(m_domainsArea);
}

void AddDomainNamesDialog::buildButtons()
{
    m_okButton = new QPushButton(QStringLiteral("  &Ok  "), this);
    m_cancelButton = new QPushButton(QStringLiteral("&Cancel"), this);
    // No default button: Enter belongs to the text area.
    for (QPushButton *button : {m_okButton, m_cancelButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(m_okButton, &QPushButton::clicked, this, &AddDomainNamesDialog::okPressed);
    connect(m_cancelButton, &QPushButton::clicked, this, &AddDomainNamesDialog::cancelPressed);
}

QAbstractScrollArea *AddDomainNamesDialog::domainsScroll() const
{
    return m_domainsArea;
}

QString AddDomainNamesDialog::textWithLineFeeds(const QString &rawText)
{
    // The document keeps paragraph ends as U+2029 and Shift+Enter breaks as U+2028; the
    // caller splits at "\n" only, so every kind of line end is handed over as "\n".
    QString text = rawText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar end : {QChar(u'\r'), QChar(QChar::ParagraphSeparator), QChar(QChar::LineSeparator)})
        text.replace(end, u'\n');
    return text;
}

void AddDomainNamesDialog::okPressed()
{
    // The raw text keeps every character as typed (the plain-text form would turn
    // non-breaking spaces into blanks).
    enteredText = textWithLineFeeds(m_domainsArea->document()->toRawText());
    accept();
}

void AddDomainNamesDialog::cancelPressed()
{
    reject();
}
