#pragma once

#include <QDialog>

class QAbstractScrollArea;
class QPlainTextEdit;
class QPushButton;

// A small modal box that shows a text report under one "Ok" button. The caller sets
// the title and the text and shows it; nothing is read back. The text stays editable,
// but what the user types there goes nowhere.
class TextReportDialog : public QDialog
{
    Q_OBJECT

public:
    // The dialog is always modal, whatever the flag says.
    TextReportDialog(QWidget *parent, bool modal);

    void setText(const QString &text);

    QPushButton *okButton() const { return m_okButton; }
    // The text area scrolls by itself, so it is its own scroll area.
    QAbstractScrollArea *reportScroll() const;
    QPlainTextEdit *reportArea() const { return m_reportArea; }

private:
    void okPressed();

    QPushButton *m_okButton = nullptr;
    QPlainTextEdit *m_reportArea = nullptr;
};
