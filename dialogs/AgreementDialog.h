#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// Shows the terms of use and asks whether the user accepts them. It stores nothing:
// the caller reads `accepted` after the dialog has closed. Closing the dialog by its
// close box leaves `accepted` false, which counts as declining. It opens centred over
// its parent, or centred on the screen while the parent is not yet shown (at start-up
// the main window is still hidden at its stored bounds).
class AgreementDialog : public QDialog
{
    Q_OBJECT

public:
    AgreementDialog(QWidget *parent, bool modal);

    static QString termsText();

    bool accepted = false;

    QPushButton *yesButton() const { return m_yesButton; }
    QPushButton *noButton() const { return m_noButton; }
    QPlainTextEdit *termsArea() const { return m_termsArea; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPushButton *m_yesButton = nullptr;
    QPushButton *m_noButton = nullptr;
    QPlainTextEdit *m_termsArea = nullptr;
};
