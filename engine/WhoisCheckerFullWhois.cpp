#include "WhoisChecker.h"

#include "Guarded.h"
#include "ResultTexts.h"

// The full whois lookup: the registry first, then, for the registries that keep only a
// thin record (com, net, cc), the registrar that the registry names.

namespace {

const QString NotRegistered = QStringLiteral("Domain is not registered");
const QString ReferralLabel = QStringLiteral("Whois Server: ");

} // namespace

QString WhoisChecker::getFullWhois(const QString &domain)
{
    return Guarded::value("WhoisChecker::getFullWhois", QString(ResultText::Error), [&] { return fullWhois(domain); });
}

QString WhoisChecker::fullWhois(const QString &domain)
{
    const QString first = queryRegistry(domain);
    // Only the first answer is tested; a failure text holds no marker, so a failed first
    // query goes on as if the name were registered.
    if (isAvailable(first, domain))
        return NotRegistered;

    const QString tld = getTld(domain);
    QString registryHost;
    if (tld == u"com" || tld == u"net")
        registryHost = m_comNetServer;
    else if (tld == u"cc")
        registryHost = m_ccServer;
    else
        return queryRegistry(domain); // the registry's own record, asked a second time

    const QString second = m_client.query(registryHost, u'=' + domain + QStringLiteral("\r\n"), m_whoisPort);
    const QString referral = extractField(second, ReferralLabel, false);
    // No registrar named (a failed second query names none either): nothing to ask.
    if (referral == ResultText::NoInfo)
        return QString(ResultText::Error);
    return m_client.query(referral, domain + QStringLiteral("\r\n"), m_whoisPort);
}
