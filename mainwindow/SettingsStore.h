#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QSettings;
class QWidget;
struct ProgramState;
struct ProgramValues;

// Loads the persisted program-wide values once at start-up and writes them back once
// on a confirmed quit: typed keys in the per-user settings file (node path
// /net/velmora/corvane, kept as $XDG_CONFIG_HOME/net/velmora/corvane.conf) and the proxy
// list in ~/.cvnconfig/cvnproxy.txt.
class SettingsStore
{
public:
    // mainWindow parents the message boxes and gives the bounds that save writes
    // (without one, save writes the bounds that load read).
    SettingsStore(QWidget *mainWindow, ProgramState &state, ProgramValues &values);
    ~SettingsStore();

    void load();
    void save();

    // Stores the terms flag at once (the one key save never writes).
    static void storeAgreementAccepted();

    // Where the settings file lives.
    static QString settingsFilePath();

    enum class Type { Integer, Switch, Text };

    // Reads a stored text by the key's type: an integer must be a whole decimal number,
    // a switch "true" or "false" in any letter case; otherwise the default.
    static QVariant interpret(const QVariant &stored, Type type, const QVariant &fallback);

private:
    enum class Group { Bounds, ProxyUse, Agreement, Scan, MaxThreads, DatePatterns, Widths };

    struct Key
    {
        QString name;
        Type type;
        Group group;
        QVariant loadDefault;
        std::function<QVariant()> get;
        std::function<void(const QVariant &)> set;
    };

    void buildKeyTable();
    void loadGroup(Group group);
    void saveGroup(Group group);
    QString settingsDirectory(); // empty when it cannot be had (a box was shown)
    void loadProxyFile();
    void saveProxyFile();

    QWidget *m_mainWindow;
    ProgramState &m_state;
    ProgramValues &m_values;
    std::unique_ptr<QSettings> m_node;
    std::vector<Key> m_keys;
};
