#include "MainFrame.h"

#include "DataFile.h"
#include "DomainTableModel.h"
#include "ErrorStream.h"
#include "UserPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// Opening and saving data files: the file dialogs, questions and messages around the
// file format of DataFile. Both share one file chooser, which starts where the last
// open or save of the run ended.

namespace {

QString chooserStart(const MainFrame &frame)
{
    if (frame.fileChooserLastName().isEmpty())
        return frame.fileChooserDirectory();
    return QDir(frame.fileChooserDirectory()).filePath(frame.fileChooserLastName());
}

void rememberChosen(MainFrame &frame, const QString &path)
{
    const QFileInfo chosen(path);
    frame.setFileChooserDirectory(chosen.absolutePath());
    frame.setFileChooserLastName(chosen.fileName());
}

} // namespace

void MainFrame::openDataFile()
{
    const QString path = UserPrompts::openFileName(this, chooserStart(*this));
    if (path.isEmpty())
        return;
    rememberChosen(*this, path);

    const QString failure = QStringLiteral("Something was not right ");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        UserPrompts::information(this, QString(), failure + DataFile::describeError(file));
        return;
    }
    suspendSorting();
    const DataFile::ReadOutcome outcome
        = DataFile::read(file, [this](std::vector<PackedCells> &rows) { m_model->appendPackedRows(rows); });
    file.close();
    // Sorting comes back after a failed read as well: the rows read before it stay.
    resumeSorting();
    if (!outcome.ok) {
        UserPrompts::information(this, QString(), failure + outcome.error);
        return;
    }
    setStatusText(QStringLiteral("Added ") + QString::number(outcome.lines) + QStringLiteral(" domains"));
}

void MainFrame::saveDataFile()
{
    const QString path = UserPrompts::saveFileName(this, chooserStart(*this));
    if (path.isEmpty())
        return;
    rememberChosen(*this, path);

    if (QFileInfo::exists(path)
        && !UserPrompts::question(
            this, QStringLiteral("File Exist"), QStringLiteral("File exist, do you want to overwrite ?")))
        return;
    QString error;
    if (!DataFile::save(path, *m_model, error)) {
        ErrorStream::print(QStringLiteral("MainFrame::saveDataFile"), error);
        UserPrompts::information(this, QString(), QStringLiteral(" Error saving data !"));
        return;
    }
    // Only once the file is complete in its place: a failure is never shown as success.
    setStatusText(QStringLiteral("Data Saved successfully"));
}
