/*
 * Routes each prompt either to a real Qt modal or, while a Script object exists, to one
 * process-wide ScriptState guarded by s_mutex. In scripted mode each prompt records an Asked entry
 * and then pops the front of its own queue; an empty queue yields the negative answer (No, empty
 * name, Rejected, no printing). Constructing Script clears the state and turns it on, and
 * destroying it clears it again, so answers must be queued after construction and before the
 * prompt that consumes them. Questions, file names, dialogs and printers each have their own
 * first-in-first-out queue, consumed in the order the prompts are asked.
 */
#include "UserPrompts.h"

#include <QDialog>
#include <QFileDialog>
#include <QMutex>
#include <QMutexLocker>
#include <QPrintDialog>
#include <QPrinter>

#include <cstdio>
#include <cstdlib>
#include <deque>

namespace {

struct ScriptState
{
    // True only between a Script's construction and its destruction.
    bool active = false;
    std::deque<bool> questions;
    // Shared by openFileName and saveFileName, so answers for both are consumed in one combined
    // order.
    std::deque<QString> fileNames;
    std::deque<std::function<void(QDialog &)>> dialogs;
    std::deque<std::function<bool(QPrinter &)>> printers;
    // Every scripted prompt is appended in call order, including error and information, which
    // consume no answer.
    QList<UserPrompts::Asked> asked;
    // Set by endProcess in scripted mode; a later call overwrites an earlier code.
    std::optional<int> exitCode;
};

// Guards every field of the state. The handlers are called only after takeFront has released it,
// so a handler may itself trigger a prompt without locking the non-recursive mutex twice.
QMutex s_mutex;

ScriptState &script()
{
    // Function-local static, built on first use.
    static ScriptState state;
    return state;
}

bool scripted()
{
    QMutexLocker lock(&s_mutex);
    return script().active;
}

void record(const UserPrompts::Asked &asked)
{
    QMutexLocker lock(&s_mutex);
    script().asked.append(asked);
}

template<typename T>
std::optional<T> takeFront(std::deque<T> &queue)
{
    QMutexLocker lock(&s_mutex);
    if (queue.empty())
        return std::nullopt;
    T front = std::move(queue.front());
    queue.pop_front();
    return front;
}

void showMessage(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

bool UserPrompts::question(QWidget *parent, const QString &title, const QString &text)
{
    if (scripted()) {
        record({Kind::Question, title, text, QMessageBox::Question, parent});
        // With no queued answer the question counts as No.
        return takeFront(script().questions).value_or(false);
    }
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    // Escape and the close box both give No, so they return false like the No button.
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void UserPrompts::error(QWidget *parent, const QString &title, const QString &text)
{
    if (scripted()) {
        record({Kind::Error, title, text, QMessageBox::Critical, parent});
        return;
    }
    showMessage(parent, QMessageBox::Critical, title, text);
}

void UserPrompts::information(QWidget *parent, const QString &title, const QString &text)
{
    if (scripted()) {
        record({Kind::Information, title, text, QMessageBox::Information, parent});
        return;
    }
    showMessage(parent, QMessageBox::Information, title, text);
}

QString UserPrompts::openFileName(QWidget *parent, const QString &dir)
{
    if (scripted()) {
        // File prompts have no title; the starting directory is recorded as the text.
        record({Kind::OpenFile, {}, dir, QMessageBox::NoIcon, parent});
        return takeFront(script().fileNames).value_or(QString());
    }
    return QFileDialog::getOpenFileName(parent, {}, dir);
}

QString UserPrompts::saveFileName(QWidget *parent, const QString &dir)
{
    if (scripted()) {
        record({Kind::SaveFile, {}, dir, QMessageBox::NoIcon, parent});
        return takeFront(script().fileNames).value_or(QString());
    }
    // The caller asks its own overwrite question; the dialog must not ask a second one.
    return QFileDialog::getSaveFileName(parent, {}, dir, {}, nullptr, QFileDialog::DontConfirmOverwrite);
}

int UserPrompts::execDialog(QDialog &dialog)
{
    if (!scripted())
        return dialog.exec();
    // The text holds the dialog's class name from its meta-object, so a test can tell which dialog
    // was asked for.
    record({Kind::Dialog, dialog.windowTitle(), QString::fromLatin1(dialog.metaObject()->className()),
        QMessageBox::NoIcon, dialog.parentWidget()});
    // Preset so that a missing handler, or one that leaves the dialog open, still yields Rejected;
    // a handler that accepts the dialog overwrites this result.
    dialog.setResult(QDialog::Rejected);
    if (auto handler = takeFront(script().dialogs))
        (*handler)(dialog);
    // Hides the dialog in case the handler showed it and did not close it.
    dialog.hide();
    return dialog.result();
}

bool UserPrompts::askPrinter(QWidget *parent, QPrinter &printer)
{
    if (scripted()) {
        record({Kind::Printer, {}, {}, QMessageBox::NoIcon, parent});
        auto handler = takeFront(script().printers);
        // No queued handler means no printing; otherwise the handler's answer decides.
        return handler && (*handler)(printer);
    }
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void UserPrompts::endProcess(int code)
{
    {
        QMutexLocker lock(&s_mutex);
        // The check and the store happen under one lock, so the code is either recorded or the
        // process ends.
        if (script().active) {
            script().exitCode = code;
            return;
        }
    }
    // std::exit would run the static destructors while scan threads and check tasks may
    // still be using the objects they destroy; _Exit ends the process without them.
    // Everything that must last (the settings) has been flushed by now.
    std::fflush(nullptr);
    std::_Exit(code);
}

UserPrompts::Script::Script()
{
    QMutexLocker lock(&s_mutex);
    // Replacing the whole state also drops answers and records left over from an earlier Script.
    script() = ScriptState {};
    script().active = true;
}

UserPrompts::Script::~Script()
{
    QMutexLocker lock(&s_mutex);
    // The fresh state has active false, so later prompts show real dialogs again.
    script() = ScriptState {};
}

void UserPrompts::Script::answerQuestion(bool yes)
{
    QMutexLocker lock(&s_mutex);
    script().questions.push_back(yes);
}

void UserPrompts::Script::answerFileName(const QString &path)
{
    QMutexLocker lock(&s_mutex);
    script().fileNames.push_back(path);
}

void UserPrompts::Script::answerDialog(std::function<void(QDialog &)> handler)
{
    QMutexLocker lock(&s_mutex);
    script().dialogs.push_back(std::move(handler));
}

void UserPrompts::Script::answerPrinter(std::function<bool(QPrinter &)> handler)
{
    QMutexLocker lock(&s_mutex);
    script().printers.push_back(std::move(handler));
}

QList<UserPrompts::Asked> UserPrompts::Script::asked() const
{
    QMutexLocker lock(&s_mutex);
    return script().asked;
}

int UserPrompts::Script::pendingAnswers() const
{
    QMutexLocker lock(&s_mutex);
    const ScriptState &s = script();
    // Counts the unconsumed answers of all four queues; for example two questions and one file
    // name queued, then one question asked, leaves 2.
    return int(s.questions.size() + s.fileNames.size() + s.dialogs.size() + s.printers.size());
}

std::optional<int> UserPrompts::Script::exitCode() const
{
    QMutexLocker lock(&s_mutex);
    return script().exitCode;
}
