#pragma once

#include "core/conversion/batchsettings.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class IUserDialogs;
struct TFileItem;

// Something is at `path`: a file, a folder, or a link, even a dangling one
// (the encoder would write through it).
bool IsOccupied(const QString &path);
// The outputs the Encode command's checks look at for `items`, in order:
// each name with its extension replaced by `extension` (appended to a name
// without one), in `outDir` (joined without a separator) or, when that is
// empty, in the input's folder.
QStringList EncodeCheckOutputs(
    const QList<TFileItem> &items, const QString &outDir, const QString &extension);

// What happens to an output that exists: the Encode command's check before a
// batch, and the question when a file's turn comes. The encoder is never
// started onto an existing output (it would wait for ever for an answer on
// its standard input), and an input is never its own output.
//
// - An input whose output is its own path (a ".3gp" converted beside itself)
//   is skipped with the "must be different" message.
// - An existing output is replaced without a question when OverwriteAll is
//   set, or when the Encode command's check was answered Yes for it in this
//   batch (that Yes covers one start: a second row with the same output
//   would otherwise replace the first one's fresh result).
// - Otherwise the check's question is asked for it: Yes (or Yes to All,
//   confirmed) replaces it, No (or Yes to All, then No) skips the file,
//   Cancel (at either question) stops the batch.
// - Unless the batch answered in advance (TExistingOutput): then no
//   question is asked, and Refuse fails the file, leaving the output as it
//   is.
// - An old output is replaced only by a converted one (TWorkFile), and a
//   folder is never replaced: MayReplace says so first.
// - Before all that, a file that cannot be converted at all fails at its
//   turn (RefusalAtTurn): something that is no regular file, and a second
//   file of the batch whose output another file writes (Claim).
//
// GUI thread only. Each question runs a nested event loop: the caller
// re-reads whatever may have changed meanwhile.
class TOverwritePolicy
{
public:
    enum class TAction {
        // Nothing is at the output: start.
        Start,
        // Replace the output, then start.
        Overwrite,
        // Leave the file as it is and go on with the next.
        Skip,
        // The input is its own output: skip it, with the message.
        MustDiffer,
        // Stop the batch as Stop does.
        Cancel,
        // Ask the user (DecideAtStart only).
        Ask,
        // Leave the output as it is and fail the file.
        Refuse,
    };

    explicit TOverwritePolicy(IUserDialogs &dialogs)
        : m_dialogs(dialogs)
    { }

    // Set by a confirmed Yes to All; never cleared during the run.
    bool OverwriteAll() const { return m_overwriteAll; }
    // A new batch: the Encode check's Yes answers of an earlier one no
    // longer count.
    void ForgetAnswers() { m_confirmed.clear(); }
    // A new batch: no output is written by any of its files yet.
    void ForgetClaims() { m_claimed.clear(); }
    // `input` writes `output` in this batch.
    void Claim(const QString &output, const QString &input) { m_claimed.insert(output, input); }
    // Why the file cannot be converted at its turn, before any question:
    // it is no regular file (a FIFO would keep the encoder, and the
    // re-compression after it, waiting for ever), or another file of this
    // batch writes the same output, whose result this one would take. Empty
    // when it can; an input that is its own output is left to BeforeStart.
    QString RefusalAtTurn(const QString &input, const QString &output) const;
    // Whether the old output the user chose to replace can be: not when it
    // is a folder (after the error box naming it and the input).
    bool MayReplace(const QString &input, const QString &output);

    // The Encode command's check over the would-be outputs, in list order:
    // false (after its message) when an input is its own output.
    bool CheckInputOutputDiffer(const QStringList &inputs, const QStringList &outputs);
    // The Encode command's check: asks about each existing output (those for
    // which `occupied` holds), in order. False when an answer does not let
    // the batch start.
    bool ConfirmOverwrite(const QStringList &outputs, const QList<bool> &occupied);

    // At a file's turn: the action, after the question if one is needed.
    TAction BeforeStart(const QString &input, const QString &output, bool occupied,
        TExistingOutput existing = TExistingOutput::Ask);

    // The pure rule behind BeforeStart's first step.
    static TAction DecideAtStart(
        const QString &input, const QString &output, bool occupied, bool overwriteAll, bool confirmed);
    // What the answers to the question (and to "Yes to All"'s second
    // question, when it was asked) mean for the file.
    static TAction ActionForAnswers(int answer, int allAnswer);
    // The action for an output that exists when the batch answered in
    // advance; Ask for a batch that did not.
    static TAction ActionForExisting(TExistingOutput existing);

private:
    void ShowMustDiffer(const QString &output);
    int AskOverwrite(const QString &output);
    int AskOverwriteAll();

    IUserDialogs &m_dialogs;
    bool m_overwriteAll = false;
    // Outputs the Encode command's check was answered Yes for.
    QSet<QString> m_confirmed;
    // The outputs of the files this batch started, and their inputs.
    QHash<QString, QString> m_claimed;
};
