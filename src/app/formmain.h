#pragma once

#include "core/batchinterfaces/batchview.h"
#include "core/estimate/sizeestimate.h"

#include <functional>
#include <memory>
#include <QStringList>
#include <QWidget>

class QAction;
class QFileDialog;
class QLabel;
class QMenu;
class TBatchDriver;
class TBatchSession;
class TDesktopNotifier;
class TFileAdder;
class TFileListView;
class TFrameFileinfo;
class TListEstimates;
class TListMenu;
class TRealButton;
class TStillMaker;
class TRealButtonEx;
class TRecompressor;
class TRedirector;

// The main window: a frameless 688 x 460 window that draws its own frame
// and title band and is moved by dragging the band. It holds the file list
// (filled by TFileAdder, its tooltips by TListEstimates, its context menu
// TListMenu), the file information panel, the buttons and the progress
// display, the batch session (TBatchSession: the driver that converts the
// list, the journal, the machine kept awake) and the re-compressions of
// failed inputs. Building it reads the profile catalogue (the panel) and
// runs the start-up sequence (FormCreate).
//
// Errors: a catalogue that cannot be read makes the constructor throw
// OrventoError (no window is made). An error in a step of FormCreate is
// shown in the error box and ends the sequence there; the window still runs.
// GUI thread only.
class TFormMain final : public QWidget, public IBatchView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFormMain)

public:
    // How the Help button opens a file: the desktop's default handler. It
    // answers false when no program could take the file.
    using TUrlOpener = std::function<bool(const QString &path)>;

    explicit TFormMain(QWidget *parent = nullptr);
    ~TFormMain() override;

    // True while the runner holds a running encoder.
    bool IsEncoding() const;

    // The start-up sequence ran to its end and found the data file missing:
    // the program ends once its event loop starts.
    bool EndRequested() const { return m_endRequested; }

    // Adds files as the dialog's picks are added: the busy rule, the ".wav"
    // rule, the playability test and one row per playable file, in order.
    // The test runs off the GUI thread, so the window keeps painting and
    // answering meanwhile; files that arrive while others are being tested
    // are queued behind them.
    void AddFiles(const QStringList &paths);
    // The same for files handed over by another start of the program (the
    // command line, "Open with"): when more than a few of them cannot be
    // played, one box names how many and the first few, after the last of
    // them is tested.
    void AddHandedOver(const QStringList &paths);
    // True while files wait to be tested or added.
    bool IsAddingFiles() const;

    // Ends the window's work at once, without a question, as a signal to
    // end the program asks (a log-out, kill, Ctrl+C): the running encoder is
    // stopped and its unfinished output deleted, files waiting to be added
    // are dropped, running re-compressions are finished so that their AVIs
    // are whole, and the window closes. The settings file is not touched.
    // The caller then ends the event loop.
    void ShutDown();

    // The controls other parts of the program and the tests reach.
    TFileListView *TntListFiles() const { return m_tntListFiles; }
    TFrameFileinfo *FrameFileinfo() const { return m_frameFileinfo; }
    QLabel *Label_FileName() const { return m_labelFileName; }
    QLabel *Label_TotalRemaining() const { return m_labelTotalRemaining; }
    QLabel *Panel_Process() const { return m_panelProcess; }
    QWidget *Shape_Process() const { return m_shapeProcess; }
    TRealButtonEx *Btn_Close() const { return m_btnClose; }
    TRealButtonEx *RealButtonEx1() const { return m_realButtonEx1; }
    TRealButton *RealButton(int number) const;
    QAction *ActionAddFiles() const { return m_actionAddFiles; }
    QAction *ActionClearList() const { return m_actionClearList; }
    QAction *ActionEncode() const { return m_actionEncode; }
    TRedirector &Redirector() const;
    TBatchDriver &BatchDriver() const;
    TBatchSession &Session() const { return *m_session; }
    TRecompressor &Recompressor() const { return *m_recompressor; }
    TDesktopNotifier &Notifier() const { return *m_notifier; }
    // The maker of the list's stills; null before the settings are read.
    TStillMaker *StillMaker() const { return m_stills; }
    // The expected size of the row's output under the profile it converts
    // with (or did), corrected by the outputs of this batch; nothing while
    // its input's length is being read or when it has none.
    std::optional<TSizeEstimate> ExpectedSizeOf(int row);
    // True while the lengths of added files are being read.
    bool IsReadingLengths() const;

    // The open-file dialog, set up with its filter and options, opening in
    // the folder picked from last in this run. The caller runs and deletes it.
    QFileDialog *OpenDialog2();

    void setUrlOpener(TUrlOpener opener) { m_openUrl = std::move(opener); }
    // Whether closing the window also releases the media framework, as the
    // program does; it can never start again in this process afterwards.
    void setReleasesMediaFrameworkOnClose(bool releases) { m_releasesMediaFramework = releases; }

    // Handlers of the window's controls and commands.
    void RealButton1Click();
    void ActionAddFilesExecute();
    void AddFilesFromDialog();
    void RealButton3Click();
    void ActionClearListExecute();
    void TntListFilesClick();
    void RealButton2Click();
    void Btn_CloseClick();
    void RealButtonEx1Click();
    void RealButton4Click();
    void RealButton5Click();
    void ActionEncodeExecute();

    // What the batch reads and shows of the window.
    int FileCount() const override;
    TFileItem FileAt(int index) const override;
    void SelectFile(int index) override;
    QString ChosenProfile() const override;
    void SetRowState(int index, TJobState state, const QString &reason) override;
    void RowStartedWith(int index, const QString &profile) override;
    void SetFileNameLabel(const QString &text) override;
    void SetRemainingLabel(const QString &text) override;
    void ShowProgress(double fraction, const std::optional<QString> &caption) override;
    void ShowLogViewer() override;
    void BatchEnded(int files, int failed, int poor) override;
    void SetRowQuality(int index, std::optional<double> score, const QString &text, bool belowFloor) override;
    void BatchActive(bool active) override;

    // At the start, after the window shows: a batch that the program did
    // not live to end (its journal is still there) is offered for restore
    // (OfferBatchRestore).
    void OfferRestore();
    void MarkUnavailableProfiles();

    // The list's context menu for `row` (-1: no row under it), as TListMenu
    // builds it. Made anew at each call; the window owns it.
    QMenu *ListMenu(int row);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildLayout();
    void buildTitleBand();
    void buildListPanel(QWidget *panel4);
    void buildButtons(QWidget *panel4);
    void buildProgress(QWidget *panel4);
    void buildActions();
    void buildKeyboardHints();

    void FormCreate();
    bool FormCloseQuery();
    void FormClose();
    bool RefuseWhileEncoding();
    std::optional<std::optional<TTimeRange>> AskRange(int row);
    void RestoreRememberedState();
    void RememberState();
    void ShowRemaining();

    // The session refers to the re-compressor, so it goes first.
    std::unique_ptr<TRecompressor> m_recompressor;
    std::unique_ptr<TBatchSession> m_session;
    TDesktopNotifier *m_notifier = nullptr;
    TFileAdder *m_adder = nullptr;
    TListEstimates *m_estimates = nullptr;
    TListMenu *m_listMenu = nullptr;
    QString m_lastOpenDir;
    TUrlOpener m_openUrl;
    // The driver's last time-left text.
    QString m_remainingText;
    TStillMaker *m_stills = nullptr;
    bool m_endRequested = false;
    bool m_centred = false;
    bool m_closed = false;
    bool m_releasesMediaFramework = true;

    QLabel *m_labelFormCaption = nullptr;
    TRealButtonEx *m_realButtonEx1 = nullptr;
    TRealButtonEx *m_btnClose = nullptr;
    QLabel *m_labelProgName = nullptr;
    QLabel *m_labelFileName = nullptr;
    QLabel *m_labelTotalRemaining = nullptr;
    TFileListView *m_tntListFiles = nullptr;
    TFrameFileinfo *m_frameFileinfo = nullptr;
    TRealButton *m_realButton1 = nullptr;
    TRealButton *m_realButton2 = nullptr;
    TRealButton *m_realButton3 = nullptr;
    TRealButton *m_realButton4 = nullptr;
    TRealButton *m_realButton5 = nullptr;
    TRealButton *m_realButton8 = nullptr;
    QWidget *m_shapeProcess = nullptr;
    QLabel *m_panelProcess = nullptr;
    QAction *m_actionAddFiles = nullptr;
    QAction *m_actionClearList = nullptr;
    QAction *m_actionEncode = nullptr;
};
