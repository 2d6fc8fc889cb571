#pragma once

#include <QDialog>

class ImagePanel;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The modal About box: the logo, the heading, and a text with the product name and
// version, the supported top-level domains and the platform the program runs on. It
// keeps no result; the platform values are read anew each time one is built.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    // The dialog is always modal, whatever the flag says. version is the program's
    // version text; the logo is read from logoAddress.
    AboutDialog(QWidget *parent, bool modal, const QString &version, const QString &logoAddress = logoResource());

    static QString logoResource();
    static QString aboutText(const QString &version);

    QPushButton *okButton() const { return m_okButton; }
    QWidget *logoArea() const { return m_logoArea; }
    ImagePanel *logoPanel() const { return m_logoPanel; }
    QLabel *headingLabel() const { return m_headingLabel; }
    QPlainTextEdit *aboutArea() const { return m_aboutArea; }

private:
    void buildTopRow(const QString &logoAddress);
    void buildTextArea(const QString &version);
    void buildButtonRow();

    QPushButton *m_okButton = nullptr;
    QWidget *m_logoArea = nullptr;
    ImagePanel *m_logoPanel = nullptr;
    QLabel *m_headingLabel = nullptr;
    QPlainTextEdit *m_aboutArea = nullptr;
};
