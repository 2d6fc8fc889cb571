#pragma once

#include <QDialog>
#include <QString>

class QAbstractScrollArea;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

// The modal dialog in which the user types or pastes domain names, one per line. It
// only collects text and validates nothing; the caller reads `enteredText` after the
// dialog has closed. Ok copies the whole text; Cancel, Escape and the close box leave
// `enteredText` empty, so the caller adds nothing.
class AddDomainNamesDialog : public QDialog
{
    Q_OBJECT

public:
    // The dialog is always modal, whatever the flag says.
    AddDomainNamesDialog(QWidget *parent, bool modal);

    QString enteredText;

    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QLabel *promptLabel() const { return m_promptLabel; }
    QGroupBox *inputPanel() const { return m_inputPanel; }
    // The text area scrolls by itself, so it is its own scroll area.
    QAbstractScrollArea *domainsScroll() const;
    QPlainTextEdit *domainsArea() const { return m_domainsArea; }

    // The area's text with every line end as "\n".
    static QString textWithLineFeeds(const QString &rawText);

private:
    void buildInputPanel();
    void buildButtons();
    void okPressed();
    void cancelPressed();

    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QLabel *m_promptLabel = nullptr;
    QGroupBox *m_inputPanel = nullptr;
    QPlainTextEdit *m_domainsArea = nullptr;
};
