#pragma once

#include <QString>

class DomainTableModel;

// Writes the data file (its format: DataFile). The lines are made on helper threads from
// the table as scans keep writing into it; every line is one row as it stood at one
// moment, however large the row.
class DataFileWriter
{
public:
    // The line written for a model row, line end included.
    static QString lineForRow(const DomainTableModel &model, int row);
    // Writes every model row, in model order, into a temporary file beside path and puts
    // it in the place of path only when all of it was written: a failure part-way leaves
    // an earlier file untouched. Where the folder does not let the user make a file, an
    // existing path the user may write is written in place instead (a failure part-way
    // then leaves it cut short). On failure error holds what went wrong, with the
    // system's reason.
    static bool save(const QString &path, const DomainTableModel &model, QString &error);

private:
    class LineBlocks;
};
