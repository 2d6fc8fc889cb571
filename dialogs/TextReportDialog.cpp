#include "TextReportDialog.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kReportWidth = 376;
constexpr int kReportHeight = 230;
constexpr int kButtonIndent = 163;
constexpr int kButtonGap = 19;
constexpr int kAreaColumns = 20;
constexpr int kAreaRows = 5;

} // namespace

TextReportDialog::TextReportDialog(QWidget *parent, bool /*modal*/)
    : QDialog(parent)
{
    setModal(true);

    m_reportArea = new QPlainTextEdit(this);
    m_reportArea->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The area asks for 20 columns by 5 rows, but the scroll size governs: at least
    // this wide (wider when the window grows), always this high.
    const QFontMetrics metrics(m_reportArea->font());
    m_reportArea->setMinimumWidth(std::max(kReportWidth, metrics.averageCharWidth() * kAreaColumns));
    m_reportArea->setFixedHeight(std::max(kReportHeight, metrics.lineSpacing() * kAreaRows));

    m_okButton = new QPushButton(QStringLiteral("  &Ok  "), this);
    // Enter belongs to the text area, so the button is no default button.
    m_okButton->setAutoDefault(false);
    connect(m_okButton, &QPushButton::clicked, this, &TextReportDialog::okPressed);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(0);
    buttonRow->addSpacing(kButtonIndent);
    buttonRow->addWidget(m_okButton);
    buttonRow->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_reportArea);
    layout->addSpacing(kButtonGap);
    layout->addLayout(buttonRow);
    // Area and button stay at the top as laid out; a taller window adds room below them.
    layout->addStretch(1);
    adjustSize();
}

void TextReportDialog::setText(const QString &text)
{
    m_reportArea->setPlainText(text);
}

QAbstractScrollArea *TextReportDialog::reportScroll() const
{
    return m_reportArea;
}

void TextReportDialog::okPressed()
{
    accept();
}
