#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

// The small modal dialog in which the user types one new proxy. It checks nothing:
// host and port come back exactly as typed. The caller reads the fields after the
// dialog has closed, and only when `cancelled` is false.
class AddProxyDialog : public QDialog
{
    Q_OBJECT

public:
    // The dialog is always modal, whatever the flag says.
    AddProxyDialog(QWidget *parent, bool modal);

    QString enteredHost;
    QString enteredPort;
    QString enteredType = QStringLiteral("HTTP");
    bool cancelled = true;

    QLineEdit *hostField() const { return m_hostField; }
    QLineEdit *portField() const { return m_portField; }
    QComboBox *typeChoice() const { return m_typeChoice; }
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

private:
    void buildFields();
    void buildButtons();
    void okPressed();
    void cancelPressed();

    QLineEdit *m_hostField = nullptr;
    QLineEdit *m_portField = nullptr;
    QComboBox *m_typeChoice = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
