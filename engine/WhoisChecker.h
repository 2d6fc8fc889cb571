#pragma once

#include "WhoisClient.h"
#include "WhoisResult.h"

#include <QString>

struct ProgramState;

// What the program knows about the eight top-level domains it checks (com, net, cc, info,
// org, mobi, us, biz): the registry whois service of each, the query line, how an answer
// says "not registered", which labels its records use and which date pattern its dates
// follow. Also the name operations (top-level domain, name part, length, pattern) and the
// parse of a registry answer into a WhoisResult.
//
// A checker is made for one use (one row, one lookup) and used by one thread. Building it
// reads the registry hosts and the whois port from ServiceEndpoints::current() and, with
// useProxyWhois on, draws one SOCKS proxy that all its exchanges use.
class WhoisChecker
{
public:
    explicit WhoisChecker(ProgramState &state);

    // The registry's answer for domain, a failure text of the whois client, or
    // "Don't know about this TLD" (then nothing is sent). One exchange per call.
    QString queryRegistry(const QString &domain);

    // One registry query and the parse of its answer. A registry that refuses the query
    // (its query limit, its database down) gives a failed query, "?" in indexes 1 to 5,
    // like an exchange that failed; one line on the error stream names the registry.
    WhoisResult lookup(const QString &domain);

    // The whole whois record of domain for the user to read: for com, net and cc the answer
    // of the registrar whose whois service the registry names, for the other five the
    // registry's own answer. Otherwise "Domain is not registered", "Don't know about this
    // TLD", "Error!" (no registrar named) or a failure text of the client. Blocks. Raises
    // nothing: a lookup stopped by an exception is printed and gives "Error!".
    QString getFullWhois(const QString &domain);

    // The length of the name part in UTF-16 units as decimal text, or "-" without a dot.
    static QString getNameLength(const QString &domain);
    // "N" per decimal digit (any Unicode Nd), "-" per hyphen, "L" per other UTF-16 unit
    // of the name part; "-" alone when the name has no top-level domain.
    static QString getNamePattern(const QString &domain);
    // The second dot-separated label of the lower-cased name, or "UnknownTLD".
    static QString getTld(const QString &domain);
    // The text before the first dot, or "There is no . (dot) in domain name".
    static QString getName(const QString &domain);

    // Whether answer holds the not-registered marker of domain's top-level domain, or
    // that registry's wording of it today ("Domain not found." for info, org and mobi;
    // "No Data Found" for us and biz).
    static bool isAvailable(const QString &answer, const QString &domain);
    // The text after label on the last line holding it (all false), or on every such line
    // each followed by one blank (all true); "Unable to find Info" when there is none.
    static QString extractField(const QString &answer, const QString &label, bool all);
    // A registry date in tld's pattern as "yyyy-MM-dd", or date unchanged when it does
    // not parse (a trace then goes to the error stream).
    static QString convertDate(const QString &date, const QString &tld);

    // The program-wide date patterns, shared by all checkers. The main window hands in the
    // stored values at start-up; any thread may read them.
    static void setComDateFormat(const QString &pattern);
    static void setNetDateFormat(const QString &pattern);
    static void setCcDateFormat(const QString &pattern);
    static void setInfoDateFormat(const QString &pattern);
    static void setOrgDateFormat(const QString &pattern);
    static void setMobiDateFormat(const QString &pattern);
    static void setUsDateFormat(const QString &pattern);
    static void setBizDateFormat(const QString &pattern);
    // The pattern of tld, or the empty pattern for a top-level domain not handled.
    static QString dateFormat(const QString &tld);
    static QString outputDateFormat() { return QStringLiteral("yyyy-MM-dd"); }

    // The client's proxy choice, for whoever needs to say what the checker will do.
    const WhoisClient &client() const { return m_client; }

private:
    void chooseProxy(ProgramState &state);
    QString fullWhois(const QString &domain);
    QString serverFor(int family) const;

    WhoisClient m_client;
    QString m_comNetServer;
    QString m_infoServer;
    QString m_usServer;
    QString m_bizServer;
    QString m_ccServer;
    QString m_orgServer;
    QString m_mobiServer;
    int m_whoisPort = 43;
};
