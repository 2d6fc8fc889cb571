#pragma once

#include "FilterCriteria.h"

#include <QDialog>
#include <QList>
#include <QString>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

// The modal dialog in which the user chooses what a filter run keeps. It validates
// nothing; after it has closed the caller reads `criteria`, first its `cancelled`.
// Every opening starts from the defaults: nothing is remembered between runs.
class FIlterUpDialog : public QDialog
{
    Q_OBJECT

public:
    // The dialog is always modal, whatever the flag says.
    FIlterUpDialog(QWidget *parent, bool modal);

    FilterCriteria criteria;

    QTabWidget *tabs() const { return m_tabs; }
    // A box of tab "By Type" by its text: the ten patterns, "Letters Only", "Numbers
    // Only" and the eight TLD texts ("COM" ...). Null for an unknown text.
    QCheckBox *typeBox(const QString &text) const;
    // A TLD box of tab "By Keywords" by its text.
    QCheckBox *keywordTldBox(const QString &text) const;
    QPlainTextEdit *keywordsArea() const { return m_keywordsArea; }
    QRadioButton *selectModeButton() const { return m_selectMode; }
    QRadioButton *removeModeButton() const { return m_removeMode; }
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

private:
    QWidget *buildTypeTab();
    QWidget *buildKeywordsTab();
    QWidget *buildTldPanel(QList<QCheckBox *> &boxes);
    void buildBottomRow(class QVBoxLayout *layout);
    void coupleTldPairs();
    void patternActivated();
    void characterClassActivated();
    void okPressed();

    QTabWidget *m_tabs = nullptr;
    QList<QCheckBox *> m_patternBoxes; // the ten pattern boxes, in the order of their texts
    QCheckBox *m_lettersOnly = nullptr;
    QCheckBox *m_numbersOnly = nullptr;
    QList<QCheckBox *> m_typeTldBoxes; // COM NET ORG INFO US BIZ CC MOBI
    QList<QCheckBox *> m_keywordTldBoxes; // the same texts, same order
    QPlainTextEdit *m_keywordsArea = nullptr;
    QRadioButton *m_selectMode = nullptr;
    QRadioButton *m_removeMode = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
