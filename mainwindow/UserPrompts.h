#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

#include <functional>
#include <optional>

class QDialog;
class QPrinter;
class QWidget;

// Every modal question, message box, file dialog and modal dialog of the program goes
// through here, and so does ending the process. A test switches on scripted mode
// (UserPrompts::Script): answers are then taken from queues filled in advance, nothing
// modal is shown, every prompt is recorded, and ending the process is only recorded.
// A prompt without a queued answer gets the negative one (No, Cancel, no file), so a
// test never hangs on a dialog.
class UserPrompts
{
public:
    enum class Kind { Question, Error, Information, OpenFile, SaveFile, Dialog, Printer };

    struct Asked
    {
        Kind kind;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget *parent = nullptr;
    };

    // Yes/No question with a question icon; true only for Yes.
    static bool question(QWidget *parent, const QString &title, const QString &text);
    // Message boxes with a single OK button.
    static void error(QWidget *parent, const QString &title, const QString &text);
    static void information(QWidget *parent, const QString &title, const QString &text);
    // File dialogs starting in dir; an empty text when cancelled.
    static QString openFileName(QWidget *parent, const QString &dir);
    static QString saveFileName(QWidget *parent, const QString &dir);
    // Shows a modal dialog and returns its result code (QDialog::Accepted/Rejected).
    static int execDialog(QDialog &dialog);
    // The print dialog for printer; true when the user chose to print.
    static bool askPrinter(QWidget *parent, QPrinter &printer);
    // Ends the process at once with code: the settings are already flushed; threads that
    // still run are neither waited for nor given a chance to touch freed globals.
    static void endProcess(int code);

    // Scripted mode for tests; one Script lives at a time.
    class Script
    {
    public:
        Script();
        ~Script();
        Script(const Script &) = delete;
        Script &operator=(const Script &) = delete;

        void answerQuestion(bool yes);
        void answerFileName(const QString &path);
        // Runs instead of the dialog's event loop; it should end the dialog (click a
        // button, close it) and may inspect it first. Unanswered dialogs are rejected.
        void answerDialog(std::function<void(QDialog &)> handler);
        // Runs instead of the print dialog: may set up the printer; returns whether to print.
        void answerPrinter(std::function<bool(QPrinter &)> handler);

        QList<Asked> asked() const;
        int pendingAnswers() const;
        std::optional<int> exitCode() const;
    };
};
