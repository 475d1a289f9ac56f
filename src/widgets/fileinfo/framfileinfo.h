#pragma once

#include <chrono>
#include <memory>
#include <QTimer>
#include <QWidget>

class QPlainTextEdit;
class TMediaQuery;
class TRealComBoBox;

// The file information panel beside the file list: MediaInfo's complete
// report of one file in `Memo`, and the output profile in `ListBox_Names`,
// filled once, at creation, with the profiles of every kind named "3GP" in
// catalogue order. From the file it stands for and the chosen profile it
// builds the encoder command line. GUI thread only.
//
// The report is read by a helper process (TMediaQuery), never on the GUI
// thread: a damaged file can keep MediaInfo busy for minutes. It reaches the
// memo through the event loop; a reading that takes more than a moment
// shows a short note meanwhile, and one that passes ReportTimeLimit() is
// given up on with a note that says so. Showing another file gives up the
// reading of the one before.
class TFrameFileinfo final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrameFileinfo)

public:
    // Reads the catalogue (ProfilesDefPath()). Throws OrventoError with the
    // reader's message when it cannot be loaded; no panel is made then.
    explicit TFrameFileinfo(QWidget *parent = nullptr);
    ~TFrameFileinfo() override;

    QPlainTextEdit *Memo() const { return m_memo; }
    TRealComBoBox *ListBox_Names() const { return m_listBoxNames; }

    // Stands for `file` from now on; shows MediaInfo's report of it when it
    // is an existing regular file (the memo keeps its text otherwise), and
    // selects the first profile when none is selected. The report comes
    // later, from the event loop.
    void ShowFileInfo(const QString &file);
    // Empties the memo and drops a report still being read: the list has no
    // file any more whose report it could be.
    void ClearReport();
    // A report is being read.
    bool IsReadingReport() const { return m_report != nullptr; }
    // How long a report may take; applies to readings that start afterwards.
    std::chrono::milliseconds ReportTimeLimit() const { return m_reportLimit; }
    void SetReportTimeLimit(std::chrono::milliseconds limit) { m_reportLimit = limit; }
    // The profiles the panel offers, and the name of the one chosen (empty
    // when none is).
    int ProfileCount() const;
    QString ChosenProfile() const;
    // The command line for the file and the chosen profile; empty without a
    // chosen profile or a file, or when the profile has left the catalogue.
    // Throws OrventoError when the catalogue cannot be read now.
    QString GetCommandLine() const;
    QString GetFileName() const { return m_fileName; }
    // Chooses the profile of that name; false (the choice stays) when the
    // panel does not offer it.
    bool SelectProfile(const QString &name);
    // The names the panel offers, in its order.
    QStringList ProfileNames() const;
    // The profile of that name cannot be converted here, for `reason` ("this
    // ffmpeg has no h263 encoder"): it shows greyed, cannot be chosen, and
    // says why in its tooltip (and in the drop-down's, while it is the
    // chosen one).
    void MarkUnavailable(const QString &name, const QString &reason);
    // The reason given for it; empty while it is available.
    QString UnavailableReason(const QString &name) const;

Q_SIGNALS:
    // The user chose a profile in the drop-down.
    void ProfileChosen(const QString &name);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fillProfiles();
    void ListBox_NamesChange();
    void ShowChoiceTip();
    void ReportRead();
    void ShowReadingNote();

    QPlainTextEdit *m_memo;
    TRealComBoBox *m_listBoxNames;
    QString m_fileName;
    std::unique_ptr<TMediaQuery> m_report;
    std::chrono::milliseconds m_reportLimit;
    // Shows the note of a reading that takes more than a moment.
    QTimer m_readingNote;
};

// MediaInfo's report with the padding of its "Key : value" lines narrowed
// to the widest key of the report, so that the values stay in one column
// and come close to the keys. Every other character stays as it was.
QString NarrowReportPadding(const QString &report);
