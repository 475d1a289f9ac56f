/*
 * Lets a test run code that asks the user questions with nobody there to reply. The test queues
 * results, runs the code, then reads the record. Both kinds of question draw on one queue in the
 * order shown, while plain messages and errors are recorded without using up an answer.
 */
#pragma once

#include "userdialogs/userdialogs.h"

#include <QList>
#include <QString>

// A scripted answerer for the program's dialogs: records every dialog that
// the code under test shows and answers from a queue of prepared results
// (an empty queue answers mrOk / IDOK). Installs itself for its lifetime.
class ScriptedDialogs final : public IUserDialogs
{
public:
    enum class Kind { Dialog, MessageBox, Message, Error };

    struct Shown
    {
        Kind kind;
        QString text;
        QString title;
        TMsgDlgType type = TMsgDlgType::mtCustom;
        TMsgDlgButtons buttons;
        QStringList captions;
        unsigned flags = 0;
    };

    ScriptedDialogs() { SetUserDialogs(this); }
    ~ScriptedDialogs() override { SetUserDialogs(nullptr); }
    // A copy would not be installed, yet its destructor would uninstall the original.
    ScriptedDialogs(const ScriptedDialogs &) = delete;
    ScriptedDialogs &operator=(const ScriptedDialogs &) = delete;

    // Returned as given, without a check against the buttons or flags of the dialog that takes it.
    void answer(int result) { m_answers.append(result); }

    const QList<Shown> &shown() const { return m_shown; }
    // Empties the record only; answers still queued stay for later dialogs.
    void clear() { m_shown.clear(); }

    int showDialog(const QString &message, const QString &title, TMsgDlgType type, TMsgDlgButtons buttons,
        const QStringList &captions) override
    {
        m_shown.append({ Kind::Dialog, message, title, type, buttons, captions, 0 });
        return next(mrOk);
    }
    int showMessageBox(const QString &text, const QString &title, unsigned flags) override
    {
        m_shown.append({ Kind::MessageBox, text, title, TMsgDlgType::mtCustom, {}, {}, flags });
        return next(IDOK);
    }
    void showMessage(const QString &text) override
    {
        m_shown.append({ Kind::Message, text, {}, TMsgDlgType::mtCustom, {}, {}, 0 });
    }
    void showError(const QString &text) override
    {
        m_shown.append({ Kind::Error, text, {}, TMsgDlgType::mtError, {}, {}, 0 });
    }

private:
    // Oldest first: after answer(7) alone, the first question returns 7, the second its fallback.
    int next(int fallback) { return m_answers.isEmpty() ? fallback : m_answers.takeFirst(); }

    QList<Shown> m_shown;
    QList<int> m_answers;
};
