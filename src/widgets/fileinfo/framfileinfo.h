#pragma once

#include <QWidget>

class QPlainTextEdit;
class TRealComBoBox;

// The file information panel beside the file list: MediaInfo's complete
// report of one file in `Memo`, and the output profile in `ListBox_Names`,
// filled once, at creation, with the profiles of every kind named "3GP" in
// catalogue order. From the file it stands for and the chosen profile it
// builds the encoder command line. GUI thread only.
class TFrameFileinfo final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrameFileinfo)

public:
    // Reads the catalogue (ProfilesDefPath()). Throws OrventoError with the
    // reader's message when it cannot be loaded; no panel is made then.
    explicit TFrameFileinfo(QWidget *parent = nullptr);

    QPlainTextEdit *Memo() const { return m_memo; }
    TRealComBoBox *ListBox_Names() const { return m_listBoxNames; }

    // Stands for `file` from now on; shows MediaInfo's report of it when it
    // is an existing regular file (the memo keeps its text otherwise), and
    // selects the first profile when none is selected.
    void ShowFileInfo(const QString &file);
    // The command line for the file and the chosen profile; empty without a
    // chosen profile or a file, or when the profile has left the catalogue.
    // Throws OrventoError when the catalogue cannot be read now.
    QString GetCommandLine() const;
    QString GetFileName() const { return m_fileName; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fillProfiles();
    void ListBox_NamesChange();

    QPlainTextEdit *m_memo;
    TRealComBoBox *m_listBoxNames;
    QString m_fileName;
};
