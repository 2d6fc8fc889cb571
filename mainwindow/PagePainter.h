#pragma once

#include "StartPageLayout.h"

#include <QString>

#include <chrono>
#include <functional>

// Runs the program's page painter (corvane-page-painter) for one request and takes its
// picture. Called on a worker thread, never the GUI thread: it returns only when the
// helper has ended and been reaped.
//
// The helper runs the page's work, so it is watched, not trusted: every 20 ms its
// processor time and resident memory are read, and it is killed past the bounds of
// StartPageLayout, past the wall-clock bound, or as soon as `stop` says so. What it
// sends is read with bounds (the picture's pixels and the links' bound) and checked
// before it is believed. The helper also limits itself, so it ends by itself when the
// program is gone.
namespace PagePainter {

struct Limits
{
    std::chrono::milliseconds processorTime {StartPageLayout::MaxProcessorSeconds * 1000};
    qint64 memoryBytes = StartPageLayout::MaxMemoryBytes;
    std::chrono::milliseconds wallTime {StartPageLayout::MaxWallSeconds * 1000};
};

struct Outcome
{
    enum class Kind {
        Painted,
        Refused, // refusal says why
        Stopped, // stop said so; nothing to report
    };
    Kind kind = Kind::Refused;
    StartPageLayout::Picture picture;
    QString refusal;
    // What the helper used, as the system counted it when the helper ended.
    std::chrono::milliseconds processorTime {0};
    qint64 peakMemoryBytes = 0;
};

// The helper and the environment it gets: the program's own, with the GUI platform that
// needs no display.
struct Program
{
    QString path; // empty when the helper was not found
    QList<QByteArray> environment;
};

// The helper beside the program in applicationDir, else where the build made it. Reads
// the environment, so call it where nothing changes it meanwhile (the GUI thread).
Program locate(const QString &applicationDir);

Outcome run(const Program &program, const StartPageLayout::Request &request, const std::function<bool()> &stop,
    const Limits &limits = {});

} // namespace PagePainter
