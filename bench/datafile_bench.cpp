// Opening, saving, sorting and clearing a data file of 100,000 and 1,000,000 varied lines
// through the main window's own actions (file dialogs and questions answered in
// advance), each next to a plain baseline measured in the same run:
// - open: lines per second, against one read of the whole file split into lines and
//   fields with nothing kept;
// - memory: resident bytes each opened row takes, against its bytes in the file; again
//   after the header clicks, and resident megabytes after Clear Table against those
//   before the open;
// - save: lines per second, against one write of the same bytes from memory and a sync
//   (the best of three each);
// - clear: milliseconds;
// - sort: a header click on every column, ascending and then the reverse click, on the
//   generated file and on a real-looking one (long registrar names, name-server lists,
//   names outside ASCII, a mostly empty column), against sorting the same column's texts
//   from the model's order (the file's order, as a first click sees it) by collation
//   keys of the same collator with std::stable_sort. The sorted view must show what a
//   stable sort by those keys gives from the view's order before the click.
// - filter: a Filter List run in Remove Mode that takes out about half the rows (mixed
//   row by row and in long runs), against a Select Mode run with the same criteria over
//   the same table just before; on the error stream, the longest the GUI thread went
//   without serving its events, and how soon a Cancel gave the window back.
//
// The file is generated from a fixed seed: 13 fields per line, about 200 registrars,
// dates over 20 years, one to four name servers, numbers, "-" and "?", a Page Rank
// column empty on most lines, some names outside ASCII and some lines ended by CR LF.
#include "BenchSupport.h"
#include "DomainFilterWorker.h"
#include "DomainTableModel.h"
#include "FIlterUpDialog.h"
#include "MainFrame.h"
#include "ProcessSetup.h"
#include "UserPrompts.h"
#include "WebTransfer.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QCheckBox>
#include <QCollator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

// ---- the varied file ---------------------------------------------------------------

class Generator
{
public:
    explicit Generator(quint32 seed)
        : m_random(seed)
    { }

    quint32 below(quint32 n) { return quint32(m_random() % n); }
    bool chance(quint32 percent) { return below(100) < percent; }

    QByteArray line()
    {
        static const char *const tlds[] = {"com", "net", "org", "info", "biz", "us", "cc", "mobi"};
        static const char *const foreign[] = {"b\xC3\xBC"
                                              "cher",
            "m\xC3\xBCnchen", "caf\xC3\xA9", "\xC3\xA5sen",
            "stra\xC3\x9F"
            "e",
            "\xE6\x97\xA5\xE6\x9C\xAC", "\xD0\xBC\xD0\xB8\xD1\x80", "ni\xC3\xB1o"};
        QByteArray name;
        const quint32 length = 3 + below(13);
        for (quint32 i = 0; i < length; ++i) {
            const quint32 pick = below(40);
            name += pick < 30 ? char('a' + pick % 26) : pick < 38 ? char('0' + pick % 10) : (i > 0 ? '-' : 'x');
        }
        if (chance(3))
            name = foreign[below(8)] + name.left(4);
        QByteArray type;
        for (char c : name)
            type += c >= '0' && c <= '9' ? 'N' : c == '-' ? '-' : 'L';

        const quint32 status = below(100);
        const bool taken = status < 80;
        QByteArray out = name + '.' + tlds[below(8)] + ',';
        out += taken ? "Taken" : status < 95 ? "Available" : status < 98 ? "?" : "Unknown TLD";
        out += ',';
        if (taken) {
            out += registrar(below(200)) + ',' + date(2010, 25) + ',' + date(1995, 30) + ',';
            const quint32 servers = 1 + below(4);
            const QByteArray host = "dns" + QByteArray::number(below(5000)) + (chance(50) ? ".hosting.net" : ".com");
            for (quint32 i = 0; i < servers; ++i)
                out += (i ? " ns" : "ns") + QByteArray::number(i + 1) + '.' + host;
        } else {
            out += chance(50) ? "-,-,-,-" : "Unable to find Info,-,-,Unable to find Info";
        }
        out += ',' + (chance(90) ? QByteArray() : figure(11, 10)) + ',' + type + ',' + QByteArray::number(name.size())
            + ',' + figure(10000000, 20) + ',' + figure(100000, 30) + ',' + thousands(below(2000000)) + ','
            + figure(5000000, 25) + (chance(5) ? "\r\n" : "\n");
        return out;
    }

private:
    static QByteArray registrar(quint32 i)
    {
        static const char *const first[]
            = {"Name", "Web", "Domain", "Global", "Net", "Blue", "Register", "Cheap", "First", "Star"};
        static const char *const kind[]
            = {" Inc.", " LLC", " Ltd.", " GmbH", " Corporation", " S.A.", "", " Pty Ltd", " Co.", " AB"};
        return QByteArray(first[i % 10]) + (i % 3 ? "cheap " : " ") + "Registrar " + QByteArray::number(i / 10)
            + kind[(i / 3) % 10];
    }
    QByteArray date(int from, quint32 years)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", from + int(below(years)), 1 + below(12), 1 + below(28));
        return text;
    }
    QByteArray figure(quint32 limit, quint32 missingPercent)
    {
        if (chance(missingPercent))
            return chance(50) ? "-" : "?";
        return QByteArray::number(below(limit));
    }
    QByteArray thousands(quint32 n)
    {
        if (n < 1000)
            return QByteArray::number(n);
        return QByteArray::number(n / 1000) + ' ' + QByteArray::number(n % 1000 + 1000).mid(1);
    }

    std::mt19937 m_random;
};

// Writes lines of the source's making into path, a megabyte at a time; returns the path,
// empty if the file cannot be made.
template<typename Source>
QString writtenFile(const QString &path, qint64 lines, Source source)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray chunk;
    for (qint64 i = 0; i < lines; ++i) {
        chunk += source.line();
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    return path;
}

QString generatedFile(const QTemporaryDir &dir, qint64 lines)
{
    return writtenFile(dir.filePath(QStringLiteral("varied-%1.txt").arg(lines)), lines, Generator(20261212));
}

// ---- baselines ---------------------------------------------------------------------

// One read of the whole file, split into lines ("\n", "\r\n", "\r") and fields; nothing
// is kept but the counts. Returns lines per second, the best of three.
double baselineLinesPerSecond(const QString &path, qint64 expected)
{
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray bytes = file.readAll();
        qint64 lines = 0;
        qint64 fields = 0;
        const char *p = bytes.constData();
        const char *const end = p + bytes.size();
        while (p < end) {
            const char *lineEnd = p;
            while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r')
                ++lineEnd;
            for (const char *field = p; field <= lineEnd;) {
                const char *comma = static_cast<const char *>(std::memchr(field, ',', size_t(lineEnd - field)));
                ++fields;
                field = comma ? comma + 1 : lineEnd + 1;
            }
            ++lines;
            p = lineEnd;
            if (p < end && *p == '\r')
                ++p;
            if (p < end && *p == '\n')
                ++p;
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (lines != expected || fields < lines)
            std::fprintf(stderr, "baseline: %lld lines, %lld expected\n", qlonglong(lines), qlonglong(expected));
        best = std::max(best, double(lines) / seconds);
    }
    return best;
}

// One write of bytes into a new file and a sync, as a save ends. Returns the seconds.
double baselineWriteSeconds(const QString &path, const QByteArray &bytes)
{
    QElapsedTimer clock;
    clock.start();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || ::fsync(file.handle()) != 0)
        std::fprintf(stderr, "save baseline: cannot write %s\n", qPrintable(path));
    file.close();
    return double(clock.nsecsElapsed()) / 1e9;
}

double msSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// ---- sort figures ------------------------------------------------------------------

// A real-looking file: registrar names as registries spell them (long, with their
// company forms), lists of up to thirteen name servers, a fifth of the names outside
// ASCII (accents, Cyrillic, Greek, CJK, Arabic, characters above U+FFFF), dates in two
// spellings, Alexa ranks over a wide range and a Page Rank column empty on nearly every
// line.
class RealLookingGenerator
{
public:
    explicit RealLookingGenerator(quint32 seed)
        : m_random(seed)
    { }

    QByteArray line()
    {
        static const char *const tlds[] = {"com", "net", "org", "info", "biz", "us", "cc", "mobi"};
        QByteArray name = word(4 + below(14));
        if (chance(20))
            name = QByteArray(kForeign[below(std::size(kForeign))]) + (chance(50) ? word(2 + below(6)) : QByteArray());
        const bool taken = below(100) < 85;
        QByteArray out = name + '.' + tlds[below(8)] + ',';
        out += taken ? "Taken" : chance(90) ? "Available" : "?";
        out += ',';
        if (taken) {
            out += registrar() + ',' + date(2024, 4) + ',' + date(1996, 28) + ',' + nameServers() + ',';
        } else {
            out += "-,-,-,-,";
        }
        QByteArray type;
        qsizetype letters = 0;
        for (char c : name) {
            if ((c & 0xC0) == 0x80)
                continue; // a UTF-8 continuation byte
            type += c >= '0' && c <= '9' ? 'N' : c == '-' ? '-' : 'L';
            ++letters;
        }
        out += (chance(98) ? QByteArray() : QByteArray::number(below(11))) + ',' + type + ','
            + QByteArray::number(letters) + ',' + rank() + ',' + (chance(70) ? "-" : QByteArray::number(below(90000)))
            + ',' + (chance(60) ? "-" : QByteArray::number(below(3000000))) + ','
            + (chance(40) ? "?" : QByteArray::number(below(20000000))) + '\n';
        return out;
    }

private:
    static constexpr const char *kForeign[] = {"m\xC3\xBC"
                                               "nchner-",
        "\xC3\xA9t\xC3\xA9-", "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
        "\xCE\xB1\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", "\xE6\x9D\xB1\xE4\xBA\xAC", "\xD8\xB3\xD9\x88\xD9\x82",
        "\xF0\x9F\x98\x80smile",
        "stra\xC3\x9F"
        "en-",
        "\xEF\xBC\xA1\xEF\xBC\xA2", "\xC3\xA5rhus-", "\xE0\xB8\x81\xE0\xB8\xB2\xE0\xB8\x87"};

    quint32 below(quint32 n) { return quint32(m_random() % n); }
    bool chance(quint32 percent) { return below(100) < percent; }

    QByteArray word(quint32 length)
    {
        QByteArray out;
        for (quint32 i = 0; i < length; ++i) {
            const quint32 pick = below(44);
            out += pick < 34 ? char('a' + pick % 26) : pick < 42 ? char('0' + pick % 10) : (i > 0 ? '-' : 'y');
        }
        return out;
    }
    QByteArray registrar()
    {
        static const char *const names[] = {"GoDaddy.com LLC", "Network Solutions LLC", "Tucows Domains Inc.",
            "PDR Ltd. d/b/a PublicDomainRegistry.com", "NameCheap Inc.", "eNom LLC", "Key-Systems GmbH", "OVH sas",
            "Gandi SAS", "1&1 IONOS SE", "Register.com Inc.", "Wild West Domains LLC",
            "Alibaba Cloud Computing (Beijing) Co. Ltd.", "Xin Net Technology Corporation",
            "Hangzhou AiMing Network Co. LTD", "GMO Internet Inc. d/b/a Onamae.com",
            "Registrar of Domain Names REG.RU LLC", "Beijing Innovative Linkage Technology Ltd. dba dns.com.cn",
            "MarkMonitor Inc.", "CSC Corporate Domains Inc.", "Dynadot LLC", "FastDomain Inc.", "Automattic Inc.",
            "Squarespace Domains II LLC", "Porkbun LLC"};
        const quint32 pick = below(std::size(names) * 8);
        if (pick < std::size(names) * 6)
            return names[pick % std::size(names)];
        // The long tail: thousands of small registrars with long formal names.
        return "Small Regional Internet Services and Domain Registration Company Number "
            + QByteArray::number(below(3000)) + (chance(50) ? " Limited Liability Company" : " Sp. z o.o.");
    }
    QByteArray date(int from, quint32 years)
    {
        char text[32];
        if (chance(70))
            std::snprintf(text, sizeof text, "%04d-%02u-%02u", from + int(below(years)), 1 + below(12), 1 + below(28));
        else
            std::snprintf(text, sizeof text, "%02u-%s-%04d", 1 + below(28),
                QByteArray("janfebmaraprmayjunjulaugsepoctnovdec").mid(qsizetype(below(12)) * 3, 3).constData(),
                from + int(below(years)));
        return text;
    }
    QByteArray nameServers()
    {
        const quint32 pick = below(100);
        const quint32 servers = pick < 60 ? 2 : pick < 85 ? 4 : 2 + below(12);
        static const char *const hosts[] = {"domaincontrol.com", "cloudflare.com", "registrar-servers.com",
            "awsdns-%02u.org", "googledomains.com", "ovh.net", "hostgator.com", "bluehost.com"};
        QByteArray out;
        const bool own = chance(30);
        const QByteArray host = own
            ? word(5 + below(10)) + ".hosting-provider-network.net"
            : QByteArray(hosts[below(std::size(hosts))]).replace("%02u", QByteArray::number(below(64)));
        const quint32 first = below(80);
        for (quint32 i = 0; i < servers; ++i)
            out += (i ? " NS" : "NS") + QByteArray::number(first + i) + '.' + host.toUpper();
        return out;
    }
    QByteArray rank()
    {
        if (chance(25))
            return chance(50) ? "-" : "?";
        return QByteArray::number(1 + below(1u << (4 + below(21))));
    }

    std::mt19937 m_random;
};

QString realLookingFile(const QTemporaryDir &dir, qint64 lines)
{
    return writtenFile(dir.filePath(QStringLiteral("real-%1.txt").arg(lines)), lines, RealLookingGenerator(20261213));
}

// The baseline's keys for a column: collation keys of the same collator, or in the C
// locale the texts themselves, which the collator compares by their UTF-16 code units
// (its keys there would order by code point).
struct BaselineKeys
{
    std::vector<QString> texts;
    std::vector<QCollatorSortKey> keys;
    bool byText = false;

    int compare(int a, int b) const
    {
        return byText ? texts[size_t(a)].compare(texts[size_t(b)]) : keys[size_t(a)].compare(keys[size_t(b)]);
    }
};

// The keys of the column's texts, computed first, then the model's rows sorted by them
// with std::stable_sort, ascending or descending. Returns the milliseconds; the keys stay
// for the check of the view's order.
double baselineSortMs(BaselineKeys &baseline, Qt::SortOrder direction)
{
    QElapsedTimer clock;
    clock.start();
    const QCollator collator;
    baseline.byText = collator.locale().language() == QLocale::C;
    baseline.keys.clear();
    if (!baseline.byText) {
        baseline.keys.reserve(baseline.texts.size());
        for (const QString &text : baseline.texts)
            baseline.keys.push_back(collator.sortKey(text));
    }
    std::vector<int> order(baseline.texts.size());
    for (size_t row = 0; row < order.size(); ++row)
        order[row] = int(row);
    if (direction == Qt::AscendingOrder)
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return baseline.compare(a, b) < 0; });
    else
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return baseline.compare(b, a) < 0; });
    return double(clock.nsecsElapsed()) / 1e6;
}

// A header click on every column, ascending and then the reverse click, each against the
// baseline from the model's order. The view must show what a stable sort by the
// baseline's keys gives from the view's order before the click. The bench trims what its
// own baselines left before each click.
void sortFigures(MainFrame &frame, qint64 lines, const char *file)
{
    QTableView *view = frame.view();
    QHeaderView *header = view->horizontalHeader();
    const auto *proxy = qobject_cast<const QAbstractProxyModel *>(view->model());
    auto viewOrder = [&] {
        std::vector<int> order(static_cast<size_t>(lines));
        for (int row = 0; row < int(lines); ++row)
            order[size_t(row)] = proxy ? proxy->mapToSource(proxy->index(row, 0)).row() : row;
        return order;
    };
    const DomainTableModel *model = frame.model();
    for (int column = 0; column < model->columnCount(); ++column) {
        QString name = model->headerData(column, Qt::Horizontal).toString().trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Check Box");
        for (const Qt::SortOrder direction : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            BaselineKeys baseline;
            baseline.texts.resize(static_cast<size_t>(lines));
            for (int row = 0; row < int(lines); ++row)
                baseline.texts[size_t(row)] = model->valueAt(row, column).toString();
            const double baselineMs = baselineSortMs(baseline, direction);
            // What the view must show: the same keys, stable from the view's order.
            std::vector<int> expected = viewOrder();
            const auto less = [&](int a, int b) {
                return direction == Qt::AscendingOrder ? baseline.compare(a, b) < 0 : baseline.compare(b, a) < 0;
            };
            std::stable_sort(expected.begin(), expected.end(), less);
            baseline = {};
            malloc_trim(0); // the baseline's texts and keys, so that the click starts as it did

            // A header not sorted by this column yet sorts ascending, the next click
            // reverses it (sortByColumn would sort twice).
            const bool sameColumn = header->sortIndicatorSection() == column;
            if (sameColumn != (direction == Qt::DescendingOrder))
                std::fprintf(stderr, "sort %s: the header is not where the click needs it\n", qPrintable(name));
            QElapsedTimer clock;
            clock.start();
            header->setSortIndicator(column, direction);
            QApplication::processEvents();
            const double ms = msSince(clock);
            if (proxy && viewOrder() != expected)
                std::fprintf(stderr, "sort %s %s: the view differs from the baseline\n", file, qPrintable(name));
            std::printf("datafile sort lines=%lld file=%s column=%s%s ms=%.0f baseline-ms=%.0f ratio=%.2f\n",
                qlonglong(lines), file, qPrintable(name), direction == Qt::DescendingOrder ? " desc" : "", ms,
                baselineMs, ms / baselineMs);
            std::fflush(stdout);
        }
    }
}

// A window of its own with the file at path opened, as File > Open does it.
std::unique_ptr<MainFrame> openedInAWindow(
    UserPrompts::Script &prompts, const QString &path, qint64 lines, const char *what)
{
    auto frame = std::make_unique<MainFrame>();
    QApplication::processEvents();
    prompts.answerFileName(path);
    frame->openDataFile();
    QApplication::processEvents();
    if (frame->model()->rowCount() != lines)
        std::fprintf(stderr, "%s: %d rows, %lld expected\n", what, frame->model()->rowCount(), qlonglong(lines));
    return frame;
}

// The sort figures of a real-looking file, opened in a window of its own.
void realSortFigures(const QTemporaryDir &dir, qint64 lines)
{
    const QString path = realLookingFile(dir, lines);
    UserPrompts::Script prompts;
    auto frame = openedInAWindow(prompts, path, lines, "open real");
    sortFigures(*frame, lines, "real");
    prompts.answerQuestion(true);
    frame->clearTable();
    QApplication::processEvents();
    frame.reset();
    QFile::remove(path);
    malloc_trim(0);
}

// ---- one size ----------------------------------------------------------------------

void run(const QTemporaryDir &dir, qint64 lines)
{
    const QString path = generatedFile(dir, lines);
    const double fileBytesPerRow = double(QFileInfo(path).size()) / double(lines);
    const double baseline = baselineLinesPerSecond(path, lines);

    UserPrompts::Script prompts;
    malloc_trim(0);
    auto frame = std::make_unique<MainFrame>();
    QApplication::processEvents();
    malloc_trim(0);
    const double before = residentBytes();

    prompts.answerFileName(path);
    QElapsedTimer clock;
    clock.start();
    frame->openDataFile();
    QApplication::processEvents();
    const double openSeconds = msSince(clock) / 1000;
    if (frame->model()->rowCount() != lines)
        std::fprintf(stderr, "open: %d rows, %lld expected\n", frame->model()->rowCount(), qlonglong(lines));
    const double bytesPerRow = (residentBytes() - before) / double(lines);
    const double openRate = double(lines) / openSeconds;
    std::printf("datafile open lines=%lld lines/s=%.0f baseline-lines/s=%.0f ratio=%.3f\n", qlonglong(lines), openRate,
        baseline, openRate / baseline);
    std::printf("datafile memory lines=%lld bytes/row=%.1f file-bytes/row=%.1f ratio=%.2f\n", qlonglong(lines),
        bytesPerRow, fileBytesPerRow, bytesPerRow / fileBytesPerRow);
    std::fflush(stdout);

    // The disk sets the pace here and varies from one moment to the next: the best of
    // three saves against the best of three plain writes, taken in turns.
    const QString saved = dir.filePath(QStringLiteral("saved-%1.txt").arg(lines));
    double saveSeconds = 0;
    double writeSeconds = 0;
    for (int round = 0; round < 3; ++round) {
        QFile::remove(saved);
        prompts.answerFileName(saved);
        clock.restart();
        frame->saveDataFile();
        const double seconds = msSince(clock) / 1000;
        saveSeconds = round == 0 ? seconds : std::min(saveSeconds, seconds);
        if (QFileInfo(saved).size() < QFileInfo(path).size() * 9 / 10)
            std::fprintf(stderr, "save: the saved file is short\n");
        QFile file(saved);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const QString written = dir.filePath(QStringLiteral("written-%1.txt").arg(lines));
        const double plain = baselineWriteSeconds(written, bytes);
        writeSeconds = round == 0 ? plain : std::min(writeSeconds, plain);
        QFile::remove(written);
    }
    malloc_trim(0); // the baseline's bytes, before the figures below
    std::printf("datafile save lines=%lld lines/s=%.0f baseline-lines/s=%.0f ratio=%.3f\n", qlonglong(lines),
        double(lines) / saveSeconds, double(lines) / writeSeconds, writeSeconds / saveSeconds);
    std::fflush(stdout);

    sortFigures(*frame, lines, "generated");
    const double bytesPerRowSorted = (residentBytes() - before) / double(lines);
    std::printf("datafile memory-after-sort lines=%lld bytes/row=%.1f file-bytes/row=%.1f ratio=%.2f\n",
        qlonglong(lines), bytesPerRowSorted, fileBytesPerRow, bytesPerRowSorted / fileBytesPerRow);
    std::fflush(stdout);

    // The quit road up to the end of the process (the script keeps it from ending it):
    // nothing there depends on the rows. Told on the error stream, beside the figures.
    prompts.answerQuestion(true);
    clock.restart();
    frame->confirmQuit();
    std::fprintf(stderr, "quit with %lld rows: %.0f ms until the process would end (exit code %d)\n", qlonglong(lines),
        msSince(clock), prompts.exitCode().value_or(-1));

    prompts.answerQuestion(true);
    clock.restart();
    frame->clearTable();
    QApplication::processEvents();
    std::printf("datafile clear lines=%lld ms=%.0f\n", qlonglong(lines), msSince(clock));
    std::printf("datafile memory-after-clear lines=%lld before-open-mb=%.0f after-clear-mb=%.0f\n", qlonglong(lines),
        before / 1e6, residentBytes() / 1e6);
    std::fflush(stdout);
    frame.reset();
    QFile::remove(saved);
    QFile::remove(path);
}

// ---- the filter run ----------------------------------------------------------------

// A file for the filter: every name either ".com" (kept) or ".net" (rejected), about
// half of each, in stretches where the two are mixed row by row and in long runs of one
// kind. Returns the path; rejected counts the ".net" rows.
QString filterFile(const QTemporaryDir &dir, qint64 lines, qint64 &rejected)
{
    const QString path = dir.filePath(QStringLiteral("filter-%1.txt").arg(lines));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    Generator generator(20261213);
    QByteArray chunk;
    rejected = 0;
    qint64 written = 0;
    while (written < lines) {
        const bool mixed = generator.chance(50);
        const bool runRejected = generator.chance(50);
        const qint64 stretch
            = std::min<qint64>(lines - written, mixed ? 1 + generator.below(2000) : 1 + generator.below(20000));
        for (qint64 i = 0; i < stretch; ++i, ++written) {
            const bool reject = mixed ? generator.chance(50) : runRejected;
            rejected += reject ? 1 : 0;
            QByteArray name;
            for (quint32 n = 4 + generator.below(9); n > 0; --n)
                name += char('a' + generator.below(26));
            chunk += name + (reject ? ".net" : ".com") + ",Taken,Registrar " + QByteArray::number(generator.below(200))
                + ",2027-01-01,2001-01-01,ns1.host.com ns2.host.com,-,LLLL,4,-,-,-,-\n";
        }
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    return path;
}

struct FilterTiming
{
    double ms = 0;
    double longestGuiStepMs = 0; // the longest the GUI thread went without serving its queue
    double cancelMs = -1; // from Cancel to the window given back, if cancelled
};

// One filter run through the window: the Filter List dialog answered with ".com" only in
// the given mode, timed from the menu action to the completion step. With cancelAfterMs
// set, Cancel in the progress box is pressed that long after the start.
FilterTiming timedFilter(MainFrame &frame, UserPrompts::Script &prompts, bool removeMode, int cancelAfterMs = -1)
{
    prompts.answerDialog([removeMode](QDialog &shown) {
        auto &dialog = static_cast<FIlterUpDialog &>(shown);
        dialog.typeBox(QStringLiteral("COM"))->click();
        if (removeMode)
            dialog.removeModeButton()->click();
        dialog.okButton()->click();
    });
    FilterTiming timing;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    clock.start();
    sinceTick.start();
    // A tick every few milliseconds: the gaps between ticks show how long the GUI thread
    // was kept from its events.
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        timing.longestGuiStepMs = std::max(timing.longestGuiStepMs, msSince(sinceTick));
        sinceTick.restart();
    });
    ticker.start();
    frame.filterList();
    const DomainFilterWorker *worker = frame.filterWorker();
    QElapsedTimer sinceCancel;
    while (worker && worker->isRunning()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (cancelAfterMs >= 0 && !sinceCancel.isValid() && clock.elapsed() >= cancelAfterMs) {
            if (auto *cancel = worker->progress()->findChild<QPushButton *>()) {
                sinceCancel.start();
                cancel->click();
            }
        }
    }
    timing.ms = msSince(clock);
    if (sinceCancel.isValid())
        timing.cancelMs = msSince(sinceCancel);
    return timing;
}

// Select Mode over the table, then Remove Mode over the same table with the same
// criteria; then, over a fresh copy, a Remove Mode run cancelled part-way. Both runs
// walk every row and judge it alike; Remove Mode takes the rejected rows out as well.
void runFilter(const QTemporaryDir &dir, qint64 lines)
{
    qint64 rejected = 0;
    const QString path = filterFile(dir, lines, rejected);
    UserPrompts::Script prompts;
    auto frame = openedInAWindow(prompts, path, lines, "filter");

    const FilterTiming select = timedFilter(*frame, prompts, false);
    std::printf("datafile filter-select lines=%lld ms=%.0f\n", qlonglong(lines), select.ms);
    std::fflush(stdout);
    const FilterTiming remove = timedFilter(*frame, prompts, true);
    const qint64 removed = lines - frame->model()->rowCount();
    if (removed != rejected)
        std::fprintf(
            stderr, "filter-remove: %lld rows removed, %lld expected\n", qlonglong(removed), qlonglong(rejected));
    std::printf("datafile filter-remove lines=%lld rejected=%lld ms=%.0f select-ms=%.0f ratio=%.2f\n", qlonglong(lines),
        qlonglong(removed), remove.ms, select.ms, remove.ms / select.ms);
    std::fflush(stdout);
    std::fprintf(stderr, "filter lines=%lld longest GUI step: select %.0f ms, remove %.0f ms\n", qlonglong(lines),
        select.longestGuiStepMs, remove.longestGuiStepMs);

    frame->model()->removeAllRows();
    prompts.answerFileName(path);
    frame->openDataFile();
    QApplication::processEvents();
    const FilterTiming cancelled = timedFilter(*frame, prompts, true, int(remove.ms / 2));
    std::fprintf(stderr,
        "filter lines=%lld remove cancelled after %.0f ms: window back %.0f ms after Cancel, %d rows left, "
        "longest GUI step %.0f ms\n",
        qlonglong(lines), remove.ms / 2, cancelled.cancelMs, frame->model()->rowCount(), cancelled.longestGuiStepMs);
    frame.reset();
    QFile::remove(path);
}

} // namespace

int main(int argc, char **argv)
{
    setUpProcess(); // the process set up as the program's own entry sets it up
    // A private home with the terms accepted, the start page on a closed loopback port.
    QTemporaryDir home;
    usePrivateHome(home.path(), "[General]\nlicenseagreementstatus=true\n");
    WebTransfer::initGlobal(); // before any thread

    QApplication app(argc, argv);
    // Other sizes may be named on the command line.
    QList<qint64> sizes {100000, 1000000};
    if (argc > 1) {
        sizes.clear();
        for (int i = 1; i < argc; ++i)
            sizes.append(QByteArray(argv[i]).toLongLong());
    }
    for (qint64 lines : std::as_const(sizes)) {
        run(home, lines);
        realSortFigures(home, lines);
    }
    for (qint64 lines : std::as_const(sizes))
        runFilter(home, lines);
    return 0;
}
