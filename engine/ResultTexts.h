#pragma once

#include <QLatin1StringView>

// The texts that every part of the program writes into result cells and compares against.
// They are exact: letter case, blanks and dots matter.
namespace ResultText {
inline constexpr QLatin1StringView Checking {"Checking..."};
inline constexpr QLatin1StringView Available {"Available"};
inline constexpr QLatin1StringView Taken {"Taken"};
inline constexpr QLatin1StringView UnknownTld {"Unknown TLD"};
inline constexpr QLatin1StringView NotAsked {"?"};
inline constexpr QLatin1StringView NotFound {"-"};
inline constexpr QLatin1StringView NoInfo {"Unable to find Info"};
inline constexpr QLatin1StringView Error {"Error!"};
} // namespace ResultText

// Model indices of the results table's columns.
namespace Column {
inline constexpr int DomainName = 0;
inline constexpr int Availability = 1;
inline constexpr int Registrar = 2;
inline constexpr int Expiration = 3;
inline constexpr int Creation = 4;
inline constexpr int NameServers = 5;
inline constexpr int PageRank = 6;
inline constexpr int Type = 7;
inline constexpr int Length = 8;
inline constexpr int AlexaRank = 9;
inline constexpr int AlexaBl = 10;
inline constexpr int YahooBl = 11;
inline constexpr int GoogleBl = 12;
inline constexpr int Selected = 13;
inline constexpr int Count = 14;
inline constexpr int TextCount = 13; // columns 0 to 12 hold text
} // namespace Column
