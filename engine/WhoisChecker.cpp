#include "WhoisChecker.h"

#include "DateConversion.h"
#include "ErrorStream.h"
#include "ProgramState.h"
#include "ResultTexts.h"
#include "ServiceEndpoints.h"
#include "TextFields.h"

#include <QLocale>

#include <array>
#include <mutex>
#include <shared_mutex>

namespace {

const QString UnknownTld = QStringLiteral("UnknownTLD");
const QString NoTldAnswer = QStringLiteral("Don't know about this TLD");
const QString NoDotName = QStringLiteral("There is no . (dot) in domain name");

// Which registry service answers, one per top-level domain family.
enum Service { ComNetService, CcService, InfoService, OrgService, MobiService, UsService, BizService };

// The labels in front of the values a registry record gives, by answer layout.
struct Labels
{
    QString registrar, creation, expiration, nameServer;
};

// com layout: each label ends with one blank.
const Labels ComLabels {QStringLiteral("Registrar: "), QStringLiteral("Creation Date: "),
    QStringLiteral("Expiration Date: "), QStringLiteral("Name Server: ")};
// info layout: no blank after the colon.
const Labels InfoLabels {QStringLiteral("Sponsoring Registrar:"), QStringLiteral("Created On:"),
    QStringLiteral("Expiration Date:"), QStringLiteral("Name Server:")};
// us layout: each label padded with blanks to exactly 45 characters.
constexpr int UsLabelWidth = 45;
const Labels UsLabels {QStringLiteral("Sponsoring Registrar:").leftJustified(UsLabelWidth),
    QStringLiteral("Domain Registration Date:").leftJustified(UsLabelWidth),
    QStringLiteral("Domain Expiration Date:").leftJustified(UsLabelWidth),
    QStringLiteral("Name Server:").leftJustified(UsLabelWidth)};

// Texts with which a registry refuses a query instead of answering it: its query limit,
// or its database being down. Such an answer says nothing about the name, so it is a
// failed query. Exact text, case-sensitive, anywhere in the answer.
using Refusals = std::array<QLatin1StringView, 2>;
constexpr Refusals AnyRegistryRefusals {
    QLatin1StringView("WHOIS LIMIT EXCEEDED"), // PIR: "WHOIS LIMIT EXCEEDED - SEE WWW.PIR.ORG/WHOIS FOR DETAILS"
    QLatin1StringView("Whois database is currently down"), // Verisign: "Sorry, the Whois database is currently down."
};

struct Registry
{
    QLatin1StringView tld;
    Service service;
    bool domainKeyword; // the query line starts with "domain "
    QLatin1StringView marker; // the answer says "not registered" with this text
    // Today's registries say "not registered" in words of their own; the answer holding
    // either text means the name is free. Empty where the wording has not changed.
    QLatin1StringView todayMarker;
    const Refusals *refusals;
    const Labels *labels;
    QLatin1StringView defaultPattern;
};

constexpr QLatin1StringView DayPattern {"dd-MMM-yyyy"};
constexpr QLatin1StringView DayTimePattern {"dd-MMM-yyyy HH:mm:ss zzz"};
constexpr QLatin1StringView WeekdayPattern {"EEE MMM dd HH:mm:ss zzz yyyy"};

// The eight top-level domains the program checks. The index of a row is also the slot of
// its date pattern.
const std::array<Registry, 8> Registries {{
    {QLatin1StringView("com"), ComNetService, true, QLatin1StringView("No match for "), {}, &AnyRegistryRefusals,
        &ComLabels, DayPattern},
    {QLatin1StringView("net"), ComNetService, true, QLatin1StringView("No match for "), {}, &AnyRegistryRefusals,
        &ComLabels, DayPattern},
    {QLatin1StringView("cc"), CcService, false, QLatin1StringView("No match for "), {}, &AnyRegistryRefusals,
        &ComLabels, DayPattern},
    {QLatin1StringView("info"), InfoService, false, QLatin1StringView("NOT FOUND"),
        QLatin1StringView("Domain not found."), &AnyRegistryRefusals, &InfoLabels, DayTimePattern},
    {QLatin1StringView("org"), OrgService, false, QLatin1StringView("NOT FOUND"),
        QLatin1StringView("Domain not found."), &AnyRegistryRefusals, &InfoLabels, DayTimePattern},
    {QLatin1StringView("mobi"), MobiService, false, QLatin1StringView("NOT FOUND"),
        QLatin1StringView("Domain not found."), &AnyRegistryRefusals, &InfoLabels, DayTimePattern},
    {QLatin1StringView("us"), UsService, false, QLatin1StringView("Not found: "), QLatin1StringView("No Data Found"),
        &AnyRegistryRefusals, &UsLabels, WeekdayPattern},
    {QLatin1StringView("biz"), BizService, false, QLatin1StringView("Not found: "), QLatin1StringView("No Data Found"),
        &AnyRegistryRefusals, &UsLabels, WeekdayPattern},
}};

// Exact, case-sensitive: getTld has already lower-cased the name.
const Registry *registryOf(const QString &tld)
{
    for (const Registry &registry : Registries) {
        if (tld == registry.tld)
            return &registry;
    }
    return nullptr;
}

// The program-wide date patterns. Written at start-up, read by every check thread.
// A standard lock rather than Qt's: the thread sanitizer sees all of its locking, where
// Qt's lock is taken partly inside Qt and partly in inline code of ours.
struct DatePatterns
{
    std::shared_mutex lock;
    std::array<QString, Registries.size()> patterns;

    DatePatterns()
    {
        for (size_t i = 0; i < Registries.size(); ++i)
            patterns[i] = QString(Registries[i].defaultPattern);
    }
};

DatePatterns &datePatterns()
{
    static DatePatterns instance;
    return instance;
}

void setPattern(QLatin1StringView tld, const QString &pattern)
{
    const Registry *registry = registryOf(QString(tld));
    DatePatterns &store = datePatterns();
    std::unique_lock lock(store.lock);
    store.patterns[static_cast<size_t>(registry - Registries.data())] = pattern;
}

bool isQueryFailure(const QString &answer)
{
    return answer == ResultText::Error || answer.startsWith(ResultText::Error + u' ');
}

// The refusal text that answer holds, or an empty view when it holds none.
QLatin1StringView refusalIn(const QString &answer, const Registry &registry)
{
    for (const QLatin1StringView refusal : *registry.refusals) {
        if (answer.contains(refusal))
            return refusal;
    }
    return {};
}

} // namespace

WhoisChecker::WhoisChecker(ProgramState &state)
{
    const ServiceEndpoints endpoints = ServiceEndpoints::current();
    m_comNetServer = endpoints.comNetServer;
    m_infoServer = endpoints.infoServer;
    m_usServer = endpoints.usServer;
    m_bizServer = endpoints.bizServer;
    m_ccServer = endpoints.ccServer;
    m_orgServer = endpoints.orgServer;
    m_mobiServer = endpoints.mobiServer;
    m_whoisPort = endpoints.whoisPort;
    chooseProxy(state);
}

void WhoisChecker::chooseProxy(ProgramState &state)
{
    if (!state.useProxyWhois.load())
        return;
    const std::optional<QString> spec = state.proxies.pickRandomProxy(ProxyLists::Socks);
    if (!spec)
        return; // no enabled SOCKS proxy: whois goes out directly
    const QStringList fields = TextFields::split(*spec, u':');
    int port = 0;
    if (!TextFields::parseDecimal(fields.value(1), port)) {
        // The user asked for whois through a proxy; going out directly instead would
        // show the registries the user's own address. So this checker keeps the proxy
        // with a port no connection can use: its queries fail ("?" in the row) and the
        // bad entry is named here, so the user can mend the proxy list.
        ErrorStream::print(QStringLiteral("WhoisChecker"),
            QStringLiteral("the SOCKS proxy \"") + *spec
                + QStringLiteral("\" has a port that is not a decimal integer; "
                                 "whois queries through it fail until the proxy list is mended"));
        port = -1;
    }
    m_client.setProxy(fields.value(0), port);
}

QString WhoisChecker::serverFor(int service) const
{
    switch (service) {
    case ComNetService: return m_comNetServer;
    case CcService: return m_ccServer;
    case InfoService: return m_infoServer;
    case OrgService: return m_orgServer;
    case MobiService: return m_mobiServer;
    case UsService: return m_usServer;
    case BizService: return m_bizServer;
    }
    return {};
}

QString WhoisChecker::queryRegistry(const QString &domain)
{
    const Registry *registry = registryOf(getTld(domain));
    if (!registry)
        return NoTldAnswer;
    const QString line
        = (registry->domainKeyword ? QStringLiteral("domain ") : QString()) + domain + QStringLiteral("\r\n");
    return m_client.query(serverFor(registry->service), line, m_whoisPort);
}

WhoisResult WhoisChecker::lookup(const QString &domain)
{
    WhoisResult result = WhoisResult::filled(domain, ResultText::NotFound);
    const QString answer = queryRegistry(domain);
    if (isQueryFailure(answer))
        return WhoisResult::filled(domain, ResultText::NotAsked);
    const QString tld = getTld(domain);
    const Registry *registry = registryOf(tld);
    if (registry) {
        if (const QLatin1StringView refusal = refusalIn(answer, *registry); !refusal.isEmpty()) {
            ErrorStream::print(QStringLiteral("WhoisChecker"),
                QStringLiteral("the ") + tld + QStringLiteral(" registry ") + serverFor(registry->service)
                    + QStringLiteral(" refused the query for ") + domain + QStringLiteral(": \"") + refusal
                    + QStringLiteral("\""));
            return WhoisResult::filled(domain, ResultText::NotAsked);
        }
    }
    if (isAvailable(answer, domain)) {
        result.status = ResultText::Available;
        return result;
    }
    if (answer == NoTldAnswer || !registry) {
        result.status = ResultText::UnknownTld;
        return result;
    }
    const Labels &labels = *registry->labels;
    result.status = ResultText::Taken;
    result.registrar = extractField(answer, labels.registrar, false);
    result.creationDate = convertDate(extractField(answer, labels.creation, false), tld);
    result.expirationDate = convertDate(extractField(answer, labels.expiration, false), tld);
    result.nameServers = extractField(answer, labels.nameServer, true);
    return result;
}

QString WhoisChecker::getTld(const QString &domain)
{
    // The user's locale decides the letter case rules, as everywhere else in the program.
    const QString lower = QLocale().toLower(domain);
    qsizetype start = lower.indexOf(u'.');
    if (start < 0)
        return UnknownTld;
    // The second field of a split at every run of dots: skip the first run, then take the
    // text up to the next dot.
    while (start < lower.size() && lower.at(start) == u'.')
        ++start;
    if (start == lower.size())
        return UnknownTld; // a label followed only by dots, or nothing but dots
    const qsizetype end = lower.indexOf(u'.', start);
    return lower.mid(start, end < 0 ? -1 : end - start);
}

QString WhoisChecker::getName(const QString &domain)
{
    const qsizetype dot = domain.indexOf(u'.');
    return dot < 0 ? NoDotName : domain.left(dot);
}

QString WhoisChecker::getNameLength(const QString &domain)
{
    if (!domain.contains(u'.'))
        return ResultText::NotFound;
    return QString::number(getName(domain).size());
}

QString WhoisChecker::getNamePattern(const QString &domain)
{
    if (getTld(domain) == UnknownTld)
        return ResultText::NotFound;
    const QString name = getName(domain);
    QString pattern;
    pattern.reserve(name.size());
    for (const QChar unit : name) {
        if (unit.category() == QChar::Number_DecimalDigit)
            pattern += u'N';
        else if (unit == u'-')
            pattern += u'-';
        else
            pattern += u'L';
    }
    return pattern;
}

bool WhoisChecker::isAvailable(const QString &answer, const QString &domain)
{
    const Registry *registry = registryOf(getTld(domain));
    return registry
        && (answer.contains(registry->marker)
            || (!registry->todayMarker.isEmpty() && answer.contains(registry->todayMarker)));
}

QString WhoisChecker::extractField(const QString &answer, const QString &label, bool all)
{
    QString kept;
    if (label.isEmpty())
        return ResultText::NoInfo;
    for (const QString &line : TextFields::split(answer, u'\n')) {
        if (!line.contains(label))
            continue;
        // The labels are plain text and matched literally. The value is the second field
        // of the line cut at every occurrence of the label (empty fields at the end
        // dropped): the text after the first occurrence up to the next one.
        QStringList fields = line.split(label);
        while (!fields.isEmpty() && fields.constLast().isEmpty())
            fields.removeLast();
        if (fields.size() < 2)
            continue;
        if (all)
            kept += fields.at(1) + u' ';
        else
            kept = fields.at(1);
    }
    return kept.isEmpty() ? QString(ResultText::NoInfo) : kept;
}

QString WhoisChecker::convertDate(const QString &date, const QString &tld)
{
    const QString pattern = dateFormat(tld);
    QString failure;
    if (const std::optional<QString> day = DateConversion::toIsoDay(date, pattern, &failure))
        return *day;
    ErrorStream::print(QStringLiteral("WhoisChecker.convertDate"), failure);
    return date;
}

QString WhoisChecker::dateFormat(const QString &tld)
{
    const Registry *registry = registryOf(tld);
    if (!registry)
        return {}; // the empty pattern parses nothing
    DatePatterns &store = datePatterns();
    std::shared_lock lock(store.lock);
    return store.patterns[static_cast<size_t>(registry - Registries.data())];
}

void WhoisChecker::setComDateFormat(const QString &pattern)
{
    setPattern(QLatin1StringView("com"), pattern);
}
void WhoisChecker::setNetDateFormat(const QString &pattern)
{
    setPattern(QLatin1StringView("net"), pattern);
}
void WhoisChecker::setCcDateFormat(const QString &pattern)
{
    setPattern(QLatin1StringView("cc"), pattern);
}
void WhoisChecker::setInfoDateFormat(const QString &pattern)
{
    setPattern(QLatin1StringView("info"), pattern);
}
void WhoisChecker::setOrgDateFormat(const QString &pattern)
{
    setPattern(QLatin1StringView("org"), pattern);
}
void WhoisChecker::setMobiDateFormat(const QString &pattern)
{
    setPattern(QLatin1StringView("mobi"), pattern);
}
void WhoisChecker::setUsDateFormat(const QString &pattern)
{
    setPattern(QLatin1StringView("us"), pattern);
}
void WhoisChecker::setBizDateFormat(const QString &pattern)
{
    setPattern(QLatin1StringView("biz"), pattern);
}
