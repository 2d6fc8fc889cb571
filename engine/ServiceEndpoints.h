#pragma once

#include <QString>

// Where the program's outside services live. This is the one place that names them;
// tests point the engine at loopback servers by installing other values.
struct ServiceEndpoints
{
    // Registry whois services, one host per top-level domain family.
    QString comNetServer;
    QString ccServer;
    QString infoServer;
    QString orgServer;
    QString mobiServer;
    QString usServer;
    QString bizServer;
    quint16 whoisPort = 43;

    // Web services: scheme and authority (host, optionally ":port"), no trailing slash.
    QString pageRankBase;
    QString alexaBase;
    QString yahooBase;
    QString googleBase;

    // The maker's start page shown in the main window.
    QString startPageAddress;

    static ServiceEndpoints defaults();
    static ServiceEndpoints current();
    static void setCurrent(const ServiceEndpoints &endpoints);
};
