#include "ServiceEndpoints.h"

#include <mutex>

namespace {
std::mutex s_mutex;
ServiceEndpoints &installed()
{
    static ServiceEndpoints endpoints = ServiceEndpoints::defaults();
    return endpoints;
}
} // namespace

ServiceEndpoints ServiceEndpoints::defaults()
{
    ServiceEndpoints e;
    // The registries' own whois services as the root zone database names them. The info
    // and mobi registries no longer answer on port 43 (they moved to RDAP); their names
    // stay so the table is complete, and those rows show "?" (see docs/whois-notes.md).
    e.comNetServer = QStringLiteral("whois.verisign-grs.com");
    e.ccServer = QStringLiteral("ccwhois.verisign-grs.com");
    e.infoServer = QStringLiteral("whois.nic.info");
    e.orgServer = QStringLiteral("whois.publicinterestregistry.org");
    e.mobiServer = QStringLiteral("whois.nic.mobi");
    e.usServer = QStringLiteral("whois.nic.us");
    e.bizServer = QStringLiteral("whois.nic.biz");
    e.whoisPort = 43;
    e.pageRankBase = QStringLiteral("http://toolbarqueries.google.com");
    e.alexaBase = QStringLiteral("http://data.alexa.com");
    e.yahooBase = QStringLiteral("http://siteexplorer.search.yahoo.com");
    e.googleBase = QStringLiteral("http://www.google.com");
    e.startPageAddress = QStringLiteral("http://www.velmora.net/cvn/start.php");
    return e;
}

ServiceEndpoints ServiceEndpoints::current()
{
    std::lock_guard lock(s_mutex);
    return installed();
}

void ServiceEndpoints::setCurrent(const ServiceEndpoints &endpoints)
{
    std::lock_guard lock(s_mutex);
    installed() = endpoints;
}
