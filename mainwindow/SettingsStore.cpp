/*
 * Persists program settings through a table of Key records built once in the constructor, each
 * pairing a key name, type, group and load default with getter and setter closures bound to one
 * field of ProgramState or ProgramValues. load and save walk that table group by group, converting
 * each stored value through interpret on the way in. The proxy list goes to a separate text file
 * under the home directory instead of the settings node. The closures hold references into the
 * state and values objects, so both must outlive the store.
 */
#include "SettingsStore.h"

#include "ErrorStream.h"
#include "ProgramState.h"
#include "ProgramValues.h"
#include "TextFields.h"
#include "UserPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

namespace {

const QString kWhere = QStringLiteral("SettingsStore");

// Example: a hand-edited integer 1,2 reads back as a two-item list, is joined back to "1,2" here,
// then fails as a decimal in interpret, so the key takes its default.
QString storedText(const QVariant &stored)
{
    // A value edited by hand that holds commas reads back as a list from the file.
    if (stored.typeId() == QMetaType::QStringList)
        return stored.toStringList().join(u',');
    return stored.toString();
}

// The atomic overloads load and store whole values, so fields shared with worker threads are never
// read or written half-way; the closures capture by reference.
template<typename T>
std::function<QVariant()> getter(const std::atomic<T> &value)
{
    return [&value] { return QVariant::fromValue(value.load()); };
}

template<typename T>
std::function<void(const QVariant &)> setter(std::atomic<T> &value)
{
    return [&value](const QVariant &v) { value.store(v.value<T>()); };
}

template<typename T>
std::function<QVariant()> getter(const T &value)
{
    return [&value] { return QVariant::fromValue(value); };
}

template<typename T>
std::function<void(const QVariant &)> setter(T &value)
{
    return [&value](const QVariant &v) { value = v.value<T>(); };
}

} // namespace

SettingsStore::SettingsStore(QWidget *mainWindow, ProgramState &state, ProgramValues &values)
    : m_mainWindow(mainWindow)
    , m_state(state)
    , m_values(values)
    , m_node(std::make_unique<QSettings>(settingsFilePath(), QSettings::IniFormat))
{
    buildKeyTable();
}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::settingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/net/velmora/corvane.conf");
}

// A temporary QSettings on the same path lets this run with no store in existence; sync forces the
// write at once and status tells whether it reached the file.
void SettingsStore::storeAgreementAccepted()
{
    QSettings node(settingsFilePath(), QSettings::IniFormat);
    node.setValue(QStringLiteral("licenseagreementstatus"), true);
    node.sync();
    if (node.status() != QSettings::NoError)
        ErrorStream::print(kWhere, QStringLiteral("could not store the terms flag in ") + node.fileName());
}

// The one table of persisted keys: name, type, group, load default and the value it holds.
void SettingsStore::buildKeyTable()
{
    ProgramState &s = m_state;
    ProgramValues &v = m_values;
    const auto add = [this](const QString &name, Type type, Group group, const QVariant &def,
                         std::function<QVariant()> get, std::function<void(const QVariant &)> set) {
        m_keys.push_back({name, type, group, def, std::move(get), std::move(set)});
    };
    // The value is taken by auto& so one helper binds both plain and atomic fields, and overload
    // resolution picks the matching getter and setter.
    const auto integer = [&](const QString &name, Group g, int def, auto &value) {
        add(name, Type::Integer, g, def, getter(value), setter(value));
    };
    const auto flag = [&](const QString &name, Group g, bool def, auto &value) {
        add(name, Type::Switch, g, def, getter(value), setter(value));
    };
    const auto text = [&](const QString &name, QString def, QString &value) {
        add(name, Type::Text, Group::DatePatterns, def, getter(value), setter(value));
    };

    integer(QStringLiteral("mfposx"), Group::Bounds, 0, v.windowX);
    integer(QStringLiteral("mfposy"), Group::Bounds, 0, v.windowY);
    integer(QStringLiteral("mfwidth"), Group::Bounds, 878, v.windowWidth);
    integer(QStringLiteral("mfheight"), Group::Bounds, 500, v.windowHeight);

    flag(QStringLiteral("useproxyalexarank"), Group::ProxyUse, false, s.useProxyAlexaRank);
    flag(QStringLiteral("useproxyalexabl"), Group::ProxyUse, false, s.useProxyAlexaBl);
    flag(QStringLiteral("useproxygooglepr"), Group::ProxyUse, false, s.useProxyGooglePr);
    flag(QStringLiteral("useproxygooglebl"), Group::ProxyUse, false, s.useProxyGoogleBl);
    flag(QStringLiteral("useproxyyahoobl"), Group::ProxyUse, false, s.useProxyYahooBl);
    flag(QStringLiteral("useproxywhois"), Group::ProxyUse, false, s.useProxyWhois);

    flag(QStringLiteral("licenseagreementstatus"), Group::Agreement, false, v.agreementAccepted);

    flag(QStringLiteral("scanalexabl"), Group::Scan, true, s.scanAlexaBl);
    flag(QStringLiteral("scanalexarank"), Group::Scan, true, s.scanAlexaRank);
    flag(QStringLiteral("scangooglepr"), Group::Scan, true, s.scanGooglePr);
    flag(QStringLiteral("scangooglebl"), Group::Scan, true, s.scanGoogleBl);
    flag(QStringLiteral("scanyahoobl"), Group::Scan, true, s.scanYahooBl);

    integer(QStringLiteral("maxthread"), Group::MaxThreads, 4, s.maxThreads);

    const QString shortDate = QStringLiteral("dd-MMM-yyyy");
    const QString longDate = QStringLiteral("dd-MMM-yyyy HH:mm:ss zzz");
    const QString fullDate = QStringLiteral("EEE MMM dd HH:mm:ss zzz yyyy");
    text(QStringLiteral("comdateformat"), shortDate, v.comDateFormat);
    text(QStringLiteral("netdateformat"), shortDate, v.netDateFormat);
    text(QStringLiteral("ccdateformat"), shortDate, v.ccDateFormat);
    text(QStringLiteral("infodateformat"), longDate, v.infoDateFormat);
    text(QStringLiteral("orgdateformat"), longDate, v.orgDateFormat);
    text(QStringLiteral("bizdateformat"), fullDate, v.bizDateFormat);
    text(QStringLiteral("usdateformat"), fullDate, v.usDateFormat);
    text(QStringLiteral("mobidateformat"), longDate, v.mobiDateFormat);

    // This registers thirteen keys, mftblanalyzerwidth0 to mftblanalyzerwidth12, each defaulting
    // to 120 and bound to columnWidths[i].
    for (int i = 0; i < ProgramValues::ColumnWidthCount; ++i)
        integer(
            QStringLiteral("mftblanalyzerwidth") + QString::number(i), Group::Widths, 120, v.columnWidths[size_t(i)]);
}

// A missing key gets the fallback before any text is formed. For Integer, "42" yields 42 and "4x"
// falls back; for Switch, "TRUE" yields true and "1" falls back.
QVariant SettingsStore::interpret(const QVariant &stored, Type type, const QVariant &fallback)
{
    if (!stored.isValid())
        return fallback;
    const QString text = storedText(stored);
    switch (type) {
    case Type::Integer: {
        int value = 0;
        return TextFields::parseDecimal(text, value) ? QVariant(value) : fallback;
    }
    case Type::Switch:
        if (text.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(u"false", Qt::CaseInsensitive) == 0)
            return false;
        return fallback;
    // Any text is accepted as is, so an empty stored pattern replaces the default.
    case Type::Text: return text;
    }
    return fallback;
}

// A key absent from the file resets its field to the load default rather than leaving it as it
// was.
void SettingsStore::loadGroup(Group group)
{
    for (const Key &key : m_keys) {
        if (key.group == group)
            key.set(interpret(m_node->value(key.name), key.type, key.loadDefault));
    }
}

void SettingsStore::saveGroup(Group group)
{
    for (const Key &key : m_keys) {
        if (key.group == group)
            m_node->setValue(key.name, key.get());
    }
}

void SettingsStore::load()
{
    loadGroup(Group::Bounds);
    loadProxyFile();
    loadGroup(Group::ProxyUse);
    loadGroup(Group::Agreement);
    loadGroup(Group::Scan);
    // A thread limit below 1 would never let a scan dispatch a row; such a stored value
    // is taken as the default limit instead.
    loadGroup(Group::MaxThreads);
    if (m_state.maxThreads.load() < 1)
        m_state.maxThreads.store(4);
    loadGroup(Group::DatePatterns);
    loadGroup(Group::Widths);
}

// The Agreement group is not among these. sync flushes every buffered key at once, and a failed
// flush is only printed; save reports nothing to its caller.
void SettingsStore::save()
{
    saveGroup(Group::MaxThreads);
    saveGroup(Group::Scan);
    saveGroup(Group::ProxyUse);
    if (m_mainWindow) {
        m_values.windowX = m_mainWindow->x();
        m_values.windowY = m_mainWindow->y();
        m_values.windowWidth = m_mainWindow->width();
        m_values.windowHeight = m_mainWindow->height();
    }
    saveGroup(Group::Bounds);
    saveGroup(Group::DatePatterns);
    saveProxyFile();
    saveGroup(Group::Widths);
    m_node->sync();
    if (m_node->status() != QSettings::NoError)
        ErrorStream::print(kWhere, QStringLiteral("could not write the settings to ") + m_node->fileName());
}

// Returns empty only when HOME is unset or not a directory. If creating the subdirectory fails,
// the box is shown but the path is still returned, and the later open of the proxy file fails and
// is reported there.
QString SettingsStore::settingsDirectory()
{
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QFileInfo(home).isDir()) {
        UserPrompts::error(m_mainWindow, QStringLiteral("Home directory error!"),
            QStringLiteral("Error accessing your home directory !"));
        return {};
    }
    const QString dir = QDir(home).filePath(m_values.settingsDirName);
    if (!QFileInfo(dir).isDir() && !QDir(home).mkdir(m_values.settingsDirName)) {
        UserPrompts::error(m_mainWindow, QStringLiteral("Setting directory error!"),
            QStringLiteral("Error creating setting directory !"));
    }
    return dir;
}

// A missing proxy file is passed over without a message. After a read error the bytes that did
// arrive are still parsed.
void SettingsStore::loadProxyFile()
{
    const QString dir = settingsDirectory();
    if (dir.isEmpty())
        return;
    const QString path = QDir(dir).filePath(m_values.proxyFileName);
    if (!QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ErrorStream::print(kWhere, QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        ErrorStream::print(kWhere, QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString());
    // This splits on CRLF, CR or LF; for example "a\r\nb\n" gives a, b and an empty tail, which
    // the next step drops.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = QString::fromLocal8Bit(bytes).split(lineEnd);
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast(); // the end of the last line is not a line of its own
    for (const QString &line : std::as_const(lines)) {
        // Only lines of exactly four comma fields become entries; blank or malformed lines are
        // dropped without a message.
        if (TextFields::split(line, u',').size() == 4)
            m_state.proxies.appendEntry(line);
    }
}

// With no entries, the file is neither created nor truncated.
void SettingsStore::saveProxyFile()
{
    const QStringList entries = m_state.proxies.entries();
    if (entries.isEmpty())
        return;
    const QString dir = settingsDirectory();
    if (dir.isEmpty())
        return;
    const QString path = QDir(dir).filePath(m_values.proxyFileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ErrorStream::print(kWhere, QStringLiteral("cannot create ") + path + QStringLiteral(": ") + file.errorString());
        return;
    }
    for (const QString &entry : entries) {
        // This stops at the first failed write, whose error is reported after close.
        if (file.write((entry + u'\n').toLocal8Bit()) < 0)
            break;
    }
    // close flushes buffered bytes, so a failure that only shows on flush is also caught by the
    // check below.
    file.close();
    if (file.error() != QFileDevice::NoError)
        ErrorStream::print(kWhere, QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString());
}
