#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
struct ProgramState;

// The modal dialog in which the user reads the full whois record of a domain name. The
// user types a name and presses "Check!" or Enter; the lookup runs on the GUI thread and
// its text, failures included, replaces the whole result area. The pop-up's full whois
// fills the result area through setResultText before the dialog is shown. The dialog
// validates nothing, returns nothing and keeps nothing after it closes.
class WhoisInfoDialog : public QDialog
{
    Q_OBJECT

public:
    // The dialog is always modal, whatever the flag says. state gives each check its
    // whois proxy rule; it must outlive the dialog.
    WhoisInfoDialog(QWidget *parent, bool modal, ProgramState &state);

    // Makes text the whole text of the result area.
    void setResultText(const QString &text);

    // Handlers of the controls.
    void checkDomain();
    void copyResult();
    void selectAllResult();
    void closeDialog();

    QLabel *domainLabel() const { return m_domainLabel; }
    QLineEdit *domainField() const { return m_domainField; }
    QPushButton *checkButton() const { return m_checkButton; }
    QPlainTextEdit *resultArea() const { return m_resultArea; }
    QMenu *resultMenu() const { return m_resultMenu; }
    QPushButton *okButton() const { return m_okButton; }

private:
    void buildControls();
    void buildLayout();
    void showResultMenu(const QPoint &position);

    ProgramState *m_state;
    QLabel *m_domainLabel = nullptr;
    QLineEdit *m_domainField = nullptr;
    QPushButton *m_checkButton = nullptr;
    QPlainTextEdit *m_resultArea = nullptr;
    QMenu *m_resultMenu = nullptr;
    QPushButton *m_okButton = nullptr;
};
