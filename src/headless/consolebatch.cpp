/*
 * Reports a batch conversion without a window: readable lines go to m_err and, when JSON is on,
 * one object per event goes to m_out. Files become rows through AddRow, and later calls name them
 * by index. A row's state changes print its start and, through Ended, its result; a rejected file
 * leaves only its state, for the counts. A row marked by RowQualityPending holds its result back
 * until SetRowQuality brings the score. Dialogs are answered at once without asking, and the
 * errors among them count against AllConverted.
 */
#include "consolebatch.h"

#include "core/profiles/encodercommandline.h"

#include <algorithm>
#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {
// The least time between two progress reports of one row; the first report after a start does not
// wait for it.
constexpr auto ProgressInterval = std::chrono::seconds(1);

QString TimeText(const QDateTime &time)
{
    return time.toString(Qt::ISODateWithMs);
}

// A dialog's text as one line: its paragraphs joined.
QString OneLine(const QString &text)
{
    QString line = text;
    // The double break must go first: "A\r\n\r\nB" becomes "A B", whereas replacing single breaks
    // first would leave two spaces.
    line.replace(u"\r\n\r\n"_s, u" "_s);
    line.replace(u"\r\n"_s, u" "_s);
    line.replace(u'\n', u' ');
    return line.trimmed();
}

} // namespace

// Makes control characters visible so that a file name can neither break a line nor send the
// terminal a command: an escape character (0x1b) comes out as the four characters "\x1b". The
// range 0x80 to 0x9f is included because terminals may treat those codes as controls too. Other
// characters, accented letters among them, pass unchanged.
QString EscapedForTerminal(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == u'\n')
            escaped += u"\\n"_s;
        else if (code == u'\r')
            escaped += u"\\r"_s;
        else if (code == u'\t')
            escaped += u"\\t"_s;
        else if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0))
            escaped += u"\\x%1"_s.arg(QString::number(int(code), 16).rightJustified(2, u'0'));
        else
            escaped += c;
    }
    return escaped;
}

TConsoleBatch::TConsoleBatch(QString profile, bool json, std::FILE *out, std::FILE *err, bool errIsTerminal)
    : m_profile(std::move(profile))
    , m_json(json)
    , m_out(out)
    , m_err(err)
    , m_errIsTerminal(errIsTerminal)
{ }

// Rows are only appended, so a row's index is its place in the order of these calls.
void TConsoleBatch::AddRow(const QString &path, const std::optional<TTimeRange> &range)
{
    TRow row;
    row.Item = MakeFileItem(path);
    row.Item.Range = range;
    row.Output = OutputPathFor(path);
    m_rows.push_back(std::move(row));
}

// Reports a file that never becomes a row. The temporary row exists only to go through Ended; it
// has no start time, so its JSON carries no times. The state kept in m_rejected feeds CountOf and
// makes AllConverted false.
void TConsoleBatch::Reject(const QString &path, TJobState state, const QString &reason)
{
    TRow row;
    row.Item = MakeFileItem(path);
    row.Output = OutputPathFor(path);
    row.State = state;
    row.Reason = reason;
    m_rejected.push_back(state);
    Ended(row);
}

void TConsoleBatch::ReportConvertingStopped(
    const QString &reason, const QStringList &checked, const QString &checkedReason)
{
    for (TRow &row : m_rows) {
        if (row.State != TJobState::Converting)
            continue;
        // With the state set here, a later SetRowState to Stopped returns early and the end is not
        // told twice.
        row.State = TJobState::Stopped;
        row.Reason = checked.contains(row.Item.FullPath()) ? checkedReason : reason;
        row.Ended = QDateTime::currentDateTimeUtc();
        Ended(row);
    }
}

void TConsoleBatch::PrintSummary() const
{
    QString summary = u"%1 converted, %2 failed, %3 skipped"_s.arg(CountOf(TJobState::Converted))
                          .arg(CountOf(TJobState::Failed))
                          .arg(CountOf(TJobState::Skipped));
    // The first three counts are printed even when zero, the others only when there is something
    // to tell, as in "3 converted, 0 failed, 1 skipped, 2 not started".
    if (const int unchecked = CountOf(TJobState::Unchecked))
        summary += u", %1 converted but not checked"_s.arg(unchecked);
    // Counted by flag, not by state, so such a row is normally part of the converted count as
    // well.
    const auto poor
        = std::count_if(m_rows.begin(), m_rows.end(), [](const TRow &row) { return row.BelowFloor; });
    if (poor > 0)
        summary += u", %1 with a poor picture"_s.arg(poor);
    if (const int stopped = CountOf(TJobState::Stopped))
        summary += u", %1 stopped"_s.arg(stopped);
    if (const int waiting = CountOf(TJobState::Waiting))
        summary += u", %1 not started"_s.arg(waiting);
    Line(summary);
}

// Strict on purpose of the result: an unchecked output, a rejected file or one printed error or
// warning makes it false, while a poor picture does not. With no rows and none of these it is
// true.
bool TConsoleBatch::AllConverted() const
{
    return m_errorsShown == 0 && m_rejected.empty()
        && std::all_of(
            m_rows.begin(), m_rows.end(), [](const TRow &row) { return row.State == TJobState::Converted; });
}

int TConsoleBatch::CountOf(TJobState state) const
{
    const auto rows = std::count_if(
        m_rows.begin(), m_rows.end(), [state](const TRow &row) { return row.State == state; });
    return int(rows + std::count(m_rejected.begin(), m_rejected.end(), state));
}

TFileItem TConsoleBatch::FileAt(int index) const
{
    // Unlike the setters, which ignore a bad index, at() throws for one; a negative index turns
    // into a huge unsigned number and throws as well.
    return m_rows.at(std::size_t(index)).Item;
}

void TConsoleBatch::SetRowState(int index, TJobState state, const QString &reason)
{
    if (index < 0 || index >= FileCount())
        return;
    TRow &row = m_rows[std::size_t(index)];
    // Setting the same state again prints nothing and keeps the first reason and times.
    if (row.State == state)
        return;
    row.State = state;
    row.Reason = reason;
    if (state == TJobState::Waiting)
        return;
    if (state == TJobState::Converting) {
        row.Started = QDateTime::currentDateTimeUtc();
        // No real percentage equals -1, so even 0% is reported once after a start.
        row.ShownPercent = -1;
        Line(u"converting %1 -> %2"_s.arg(row.Item.FullPath(), row.Output));
        if (m_json)
            Json({ { u"event"_s, u"started"_s }, { u"file"_s, row.Item.FullPath() },
                { u"output"_s, row.Output }, { u"time"_s, TimeText(row.Started) } });
        return;
    }
    // A row that ends without having started, such as a skipped one, gets no end time. For the
    // others the time is taken before the wait for a score, so the reported seconds leave the
    // measuring out.
    if (row.Started.isValid())
        row.Ended = QDateTime::currentDateTimeUtc();
    // A converted output whose picture is being measured is told with its
    // score.
    const bool converted = state == TJobState::Converted || state == TJobState::Unchecked;
    if (converted && row.QualityPending)
        return;
    Ended(row);
    Changed();
}

void TConsoleBatch::PartStarted(int index, int part, int parts, const QString &output)
{
    if (index < 0 || index >= FileCount())
        return;
    TRow &row = m_rows[std::size_t(index)];
    // A count above zero makes Ended list the parts and their outputs in the JSON.
    row.Parts = parts;
    Line(u"converting %1, part %2 of %3 -> %4"_s.arg(row.Item.FullPath()).arg(part).arg(parts).arg(output));
    if (m_json)
        Json({ { u"event"_s, u"started"_s }, { u"file"_s, row.Item.FullPath() }, { u"output"_s, output },
            { u"part"_s, part }, { u"parts"_s, parts },
            { u"time"_s, TimeText(QDateTime::currentDateTimeUtc()) } });
}

void TConsoleBatch::PartEnded(
    int index, int part, int parts, const QString &output, TJobState state, const QString &reason)
{
    if (index < 0 || index >= FileCount())
        return;
    TRow &row = m_rows[std::size_t(index)];
    const QString event = JobStateName(state == TJobState::Unchecked ? TJobState::Converted : state);
    // Keyed by part number, so a part that converts again replaces its earlier output. Ended names
    // these files instead of the row's single output.
    if (state == TJobState::Converted || state == TJobState::Unchecked)
        row.Outputs.insert(part, output);
    Line(u"%1 %2, part %3 of %4 -> %5%6"_s.arg(event, row.Item.FullPath())
             .arg(part)
             .arg(parts)
             .arg(output, reason.isEmpty() ? QString() : u": "_s + reason));
    if (!m_json)
        return;
    QJsonObject object { { u"event"_s, event }, { u"file"_s, row.Item.FullPath() }, { u"output"_s, output },
        { u"part"_s, part }, { u"parts"_s, parts } };
    if (state == TJobState::Converted || state == TJobState::Unchecked)
        object.insert(u"checked"_s, state == TJobState::Converted);
    if (!reason.isEmpty())
        object.insert(u"reason"_s, reason);
    Json(object);
}

void TConsoleBatch::ShowJobProgress(int index, double doneSeconds, double totalSeconds)
{
    if (index < 0 || index >= FileCount() || totalSeconds <= 0 || (!m_json && !m_errIsTerminal))
        return;
    TRow &row = m_rows[std::size_t(index)];
    // Truncated, not rounded: 59.9 of 60 seconds gives 99, and 100 appears only once the total is
    // reached. Values beyond the total are clamped.
    const int percent = int(std::clamp(doneSeconds / totalSeconds, 0.0, 1.0) * 100);
    const auto now = std::chrono::steady_clock::now();
    // A report needs a new percentage and, after the first, a second since the last one: 3% is
    // shown, 4% after 0.4 s is dropped, 5% after 1.2 s is shown. The steady clock keeps this
    // independent of changes to the system time.
    if (percent == row.ShownPercent || (row.ShownPercent >= 0 && now - row.LastProgress < ProgressInterval))
        return;
    row.ShownPercent = percent;
    row.LastProgress = now;
    if (m_errIsTerminal)
        Line(u"%1 %2%"_s.arg(row.Item.FullPath()).arg(percent));
    if (m_json)
        Json({ { u"event"_s, u"progress"_s }, { u"file"_s, row.Item.FullPath() }, { u"output"_s, row.Output },
            { u"percent"_s, percent }, { u"time"_s, TimeText(QDateTime::currentDateTimeUtc()) } });
}

void TConsoleBatch::ShowProgress(double fraction, const std::optional<QString> &caption)
{
    Q_UNUSED(fraction)
    Q_UNUSED(caption)
}

// Prints nothing: the totals come from PrintSummary, which counts the rows itself.
void TConsoleBatch::BatchEnded(int files, int failed, int poor)
{
    Q_UNUSED(files)
    Q_UNUSED(failed)
    Q_UNUSED(poor)
    Changed();
}

// Must come before the row is set to converted. Marked afterwards, the row would be reported
// twice, at its end and again by SetRowQuality.
void TConsoleBatch::RowQualityPending(int index)
{
    if (index >= 0 && index < FileCount())
        m_rows[std::size_t(index)].QualityPending = true;
}

void TConsoleBatch::SetRowQuality(
    int index, std::optional<double> score, const QString &text, bool belowFloor)
{
    if (index < 0 || index >= FileCount())
        return;
    TRow &row = m_rows[std::size_t(index)];
    row.Ssim = score;
    row.Quality = text;
    row.BelowFloor = belowFloor;
    // The score is stored in either case, but only a row that was waiting for it is reported here.
    // If the score arrives while the row is still converting, clearing the flag lets SetRowState
    // report the end, score included.
    if (!row.QualityPending)
        return;
    row.QualityPending = false;
    if (row.State == TJobState::Converted || row.State == TJobState::Unchecked) {
        Ended(row);
        Changed();
    }
}

int TConsoleBatch::showDialog(const QString &message, const QString &title, TMsgDlgType type,
    TMsgDlgButtons buttons, const QStringList &captions)
{
    Q_UNUSED(title)
    Q_UNUSED(captions)
    if (type == TMsgDlgType::mtError || type == TMsgDlgType::mtWarning)
        PrintError(message);
    // Nobody is there to answer, so the refusing button wins: No before Cancel, and OK only when
    // neither is offered. A Yes/No/Cancel question is thus answered No.
    if (buttons.testFlag(TMsgDlgBtn::mbNo))
        return mrNo;
    if (buttons.testFlag(TMsgDlgBtn::mbCancel))
        return mrCancel;
    return mrOk;
}

int TConsoleBatch::showMessageBox(const QString &text, const QString &title, unsigned flags)
{
    Q_UNUSED(title)
    const unsigned icon = flags & MB_ICONMASK;
    if (icon == MB_ICONERROR || icon == MB_ICONWARNING)
        PrintError(text);
    // The same rule for message box flags: each set of buttons gets its declining answer, and a
    // plain OK box gets OK.
    switch (flags & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDNO;
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDOK;
    }
}

void TConsoleBatch::showError(const QString &text)
{
    PrintError(text);
}

void TConsoleBatch::Ended(TRow &row)
{
    // An end's event is named as its state: converted, failed, skipped,
    // stopped; an output kept without its check is converted, not checked.
    const bool converted = row.State == TJobState::Converted || row.State == TJobState::Unchecked;
    const QString event = converted ? JobStateName(TJobState::Converted) : JobStateName(row.State);
    const QString file = row.Item.FullPath();
    if (row.State == TJobState::Converted) {
        const double seconds = row.Started.msecsTo(row.Ended) / 1000.0;
        QString notes = row.Reason.isEmpty() ? QString() : u", "_s + row.Reason;
        if (!row.Quality.isEmpty())
            notes += u", "_s + row.Quality + (row.BelowFloor ? u" (under the floor)"_s : QString());
        // One arg call fills all four places in a single pass, so a "%1" inside a file name is not
        // taken for a placeholder.
        Line(u"converted %1 -> %2 (%3 s)%4"_s.arg(file,
            row.Outputs.isEmpty() ? row.Output : row.Outputs.values().join(u", "_s),
            QString::number(seconds, 'f', 1), notes));
    } else if (row.State == TJobState::Unchecked) {
        Line(u"converted %1 -> %2, not checked: %3"_s.arg(file, row.Output, row.Reason));
    } else {
        Line(u"%1 %2: %3"_s.arg(event, file, row.Reason));
    }
    if (!m_json)
        return;
    QJsonObject object { { u"event"_s, event }, { u"file"_s, file }, { u"output"_s, row.Output } };
    // A file in parts has outputs of its own names, not one; those of a
    // file that did not convert are gone.
    if (row.Parts > 0) {
        object.insert(u"parts"_s, row.Parts);
        if (converted)
            object.insert(u"outputs"_s, QJsonArray::fromStringList(row.Outputs.values()));
    }
    if (converted)
        object.insert(u"checked"_s, row.State == TJobState::Converted);
    // The same text has two keys: "reason" explains any result other than a checked conversion,
    // and is written even when empty; "note" is a remark on a conversion that succeeded.
    if (row.State != TJobState::Converted)
        object.insert(u"reason"_s, row.Reason);
    else if (!row.Reason.isEmpty())
        object.insert(u"note"_s, row.Reason);
    // The picture's score, to three places; why there is none.
    if (converted && !row.Quality.isEmpty()) {
        // 0.98765 is written as 0.988. Without a score the key stays, as null, and "quality" holds
        // the text.
        object.insert(u"ssim"_s, row.Ssim ? QJsonValue(std::round(*row.Ssim * 1000) / 1000) : QJsonValue());
        object.insert(u"quality"_s, row.Quality);
        if (row.Ssim)
            object.insert(u"poor"_s, row.BelowFloor);
    }
    if (row.Started.isValid() && row.Ended.isValid()) {
        object.insert(u"started"_s, TimeText(row.Started));
        object.insert(u"ended"_s, TimeText(row.Ended));
        object.insert(u"seconds"_s, row.Started.msecsTo(row.Ended) / 1000.0);
    }
    Json(object);
}

void TConsoleBatch::PrintError(const QString &text)
{
    // Counted for AllConverted, which is false from here on even if each file converts.
    ++m_errorsShown;
    Line(u"error: "_s + OneLine(text));
    Changed();
}

// One line for each event, whatever a file name holds: a line break or
// another control character in it is written as an escape.
void TConsoleBatch::Line(const QString &text) const
{
    // The line's own break is added after escaping, so it is the only raw one. Flushing after each
    // line lets a reader at the other end of a pipe see it at once.
    const QByteArray line = (u"orvento: "_s + EscapedForTerminal(text) + u'\n').toLocal8Bit();
    std::fwrite(line.constData(), 1, std::size_t(line.size()), m_err);
    std::fflush(m_err);
}

// The event's name comes first, for whoever reads the lines by eye; the
// object's own keys come in name order.
void TConsoleBatch::Json(const QJsonObject &event) const
{
    QJsonObject rest = event;
    const QJsonValue name = rest.take(u"event"_s);
    QByteArray line = QJsonDocument(rest).toJson(QJsonDocument::Compact);
    const QByteArray head
        = QJsonDocument(QJsonObject { { u"event"_s, name } }).toJson(QJsonDocument::Compact);
    // Joins two objects as text: {"event":"failed"} loses its last brace, the rest loses its
    // first, and a comma goes between, giving {"event":"failed","file":"a.avi"}. When nothing but
    // the name is left, the comma is omitted and the rest supplies just the closing brace.
    line = head.chopped(1) + (rest.isEmpty() ? QByteArray() : ",") + line.mid(1) + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), m_out);
    std::fflush(m_out);
}

// Runs the callback, if one is set, directly within the call that reported an end, an error or the
// end of the batch; starts and progress do not trigger it.
void TConsoleBatch::Changed() const
{
    if (m_onChange)
        m_onChange();
}
