/*
 * Builds a modal dialog that takes one proxy as host, port and type: a row of labelled fields over
 * a right-aligned OK and CANCEL pair, at a fixed size. OK copies the three values into the public
 * fields and clears cancelled before accepting; CANCEL sets cancelled and rejects, and any other
 * close leaves cancelled as it was.
 */
#include "AddProxyDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
constexpr int kHostWidth = 212;
constexpr int kPortWidth = 57;
constexpr int kButtonBlank = 15;

// Narrow buttons: the text with the given blank on its left and right, plus the frame.
void fitWidthToText(QPushButton *button, int leftRight)
{
    // The mnemonic ampersand is not drawn, so it is left out of the measured text: "&OK" is
    // measured as "OK".
    const QString text = QString(button->text()).remove(u'&');
    const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    // Width is the text's advance plus blank and frame on each side: a 20-pixel text with a
    // 1-pixel frame and a blank of 15 gives 20 + 2 × 16 = 52.
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(text) + 2 * (leftRight + frame));
}
} // namespace

AddProxyDialog::AddProxyDialog(QWidget *parent, bool /*modal*/)
    : QDialog(parent)
{
    setModal(true);
    setWindowTitle(QStringLiteral("Add proxy"));
    buildFields();
    buildButtons();

    auto *fields = new QHBoxLayout;
    fields->addWidget(new QLabel(QStringLiteral("Host:"), this));
    fields->addWidget(m_hostField);
    fields->addWidget(new QLabel(QStringLiteral("Port :"), this));
    fields->addWidget(m_portField);
    fields->addWidget(new QLabel(QStringLiteral("Type :"), this));
    fields->addWidget(m_typeChoice);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    // Sized to its contents and not resizable.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Activated now so the fixed size is known before the dialog is first shown.
    layout->activate();
}

void AddProxyDialog::buildFields()
{
    m_hostField = new QLineEdit(this);
    m_hostField->setFixedWidth(kHostWidth);
    m_portField = new QLineEdit(this);
    m_portField->setFixedWidth(kPortWidth);
    m_typeChoice = new QComboBox(this);
    m_typeChoice->setEditable(false);
    m_typeChoice->addItems({QStringLiteral("HTTP"), QStringLiteral("SOCKS")});
    // HTTP first, matching the default of enteredType.
    m_typeChoice->setCurrentIndex(0);
}

void AddProxyDialog::buildButtons()
{
    m_okButton = new QPushButton(QStringLiteral("&OK"), this);
    m_cancelButton = new QPushButton(QStringLiteral("&CANCEL"), this);
    fitWidthToText(m_okButton, kButtonBlank);
    fitWidthToText(m_cancelButton, kButtonBlank);
    connect(m_okButton, &QPushButton::clicked, this, &AddProxyDialog::okPressed);
    connect(m_cancelButton, &QPushButton::clicked, this, &AddProxyDialog::cancelPressed);
}

void AddProxyDialog::okPressed()
{
    // Taken as typed, with no trimming and no check of the port.
    enteredHost = m_hostField->text();
    enteredPort = m_portField->text();
    enteredType = m_typeChoice->currentText();
    cancelled = false;
    accept();
}

void AddProxyDialog::cancelPressed()
{
    cancelled = true;
    reject();
}
