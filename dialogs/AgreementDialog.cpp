/*
 * Shows fixed license terms in a read-only text area and asks Yes or No: Yes sets accepted and
 * accepts, No clears it and rejects. The dialog has a fixed size and follows the modal flag.
 * showEvent takes over placement only when the owning window is hidden, centring the dialog on
 * that window's screen instead of over it.
 */
#include "AgreementDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

AgreementDialog::AgreementDialog(QWidget *parent, bool modal)
    : QDialog(parent)
{
    setModal(modal);
    // An empty title; the prompt labels say what the dialog is for.
    setWindowTitle(QString());

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize); // sized to its contents, not resizable
    layout->addWidget(new QLabel(QStringLiteral("Please read the following License Agreement"), this));

    m_termsArea = new QPlainTextEdit(this);
    m_termsArea->setPlainText(termsText());
    m_termsArea->setReadOnly(true);
    // No wrapping: the terms keep their own line breaks, and a line wider than the fixed
    // 526-by-268 area scrolls sideways.
    m_termsArea->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_termsArea->setFixedSize(526, 268);
    layout->addWidget(m_termsArea);

    layout->addWidget(new QLabel(QStringLiteral("Do you accept all the terms of the License Agreement?"), this));

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 0, 20, 0);
    buttons->addStretch(1);
    m_yesButton = new QPushButton(QStringLiteral("&Yes"), this);
    m_noButton = new QPushButton(QStringLiteral("&No"), this);
    // Neither button takes Enter as an automatic default, so an answer needs a click or a
    // mnemonic.
    m_yesButton->setAutoDefault(false);
    m_noButton->setAutoDefault(false);
    buttons->addWidget(m_yesButton);
    buttons->addWidget(m_noButton);
    layout->addLayout(buttons);

    // Escape and the close box reject without touching accepted, so it keeps whatever it held
    // before.
    connect(m_yesButton, &QPushButton::clicked, this, [this] {
        accepted = true;
        accept();
    });
    connect(m_noButton, &QPushButton::clicked, this, [this] {
        accepted = false;
        reject();
    });
}

void AgreementDialog::showEvent(QShowEvent *event)
{
    // Placing applies only to a show the program asked for, not one the window system sends, and
    // only when nobody has moved the dialog on purpose.
    const bool placing = !event->spontaneous() && !testAttribute(Qt::WA_Moved);
    QDialog::showEvent(event); // centres over the parent, shown or not
    // The parent's top-level window; with no parent nothing is placed here.
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    // With the owner visible, the base class's centring over it stands.
    if (!placing || !owner || owner->isVisible())
        return;
    // The frame rectangle includes the title bar, so the whole window is centred, within the
    // screen area left free by task bars and docks.
    QRect frame = frameGeometry();
    frame.moveCenter(owner->screen()->availableGeometry().center());
    move(frame.topLeft());
    setAttribute(Qt::WA_Moved, false); // placed, not moved by anyone: the next show places it again
}

// Fixed text; its sixth point tells the user that No closes the program, while the dialog itself
// only rejects on No, so closing is left to its caller.
QString AgreementDialog::termsText()
{
    return QStringLiteral("Corvane Terms of Use\n"
                          "--------------------\n"
                          "\n"
                          "    Corvane is a tool for checking lists of domain names. It asks the\n"
                          "    public whois services of the domain registries whether a name is\n"
                          "    registered and, if you let it, fetches popularity figures of the\n"
                          "    names from public web services.\n"
                          "\n"
                          "    1. Use. You may install and use this program on any number of your\n"
                          "    own computers. You may not sell it, rent it out or pass it off as\n"
                          "    your own work.\n"
                          "\n"
                          "    2. Fair use of outside services. The whois services and web services\n"
                          "    that the program asks belong to others and have their own terms of\n"
                          "    use. You alone are responsible for following them, for the number of\n"
                          "    requests you send and for what you do with the answers.\n"
                          "\n"
                          "    3. No warranty. The program is provided as it is, without any\n"
                          "    warranty of any kind. The answers it shows are taken from outside\n"
                          "    services and may be late, incomplete or wrong; a name shown as\n"
                          "    available may already be taken, and the other way round.\n"
                          "\n"
                          "    4. No liability. The makers of this program are not liable for any\n"
                          "    loss or damage that comes from using it or from being unable to use\n"
                          "    it, including lost registrations, lost data and lost profits.\n"
                          "\n"
                          "    5. Your data. The program keeps your settings and proxy list on your\n"
                          "    own computer and sends nothing about you to its makers. The start\n"
                          "    page shown in the main window is fetched from the makers' web site.\n"
                          "\n"
                          "    6. Acceptance. By answering Yes below you accept these terms. If you\n"
                          "    do not accept them, answer No and the program will close.\n"
                          "\n"
                          "    WARNING: checking many domains in a short time can get you blocked\n"
                          "    by search engines, directory services or whois services, for a while\n"
                          "    or for good. Use of this program is entirely at your own risk.\n");
}
