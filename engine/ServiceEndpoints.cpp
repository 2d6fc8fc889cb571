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
    e.comNetServer = QStringLiteral("whois.verisign-grs.com");
    e.ccServer = QStringLiteral("ccwhois.verisign-grs.com");
    e.infoServer = QStringLiteral("whois.afilias.net");
    e.orgServer = QStringLiteral("whois.pir.org");
    e.mobiServer = QStringLiteral("whois.dotmobiregistry.net");
    e.usServer = QStringLiteral("whois.nic.us");
    e.bizServer = QStringLiteral("whois.biz");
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
