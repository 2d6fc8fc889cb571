#pragma once

#include <QString>

#include <array>

// The main window's program-wide values that live on the GUI side: read once at
// start-up (bounds, widths, date patterns, terms flag) or fixed for the whole run
// (version and message texts). The values shared with worker threads are in ProgramState.
struct ProgramValues
{
    static constexpr int ColumnWidthCount = 13;

    QString version = QStringLiteral("v1.04");
    QString settingsDirName = QStringLiteral(".cvnconfig");
    QString proxyFileName = QStringLiteral("cvnproxy.txt");

    QString noDomainsMessage = QStringLiteral("Please add some domain first into the table");
    QString browserErrorMessage = QStringLiteral("Unable to open default Internet Browser!");
    QString openErrorMessage = QStringLiteral("Something was not right ");
    QString clearConfirmMessage = QStringLiteral("Are you sure you want to clear the list?");

    int windowX = 0;
    int windowY = 0;
    int windowWidth = 0;
    int windowHeight = 0;

    // Entry i is the width of the column at view position i + 1 (the check-box column,
    // shown first, is not stored).
    std::array<int, ColumnWidthCount> columnWidths {};

    QString comDateFormat;
    QString netDateFormat;
    QString ccDateFormat;
    QString infoDateFormat;
    QString orgDateFormat;
    QString mobiDateFormat;
    QString bizDateFormat;
    QString usDateFormat;

    bool agreementAccepted = false;
};
