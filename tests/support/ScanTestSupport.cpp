/*
 * Builds the canned whois answers and web figures that the scan tests' loopback services give, and
 * the table cells that a check should derive from them. Each top-level domain maps to one of three
 * answer layouts, and the same date constants feed both the answer and the expected cells, so the
 * two always agree.
 */
#include "ScanTestSupport.h"

#include "WhoisChecker.h"

namespace {

// Shared by registeredAnswer() and expectedRegistryCells(); changing one date changes both sides.
const QByteArray ComCreation = "15-apr-1997";
const QByteArray ComExpiration = "14-sep-2020";
const QByteArray InfoCreation = "31-Jul-2001 10:30:00 UTC";
const QByteArray InfoExpiration = "31-Jul-2012 10:30:00 UTC";
const QByteArray UsCreation = "Tue Mar 27 12:01:00 GMT 2007";
const QByteArray UsExpiration = "Mon Mar 26 12:01:00 GMT 2012";

enum class Layout { Com, Info, Us, None };

// Exact, case-sensitive match, so "COM" gives Layout::None.
Layout layoutOf(const QString &tld)
{
    if (tld == u"com" || tld == u"net" || tld == u"cc")
        return Layout::Com;
    if (tld == u"info" || tld == u"org" || tld == u"mobi")
        return Layout::Info;
    if (tld == u"us" || tld == u"biz")
        return Layout::Us;
    return Layout::None;
}

// The name a query line asks about: without the "domain " keyword and the line end.
QByteArray queriedName(const QByteArray &query)
{
    QByteArray name = query.trimmed();
    // Strips the prefix only when it is followed by one space, e.g. "domain x.com\r\n" gives
    // "x.com".
    if (name.startsWith("domain "))
        name = name.mid(7);
    return name;
}

QByteArray usLabel(const char *label)
{
    // Pads the label with spaces to 45 characters, so values start in one column as in that
    // registry's answers.
    return QByteArray(label).leftJustified(45, ' ');
}

QByteArray registeredAnswer(Layout layout, const QByteArray &name)
{
    const QByteArray registrar = "Registrar of " + name;
    const QByteArray ns1 = "NS1." + name;
    const QByteArray ns2 = "NS2." + name;
    switch (layout) {
    case Layout::Com:
        // The domain line is upper-cased, while registrar and name servers keep the name as
        // queried.
        return "Whois Server Version 2.0\r\n\r\n   Domain Name: " + name.toUpper() + "\r\n   Registrar: " + registrar
            + "\r\n   Name Server: " + ns1 + "\r\n   Name Server: " + ns2 + "\r\n   Creation Date: " + ComCreation
            + "\r\n   Expiration Date: " + ComExpiration + "\r\n\r\n>>> Last update <<<\r\n";
    case Layout::Info:
        return "Domain Name:" + name.toUpper() + "\r\nCreated On:" + InfoCreation
            + "\r\nExpiration Date:" + InfoExpiration + "\r\nSponsoring Registrar:" + registrar
            + "\r\nName Server:" + ns1 + "\r\nName Server:" + ns2 + "\r\nName Server:\r\n";
    case Layout::Us:
        return usLabel("Domain Name:") + name + "\r\n" + usLabel("Sponsoring Registrar:") + registrar + "\r\n"
            + usLabel("Name Server:") + ns1 + "\r\n" + usLabel("Name Server:") + ns2 + "\r\n"
            + usLabel("Domain Registration Date:") + UsCreation + "\r\n" + usLabel("Domain Expiration Date:")
            + UsExpiration + "\r\n";
    case Layout::None: break;
    }
    return "unexpected query\r\n";
}

QByteArray freeAnswer(Layout layout, const QByteArray &name)
{
    switch (layout) {
    case Layout::Com: return "\r\nNo match for \"" + name.toUpper() + "\".\r\n";
    case Layout::Info: return "NOT FOUND\r\n";
    case Layout::Us: return "Not found: " + name + "\r\n";
    case Layout::None: break;
    }
    return "unexpected query\r\n";
}

} // namespace

namespace ScanTestSupport {

// The "free" test looks at the whole name lowercased, so "FreeShop.com" is unregistered; a name of
// an unknown domain still gets the "unexpected query" answer.
QByteArray registryAnswer(const QByteArray &query)
{
    const QByteArray name = queriedName(query);
    const Layout layout = layoutOf(WhoisChecker::getTld(QString::fromLatin1(name)));
    if (name.toLower().startsWith("free"))
        return freeAnswer(layout, name);
    return registeredAnswer(layout, name);
}

QStringList expectedRegistryCells(const QString &domain)
{
    const QString tld = WhoisChecker::getTld(domain);
    const Layout layout = layoutOf(tld);
    // Unknown domains are tested before "free", so "free.xyz" gives "Unknown TLD", not
    // "Available".
    if (layout == Layout::None)
        return {QStringLiteral("-"), QStringLiteral("Unknown TLD"), QStringLiteral("-"), QStringLiteral("-"),
            QStringLiteral("-")};
    if (domain.toLower().startsWith(u"free"))
        return {QStringLiteral("-"), QStringLiteral("Available"), QStringLiteral("-"), QStringLiteral("-"),
            QStringLiteral("-")};
    // Com dates are the default and the other two layouts override them.
    QByteArray creation = ComCreation;
    QByteArray expiration = ComExpiration;
    if (layout == Layout::Info) {
        creation = InfoCreation;
        expiration = InfoExpiration;
    } else if (layout == Layout::Us) {
        creation = UsCreation;
        expiration = UsExpiration;
    }
    // The dates pass through the checker's own convertDate for the domain, and the name-server
    // cell ends with a space after each server.
    return {QStringLiteral("Registrar of ") + domain, QStringLiteral("Taken"),
        WhoisChecker::convertDate(QString::fromLatin1(creation), tld),
        WhoisChecker::convertDate(QString::fromLatin1(expiration), tld), QStringLiteral("NS1.%1 NS2.%1 ").arg(domain)};
}

FakeHttpServer::Reply figureReply(const FakeHttpServer::Request &request)
{
    const QByteArray target = request.target();
    FakeHttpServer::Reply reply;
    // Requests are told apart by path prefix only; any other target gets status 404 with an empty
    // body.
    if (target.startsWith("/tbr?"))
        reply.body = "Rank_1:0:" + PageRankValue.toLatin1();
    else if (target.startsWith("/data?"))
        reply.body = "<ALEXA><SD><POPULARITY URL=\"x/\" TEXT=\"" + AlexaRankValue.toLatin1() + "\"/><LINKSIN NUM=\""
            + AlexaLinksValue.toLatin1() + "\"/></SD></ALEXA>";
    else if (target.startsWith("/search?p="))
        reply.body = "<li>Inlinks (" + YahooLinksValue.toLatin1() + ")</li>";
    else if (target.startsWith("/search?hl="))
        reply.body = "Results 1 - 10 of about <b>" + GoogleLinksValue.toLatin1() + "</b> linking to x.";
    else
        reply.status = 404;
    return reply;
}

} // namespace ScanTestSupport
