/*
 * Settles what happens when the name a conversion would write to is already taken. A list of
 * outputs can be checked before a batch, and each file is decided again at its turn, because the
 * disk may have changed in between. The two stages share m_confirmed, the outputs answered Yes in
 * the check, and m_overwriteAll, which lets later files pass without a question. The static
 * functions turn facts and answers into an action without touching that state, while the others
 * show the dialogs and record what was answered.
 */
#include "core/conversion/overwritepolicy.h"

#include "core/filelist/fileitem.h"
#include "userdialogs/userdialogs.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

bool IsOccupied(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows a link and is false when its target is gone, so isSymLink() is needed to
    // see a dangling link.
    return info.exists() || info.isSymLink();
}

QStringList EncodeCheckOutputs(const QList<TFileItem> &items, const QString &outDir, const QString &extension)
{
    QStringList outputs;
    for (const TFileItem &item : items) {
        const qsizetype dot = item.Name.lastIndexOf(u'.');
        // Only the last dot counts: "a.b.avi" in "/out/" with ".3gp" gives "/out/a.b.3gp".
        // item.Path is joined without a separator as well, so it has to end with one.
        outputs << (outDir.isEmpty() ? item.Path : outDir) + (dot < 0 ? item.Name : item.Name.left(dot))
                + extension;
    }
    return outputs;
}

QString TOverwritePolicy::RefusalAtTurn(const QString &input, const QString &output) const
{
    if (input == output)
        return QString();
    const QFileInfo info(input);
    // A missing input passes here, since it is not known to be something other than a file.
    // isFile() follows links, so a link to a regular file passes too.
    if (info.exists() && !info.isFile())
        return u"it is not a regular file; only files are converted"_s;
    // Paths are compared as plain strings, so Claim must have been given the same spelling. Ask
    // before claiming the output for this input, or the file is refused because of its own claim.
    const auto other = m_claimed.constFind(output);
    if (other != m_claimed.cend()) {
        return u"%1 writes the same output %2 in this batch"_s.arg(
            QFileInfo(*other).fileName(), QFileInfo(output).fileName());
    }
    return QString();
}

bool TOverwritePolicy::MayReplace(const QString &input, const QString &output)
{
    const QFileInfo old(output);
    // isDir() follows links, so a link to a folder looks like a folder; the second test lets such
    // a link through and only a real folder is refused.
    if (!old.isDir() || old.isSymLink())
        return true;
    m_dialogs.showDialog(
        u"The file \"%1\" already exists and cannot be replaced: it is a folder.\r\n\r\n"
        u"\"%2\" is skipped: remove or rename the folder, then convert it again."_s.arg(output, input),
        u"Error"_s, TMsgDlgType::mtError, TMsgDlgBtn::mbOK, {});
    return false;
}

bool TOverwritePolicy::CheckInputOutputDiffer(const QStringList &inputs, const QStringList &outputs)
{
    for (qsizetype i = 0; i < inputs.size() && i < outputs.size(); ++i) {
        if (outputs.at(i) == inputs.at(i)) {
            ShowMustDiffer(outputs.at(i));
            return false;
        }
    }
    return true;
}

bool TOverwritePolicy::ConfirmOverwrite(const QStringList &outputs, const QList<bool> &occupied)
{
    for (qsizetype i = 0; i < outputs.size() && i < occupied.size(); ++i) {
        if (m_overwriteAll || !occupied.at(i))
            continue;
        const int answer = AskOverwrite(outputs.at(i));
        if (answer == mrYes) {
            m_confirmed.insert(outputs.at(i));
            continue;
        }
        // Only a confirmed Yes to All returns true here, and the outputs left need no question
        // then. No refuses the whole batch at this stage, while at a file's turn it skips just
        // that file.
        return answer == mrYesToAll && AskOverwriteAll() == IDYES;
    }
    return true;
}

TOverwritePolicy::TAction TOverwritePolicy::BeforeStart(
    const QString &input, const QString &output, bool occupied, TExistingOutput existing)
{
    TAction action = DecideAtStart(input, output, occupied, m_overwriteAll, m_confirmed.contains(output));
    // An answer given in advance stands in for the question alone. An input that is its own
    // output, a free name and an earlier Yes keep their action, so Refuse does not undo a
    // confirmed overwrite.
    if (action == TAction::Ask && existing != TExistingOutput::Ask)
        action = ActionForExisting(existing);
    switch (action) {
    case TAction::MustDiffer:
        ShowMustDiffer(output);
        return action;
    case TAction::Overwrite:
        m_confirmed.remove(output);
        return action;
    case TAction::Ask: {
        const int answer = AskOverwrite(output);
        // The second question is put only after Yes to All. The 0 means it was not asked, and
        // ActionForAnswers does not look at it for other answers.
        return ActionForAnswers(answer, answer == mrYesToAll ? AskOverwriteAll() : 0);
    }
    default:
        return action;
    }
}

TOverwritePolicy::TAction TOverwritePolicy::DecideAtStart(
    const QString &input, const QString &output, bool occupied, bool overwriteAll, bool confirmed)
{
    // Tested before the overwrite flags, so that even a confirmed Yes to All cannot let a file
    // replace itself.
    if (output == input)
        return TAction::MustDiffer;
    if (!occupied)
        return TAction::Start;
    if (overwriteAll || confirmed)
        return TAction::Overwrite;
    return TAction::Ask;
}

TOverwritePolicy::TAction TOverwritePolicy::ActionForAnswers(int answer, int allAnswer)
{
    switch (answer) {
    case mrYes:
        return TAction::Overwrite;
    case mrNo:
        return TAction::Skip;
    case mrYesToAll:
        // Declining "all" says no for this file; Cancel still stops.
        if (allAnswer == IDYES)
            return TAction::Overwrite;
        return allAnswer == IDNO ? TAction::Skip : TAction::Cancel;
    // Whatever else the dialog returns counts as Cancel, so an unexpected answer never replaces a
    // file.
    default:
        return TAction::Cancel;
    }
}

TOverwritePolicy::TAction TOverwritePolicy::ActionForExisting(TExistingOutput existing)
{
    switch (existing) {
    case TExistingOutput::Overwrite:
        return TAction::Overwrite;
    case TExistingOutput::Skip:
        return TAction::Skip;
    case TExistingOutput::Refuse:
        return TAction::Refuse;
    case TExistingOutput::Ask:
        break;
    }
    return TAction::Ask;
}

void TOverwritePolicy::ShowMustDiffer(const QString &output)
{
    m_dialogs.showDialog(u"Input file and output file must be different!\r\n\r\n"
                         u"Please correct this for \"%1\"."_s.arg(output),
        u"Information"_s, TMsgDlgType::mtInformation, TMsgDlgBtn::mbOK, {});
}

int TOverwritePolicy::AskOverwrite(const QString &output)
{
    return m_dialogs.showDialog(
        u"File \"%1\" already exists.\r\n\r\nAre you sure you want to overwrite it?"_s.arg(output),
        u"Overwrite file?"_s, TMsgDlgType::mtConfirmation,
        TMsgDlgBtn::mbYes | TMsgDlgBtn::mbNo | TMsgDlgBtn::mbCancel | TMsgDlgBtn::mbYesToAll, {});
}

// The second question of Yes to All; IDYES sets OverwriteAll.
int TOverwritePolicy::AskOverwriteAll()
{
    // MB_DEFBUTTON2 makes No the default button, so that confirming without reading does not agree
    // to overwrite everything.
    const int answer = m_dialogs.showMessageBox(u"Are you sure to overwrite all existing files?"_s,
        u"Overwrite files?"_s, MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer == IDYES)
        m_overwriteAll = true;
    return answer;
}
