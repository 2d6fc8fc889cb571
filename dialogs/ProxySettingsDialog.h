#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>

class QCheckBox;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;
struct ProgramState;

// The modal dialog in which the user chooses which requests go through a proxy and
// keeps the proxy list. It reads the program-wide proxy values once, when built, and
// never writes them: on Ok it turns its table back into proxy lines, and the caller
// applies the flags and `proxyLines`. Cancel and the close box leave `cancelled` true.
class ProxySettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // Table columns, by model index (the user may drag them into another order).
    enum ProxyColumn { HostColumn = 0, PortColumn = 1, TypeColumn = 2, EnableColumn = 3, ColumnCount = 4 };

    // The dialog is always modal, whatever the flag says.
    ProxySettingsDialog(QWidget *parent, bool modal, const ProgramState &state);

    bool cancelled = true;
    QStringList proxyLines;
    bool alexaRankFlag = false;
    bool alexaBlFlag = false;
    bool googlePrFlag = false;
    bool googleBlFlag = false;
    bool yahooBlFlag = false;
    bool whoisFlag = false;

    QWidget *parentWindow() const { return m_parentWindow; }

    QTabWidget *tabs() const { return m_tabs; }
    // The six use boxes, in the order they are shown.
    const std::array<QCheckBox *, 6> &useBoxes() const { return m_boxes; }
    QTableView *proxyTable() const { return m_table; }
    QStandardItemModel *proxyModel() const { return m_model; }
    QPushButton *addButton() const { return m_addButton; }
    QPushButton *removeButton() const { return m_removeButton; }
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    // Appends one table row.
    void appendProxyRow(const QString &host, const QString &port, const QString &type, bool enabled);

private:
    QWidget *buildSettingsTab();
    QWidget *buildListTab();
    void buildButtons();
    void fillFrom(const ProgramState &state);
    std::array<bool *, 6> flags();

    void addPressed();
    void removePressed();
    void okPressed();
    void cancelPressed();
    void commitOpenEdit();
    QString lineOfRow(int row) const;

    QWidget *m_parentWindow = nullptr;
    QTabWidget *m_tabs = nullptr;
    std::array<QCheckBox *, 6> m_boxes {};
    QTableView *m_table = nullptr;
    QStandardItemModel *m_model = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
