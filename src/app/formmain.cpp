#include "formmain.h"

#include "base/orventoerror.h"
#include "base/programdir.h"
#include "core/filelist/filearguments.h"
#include "core/filelist/fileitem.h"
#include "core/inhibit/sleepinhibitor.h"
#include "core/journal/batchjournal.h"
#include "core/logs/errorlog.h"
#include "core/media/mediaframework.h"
#include "core/media/mediaquery.h"
#include "core/media/playabilitychecker.h"
#include "core/process/redirect.h"
#include "core/profiles/convertprofiles.h"
#include "core/profiles/encodercommandline.h"
#include "core/recompress/recompressor.h"
#include "core/stills/stillmaker.h"
#include "filefilter.h"
#include "headless/batchsettingsource.h"
#include "hittest.h"
#include "rememberedstate.h"
#include "settings/globals.h"
#include "settings/settings.h"
#include "userdialogs/userdialogs.h"
#include "widgets/desktop/desktopopen.h"
#include "widgets/dialogs/widgetsettings.h"
#include "widgets/fileinfo/framfileinfo.h"
#include "widgets/filelist/filelistview.h"
#include "widgets/logs/viewlogs.h"
#include "widgets/notify/desktopnotifier.h"
#include "widgets/ui/panels.h"
#include "widgets/ui/realbuttonex.h"
#include "widgets/ui/realcombobox.h"

#include <malloc.h>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {
const QString BusyText = u"Can't add or delete file during extracting process!"_s;
const QString SleepInhibitReason = u"Converting videos"_s;
// Space kept free between the file name label and the window's edge.
constexpr int FileNameLabelMargin = 8;

// A hand-over with more files that cannot be played gets one box for all.
constexpr int UnsupportedBoxesAtMost = 5;
// The gone files a restore names at most.
constexpr int MissingNamed = 10;

// The first `count` of `names`, one a line, and how many more there are.
QString FewOf(const QStringList &names, int count)
{
    QString text = names.mid(0, count).join(u"\r\n"_s);
    if (names.size() > count)
        text += u"\r\nand %1 more"_s.arg(names.size() - count);
    return text;
}

// Whether `path` is a file or an output of the journal's rows: never
// deleted as a work file, whatever the journal says.
bool IsJournalFile(const QList<TJournalRow> &rows, const QString &path)
{
    return std::any_of(rows.begin(), rows.end(),
        [&path](const TJournalRow &row) { return row.File == path || OutputPathFor(row.File) == path; });
}

// A row whose output the batch kept, checked or not.
bool HasOutput(TJobState state)
{
    return state == TJobState::Converted || state == TJobState::Unchecked;
}

// The local files of a drop, as paths.
QStringList droppedPaths(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

bool holdsLocalFiles(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}
} // namespace

TFormMain::TFormMain(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_recompressor(std::make_unique<TRecompressor>(UserDialogs()))
    , m_checker(new TPlayabilityChecker(this))
    , m_notifier(new TDesktopNotifier(this))
    , m_inhibitor(new TSleepInhibitor(this))
    , m_openUrl(OpenWithDesktop)
{
    buildLayout();
    setAcceptDrops(true);
    connect(m_checker, &TPlayabilityChecker::checked, this, &TFormMain::PlayabilityChecked);
    connect(m_tntListFiles, &TFileListView::DeleteRequested, this, &TFormMain::RealButton3Click);
    m_tntListFiles->installEventFilter(this);
    m_tntListFiles->viewport()->installEventFilter(this);
    m_tntListFiles->setRowChangeCheck([this] { return !RefuseWhileEncoding(); });
    connect(m_tntListFiles, &TFileListView::ToolTipWanted, this, &TFormMain::ListToolTipWanted);
    // A choice in the panel reads the catalogue anew for the estimates.
    connect(m_frameFileinfo, &TFrameFileinfo::ProfileChosen, this, [this] {
        m_rates.clear();
        UpdateExpectedSizes();
    });
    FormCreate();
}

TFormMain::~TFormMain() = default;

// The start-up sequence. A step that fails ends it: its message is shown in
// the error box and the window runs on without the later steps.
void TFormMain::FormCreate()
{
    try {
        m_labelFormCaption->setText(u"Tarsel Soft Inc"_s);
        m_labelProgName->setText(u"Tarsel Orvento"_s);
        // The media framework tests files and re-compresses audio. A broken
        // installation is reported, but the rest of the start goes on: the
        // list and the encoder still work.
        try {
            InitializeMediaFramework();
        } catch (const OrventoError &error) {
            ShowErrorBox(error.message());
        }
        m_driver = std::make_unique<TBatchDriver>(std::make_unique<TRedirector>(), ErrorLog, UserDialogs(),
            *this, *m_recompressor, CurrentBatchSettings);
        GlobalVars.EncoderPath = DefaultEncoderPath();
        SetDefaultSettings();
        LoadSettings();
        // Passes' folders of runs that were killed mid-file.
        SweepStaleFitFolders();
        m_stills = new TStillMaker(ResolvedEncoderPath(), DefaultStillCacheFolder(), 2, this);
        connect(m_stills, &TStillMaker::Made, this, &TFormMain::StillMade);
        const QString dataFile = ProgramFileName(u".dat"_s);
        if (!QFileInfo::exists(dataFile)) {
            ShowMessageBox(u"Cannot find \"%1\".\r\n\r\nPlease re-install me and try again."_s.arg(dataFile),
                u"Error"_s, MB_ICONWARNING);
            m_endRequested = true;
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            return;
        }
        m_tntListFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_tntListFiles->setSelectionMode(QAbstractItemView::SingleSelection);
        LoadWindowPlacement(u"Form"_s, this, QString());
        ReplaceFontName(this, u"MS Sans Serif"_s, GlobalVars.Font);
        m_frameFileinfo->setEnabled(false);
        m_frameFileinfo->ShowFileInfo(QString());
        RestoreRememberedState();
        QMetaObject::invokeMethod(this, &TFormMain::OfferRestore, Qt::QueuedConnection);
    } catch (const OrventoError &error) {
        ShowErrorBox(error.message());
    }
}

// The profile chosen last, unless the catalogue no longer has it (then the
// first is chosen with the first file, as without a remembered one), and the
// open dialog's last folder, while it still is one.
void TFormMain::RestoreRememberedState()
{
    const TRememberedState remembered = LoadRememberedState(RememberedStateFile());
    if (!remembered.Profile.isEmpty())
        m_frameFileinfo->SelectProfile(remembered.Profile);
    if (!remembered.OpenFolder.isEmpty() && QFileInfo(remembered.OpenFolder).isDir())
        m_lastOpenDir = remembered.OpenFolder;
    connect(m_frameFileinfo, &TFrameFileinfo::ProfileChosen, this, &TFormMain::RememberState,
        Qt::UniqueConnection);
}

// A state file that cannot be written costs only the remembering.
void TFormMain::RememberState()
{
    SaveRememberedState(RememberedStateFile(), { m_frameFileinfo->ChosenProfile(), m_lastOpenDir });
}

bool TFormMain::IsEncoding() const
{
    return m_driver && m_driver->IsEncoding();
}

TRedirector &TFormMain::Redirector() const
{
    return m_driver->Runner();
}

TRealButton *TFormMain::RealButton(int number) const
{
    switch (number) {
    case 1:
        return m_realButton1;
    case 2:
        return m_realButton2;
    case 3:
        return m_realButton3;
    case 4:
        return m_realButton4;
    case 5:
        return m_realButton5;
    case 8:
        return m_realButton8;
    default:
        return nullptr;
    }
}

bool TFormMain::RefuseWhileEncoding()
{
    if (!IsEncoding())
        return false;
    ShowDialog(BusyText, u"Sorry"_s, TMsgDlgType::mtWarning, TMsgDlgBtn::mbOK);
    return true;
}

QFileDialog *TFormMain::OpenDialog2()
{
    auto *dialog = new QFileDialog(this);
    dialog->setObjectName(u"OpenDialog2"_s);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Qt's own dialog, so that the patterns match whatever the letter case.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilters(OpenDialogNameFilters());
    if (!m_lastOpenDir.isEmpty())
        dialog->setDirectory(m_lastOpenDir);
    return dialog;
}

void TFormMain::RealButton1Click()
{
    AddFilesFromDialog();
}

void TFormMain::ActionAddFilesExecute()
{
    AddFilesFromDialog();
}

void TFormMain::AddFilesFromDialog()
{
    if (RefuseWhileEncoding())
        return;
    QFileDialog *dialog = OpenDialog2();
    const QPointer<QFileDialog> guard(dialog);
    const bool picked = dialog->exec() == QDialog::Accepted;
    if (!guard)
        return;
    const QStringList files = dialog->selectedFiles();
    m_lastOpenDir = dialog->directory().absolutePath();
    delete dialog;
    RememberState();
    if (picked)
        AddFiles(files);
}

void TFormMain::AddFiles(const QStringList &paths)
{
    QueueFiles(paths, 0);
}

void TFormMain::AddHandedOver(const QStringList &paths)
{
    QueueFiles(paths, ++m_handOvers);
}

void TFormMain::QueueFiles(const QStringList &paths, int handOver)
{
    if (RefuseWhileEncoding())
        return;
    // A ".wav" is left out without a word; the files after it are added.
    for (const QString &path : paths) {
        if (!IsSkippedWhenAdding(path))
            m_filesToAdd.append({ path, handOver });
    }
    if (m_fileBeingTested.isEmpty())
        AddNextFile();
}

bool TFormMain::IsAddingFiles() const
{
    return !m_fileBeingTested.isEmpty() || !m_filesToAdd.isEmpty();
}

void TFormMain::AddNextFile()
{
    if (m_filesToAdd.isEmpty()) {
        m_fileBeingTested.clear();
        // The tests' threads have gone; give back the heap they used.
        malloc_trim(0);
        return;
    }
    const TFileToAdd next = m_filesToAdd.takeFirst();
    m_fileBeingTested = next.Path;
    m_testedHandOver = next.HandOver;
    m_checker->check(m_fileBeingTested);
}

void TFormMain::PlayabilityChecked(const QString &path, bool playable)
{
    if (path != m_fileBeingTested)
        return;
    if (playable) {
        m_tntListFiles->AddItem(MakeFileItem(path));
        ReadLength(path);
    } else if (m_testedHandOver == 0) {
        ShowUnsupported({ path });
    } else {
        m_unsupported.append(path);
    }
    // A hand-over's refusals are told once its last file is tested.
    const int handOver = m_testedHandOver;
    if (handOver != 0 && (m_filesToAdd.isEmpty() || m_filesToAdd.first().HandOver != handOver)) {
        const QStringList unsupported = std::exchange(m_unsupported, {});
        if (!unsupported.isEmpty())
            ShowUnsupported(unsupported);
    }
    AddNextFile();
}

// The box for each file that cannot be played; a hand-over of many such
// files (thousands from a file manager) gets one box that names a few.
void TFormMain::ShowUnsupported(const QStringList &paths)
{
    const QString title = u"Unsupported Media Type"_s;
    if (paths.size() <= UnsupportedBoxesAtMost) {
        for (const QString &path : paths) {
            Q_UNUSED(path)
            ShowDialog(u"The File format is unsupported by your system!\r\n Please make sure you can play it "
                       u"back."_s,
                title, TMsgDlgType::mtError, TMsgDlgBtn::mbOK);
        }
        return;
    }
    ShowDialog(u"%1 files are unsupported by your system and were not added:\r\n\r\n%2\r\n\r\nPlease make "
               u"sure you can play them back."_s.arg(
                   QString::number(paths.size()), FewOf(paths, UnsupportedBoxesAtMost)),
        title, TMsgDlgType::mtError, TMsgDlgBtn::mbOK);
}

QMenu *TFormMain::ListMenu(int row)
{
    delete m_listMenu;
    m_listMenu = new QMenu(this);
    QMenu *menu = m_listMenu;
    const bool onRow = row >= 0 && row < m_tntListFiles->Count();
    const TJobState state = m_tntListFiles->RowState(row);
    const QString file = onRow ? m_tntListFiles->Item(row).FullPath() : QString();
    QList<int> failed;
    for (int other = 0; other < m_tntListFiles->Count(); ++other) {
        if (m_tntListFiles->RowState(other) == TJobState::Failed)
            failed.append(other);
    }
    // Each action finds its row by its file: a dialog of another action
    // may have let the list change.
    const auto rowOf = [this](const QString &path) {
        for (int at = 0; at < m_tntListFiles->Count(); ++at) {
            if (m_tntListFiles->Item(at).FullPath() == path)
                return at;
        }
        return -1;
    };
    QAction *retry = menu->addAction(u"Retry"_s, this, [this, file, rowOf] { RetryRows({ rowOf(file) }); });
    retry->setEnabled(onRow && (state == TJobState::Failed || state == TJobState::Stopped));
    QAction *retryFailed
        = menu->addAction(u"Retry all failed"_s, this, [this, failed] { RetryRows(failed); });
    retryFailed->setEnabled(!failed.isEmpty());
    menu->addSeparator();
    QAction *folder = menu->addAction(u"Open containing folder"_s, this,
        [this, file] { OpenOrSay(QFileInfo(file).absolutePath(), u"the folder"_s); });
    folder->setEnabled(onRow);
    const QString output = onRow ? OutputPathFor(file) : QString();
    QAction *play
        = menu->addAction(u"Play output"_s, this, [this, output] { OpenOrSay(output, u"the output"_s); });
    play->setEnabled(onRow && output != file && QFileInfo(output).isFile());
    menu->addSeparator();
    QAction *remove = menu->addAction(u"Remove"_s, this, [this, file, rowOf] { RemoveRow(rowOf(file)); });
    remove->setEnabled(onRow);
    return menu;
}

// The right button on a row (or beside the rows), or the keyboard's menu
// key on the selected row.
bool TFormMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ContextMenu
        || (watched != m_tntListFiles && watched != m_tntListFiles->viewport()))
        return QWidget::eventFilter(watched, event);
    const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
    int row = -1;
    QPoint at = menuEvent->globalPos();
    if (menuEvent->reason() == QContextMenuEvent::Mouse) {
        const QPoint inViewport = m_tntListFiles->viewport()->mapFromGlobal(menuEvent->globalPos());
        row = m_tntListFiles->indexAt(inViewport).row();
        if (row >= 0) {
            m_tntListFiles->SelectRow(row);
            TntListFilesClick();
        }
    } else {
        row = m_tntListFiles->SelectedRow();
        const QRect rect
            = row >= 0 ? m_tntListFiles->visualRect(m_tntListFiles->model()->index(row, 0)) : QRect();
        at = m_tntListFiles->viewport()->mapToGlobal(row >= 0 ? rect.bottomLeft() : QPoint(0, 0));
    }
    ListMenu(row)->popup(at);
    return true;
}

void TFormMain::RetryRows(const QList<int> &rows)
{
    if (RefuseWhileEncoding())
        return;
    for (const int row : rows) {
        const TJobState state = m_tntListFiles->RowState(row);
        if (state != TJobState::Failed && state != TJobState::Stopped)
            continue;
        m_tntListFiles->SetRowProfile(row, m_tntListFiles->ConvertedWith(row));
        m_tntListFiles->SetRowState(row, TJobState::Waiting, QString());
    }
}

void TFormMain::OpenOrSay(const QString &path, const QString &what)
{
    if (m_openUrl(path))
        return;
    ShowMessageBox(u"No program could open %1 \"%2\"."_s.arg(what, path), u"Open"_s, MB_ICONINFORMATION);
}

void TFormMain::RemoveRow(int row)
{
    if (RefuseWhileEncoding() || row < 0 || row >= m_tntListFiles->Count())
        return;
    m_tntListFiles->DeleteRow(row);
    TntListFilesClick();
}

void TFormMain::RealButton3Click()
{
    if (RefuseWhileEncoding())
        return;
    const int row = m_tntListFiles->SelectedRow();
    if (row < 0)
        return;
    m_tntListFiles->DeleteRow(row);
    TntListFilesClick();
}

void TFormMain::ActionClearListExecute()
{
    m_tntListFiles->Clear();
    TntListFilesClick();
}

void TFormMain::TntListFilesClick()
{
    const int row = m_tntListFiles->SelectedRow();
    if (row < 0) {
        m_frameFileinfo->ShowFileInfo(QString());
        // An empty list has no file whose report the panel could show.
        if (m_tntListFiles->Count() == 0)
            m_frameFileinfo->ClearReport();
        m_frameFileinfo->setEnabled(false);
        return;
    }
    m_frameFileinfo->ShowFileInfo(m_tntListFiles->Item(row).FullPath());
    m_frameFileinfo->setEnabled(true);
}

void TFormMain::RealButton2Click()
{
    const QString page = ProgramDirectory() + u"Orvento.html"_s;
    if (m_openUrl(page))
        return;
    // Nothing happening at all would leave the user guessing.
    if (!QFileInfo(page).isFile()) {
        ShowMessageBox(u"The help file \"%1\" is missing.\r\nPlease re-install the program."_s.arg(page),
            u"Help"_s, MB_ICONWARNING);
        return;
    }
    ShowMessageBox(u"No program to show the help could be found.\r\nThe help is the web page \"%1\": "
                   u"please open it with a web browser."_s.arg(page),
        u"Help"_s, MB_ICONINFORMATION);
}

void TFormMain::Btn_CloseClick()
{
    close();
}

void TFormMain::RealButtonEx1Click()
{
    showMinimized();
}

// Go and Encode: an error starting the first file ends the action with the
// error box.
void TFormMain::RealButton4Click()
{
    try {
        if (m_driver)
            m_driver->Go();
    } catch (const OrventoError &error) {
        ShowErrorBox(error.message());
    }
}

void TFormMain::RealButton5Click()
{
    if (m_driver)
        m_driver->Stop();
}

void TFormMain::ActionEncodeExecute()
{
    try {
        if (m_driver)
            m_driver->Encode();
    } catch (const OrventoError &error) {
        ShowErrorBox(error.message());
    }
}

bool TFormMain::FormCloseQuery()
{
    return !m_driver || m_driver->CanClose();
}

void TFormMain::FormClose()
{
    m_filesToAdd.clear();
    m_fileBeingTested.clear();
    m_unsupported.clear();
    m_checker->cancel();
    // Running re-compressions close their files now, so none is left broken.
    m_recompressor->FinishAll(TRecompressor::DefaultFinishWait);
    if (m_releasesMediaFramework)
        ShutdownMediaFramework();
}

void TFormMain::ShutDown()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_driver)
        m_driver->Shutdown();
    FormClose();
    close();
}

void TFormMain::closeEvent(QCloseEvent *event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    m_closed = true;
    FormClose();
    event->accept();
}

// The window's visible frame: a 1-pixel black outline around the white.
void TFormMain::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TFormMain::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton
        && TitleBandHitTest(event->position().toPoint(), width(), m_btnClose->geometry()) == THitTest::Caption
        && windowHandle()) {
        windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// The window cannot be maximised: a double click in the band does nothing.
void TFormMain::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void TFormMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_centred || event->spontaneous() || isMaximized())
        return;
    m_centred = true;
    const QScreen *desktop = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!desktop)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(desktop->availableGeometry().center());
    move(frame.topLeft());
}

void TFormMain::dragEnterEvent(QDragEnterEvent *event)
{
    if (holdsLocalFiles(event->mimeData()))
        event->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent *event)
{
    if (!holdsLocalFiles(event->mimeData()))
        return;
    event->acceptProposedAction();
    AddFiles(FilesOfPaths(droppedPaths(event->mimeData()->urls())));
}

int TFormMain::FileCount() const
{
    return m_tntListFiles->Count();
}

TFileItem TFormMain::FileAt(int index) const
{
    return m_tntListFiles->Item(index);
}

void TFormMain::SelectFile(int index)
{
    m_tntListFiles->SelectRow(index);
    TntListFilesClick();
}

// Without a single profile there is nothing to convert with; the runner's
// "No commandline to run" would not tell the user why.
QString TFormMain::ChosenProfile() const
{
    if (m_frameFileinfo->ProfileCount() == 0) {
        throw OrventoError(u"The profile catalogue \"%1\" offers no 3GP profile, so there is nothing to "
                           u"convert with.\r\nPlease add a profile of the kind \"3GP\" to it, or install the "
                           u"program's own catalogue again."_s.arg(ProfilesDefPath()));
    }
    return m_frameFileinfo->ChosenProfile();
}

void TFormMain::SetRowState(int index, TJobState state, const QString &reason)
{
    m_tntListFiles->SetRowState(index, state, reason);
    if (state == TJobState::Converted) {
        // What this output weighs against the model teaches the estimates of
        // the files still to come with its profile.
        const QString profile = RowProfile(index);
        const std::optional<TOutputRates> rates = RatesOf(profile);
        const std::optional<TInputFacts> facts = m_lengths.value(m_tntListFiles->Item(index).FullPath());
        if (rates && facts && rates->MaxFileSize == 0) {
            m_sizeCorrection.Record(profile, ModelOutputSize(*rates, *facts),
                QFileInfo(OutputPathFor(m_tntListFiles->Item(index).FullPath())).size());
        }
    }
    if (state == TJobState::Converting) {
        // The batch asked for the panel's profile a moment ago, for this
        // very start.
        m_tntListFiles->SetConvertedWith(
            index, m_tntListFiles->Item(index).ProfileOr(m_frameFileinfo->ChosenProfile()));
        m_rowStarts.insert(index, QDateTime::currentDateTimeUtc());
    }
    if (m_journalKept)
        WriteJournal();
    UpdateExpectedSizes();
}

// For the length of a batch the machine stays awake and the journal is
// kept.
void TFormMain::SetRowWorkFile(int index, const TWorkFileRecord &work)
{
    m_rowWork.insert(index, work);
}

void TFormMain::BatchActive(bool active)
{
    m_rowStarts.clear();
    m_rowWork.clear();
    m_journalKept = active;
    if (active) {
        m_sizeCorrection.Clear();
        UpdateExpectedSizes();
        m_inhibitor->Hold(SleepInhibitReason);
        WriteJournal();
    } else {
        m_inhibitor->Release();
        RemoveBatchJournal(BatchJournalFile());
    }
}

// A journal that cannot be written costs the restore after a crash, never
// the batch.
void TFormMain::WriteJournal()
{
    QList<TJournalRow> rows;
    for (int row = 0; row < m_tntListFiles->Count(); ++row) {
        TJournalRow journalRow;
        journalRow.File = m_tntListFiles->Item(row).FullPath();
        journalRow.State = m_tntListFiles->RowState(row);
        journalRow.Profile = RowProfile(row);
        journalRow.Started = m_rowStarts.value(row);
        if (journalRow.State == TJobState::Converting)
            journalRow.Work = m_rowWork.value(row);
        rows.append(journalRow);
    }
    try {
        SaveBatchJournal(BatchJournalFile(), rows);
    } catch (const OrventoError &) { }
}

void TFormMain::OfferRestore()
{
    const QString file = BatchJournalFile();
    const TJournalReading reading = ReadBatchJournal(file);
    if (reading.Result == TJournalReading::TResult::None)
        return;
    if (reading.Result == TJournalReading::TResult::Broken) {
        const QString aside = SetBatchJournalAside(file);
        ShowMessageBox(
            u"The list of the last batch, \"%1\", cannot be read: %2.\r\n\r\n%3"_s.arg(file, reading.Reason,
                aside.isEmpty() ? u"It was removed."_s : u"It was set aside as \"%1\"."_s.arg(aside)),
            u"Restore files"_s, MB_ICONWARNING);
        return;
    }
    // What the encoders that were killed mid-file were writing: each one's
    // own work file, and only while it is still that very file.
    for (const TJournalRow &row : reading.Rows) {
        if (row.State == TJobState::Converting && !row.Work.IsEmpty()
            && !IsJournalFile(reading.Rows, row.Work.Path))
            RemoveStaleWorkFile(row.Work);
    }
    const QList<TJournalRow> rows = RowsToRestore(reading.Rows);
    if (rows.isEmpty() || m_closed) {
        RemoveBatchJournal(file);
        return;
    }
    const int answer
        = ShowMessageBox(u"Orvento ended while it was converting files.\r\n\r\n"
                         u"Restore the %1 file(s) that were not converted yet?"_s.arg(rows.size()),
            u"Restore files?"_s, MB_YESNO | MB_ICONQUESTION);
    RemoveBatchJournal(file);
    if (answer != IDYES || m_closed)
        return;
    QStringList missing;
    for (const TJournalRow &row : rows) {
        if (!QFileInfo(row.File).isFile()) {
            missing.append(row.File);
            continue;
        }
        TFileItem item = MakeFileItem(row.File);
        item.Profile = row.Profile;
        m_tntListFiles->AddItem(item);
        ReadLength(row.File);
    }
    if (!missing.isEmpty())
        ShowMessage(u"These files are gone and were left out:\r\n\r\n%1"_s.arg(FewOf(missing, MissingNamed)));
}

// A long path would run past the window's edge and hide the file's name:
// the middle gives way, and the tooltip has the whole text.
void TFormMain::SetFileNameLabel(const QString &text)
{
    const int room = m_labelFileName->parentWidget()->width() - m_labelFileName->x() - FileNameLabelMargin;
    const QString shown = m_labelFileName->fontMetrics().elidedText(text, Qt::ElideMiddle, room);
    SetAutoSizedText(m_labelFileName, shown);
    m_labelFileName->setToolTip(shown == text ? QString() : text);
}

void TFormMain::SetRemainingLabel(const QString &text)
{
    m_remainingText = text;
    ShowRemaining();
}

// The driver's time left, and what the whole batch will weigh.
void TFormMain::ShowRemaining()
{
    QString text = m_remainingText;
    if (!text.isEmpty() && m_expectedTotal)
        text += u" \u00b7 about %1 in all"_s.arg(RoundedSizeText(*m_expectedTotal));
    SetAutoSizedText(m_labelTotalRemaining, text);
}

// One reading at a time: the batch's own readings come first.
void TFormMain::ReadLength(const QString &path)
{
    if (m_lengths.contains(path) || m_lengthsToRead.contains(path))
        return;
    m_lengthsToRead.append(path);
    ReadNextLength();
}

void TFormMain::ReadNextLength()
{
    if (m_lengthQuery || m_lengthsToRead.isEmpty() || m_closed)
        return;
    const QString path = m_lengthsToRead.takeFirst();
    auto *query = new TMediaQuery(TMediaQuery::TKind::Streams, path, TMediaQuery::StreamsTimeLimit, this);
    m_lengthQuery = query;
    connect(
        query, &TMediaQuery::finished, this,
        [this, query, path] {
            const std::optional<TMediaStreams> streams = query->Streams();
            query->deleteLater();
            m_lengthQuery = nullptr;
            if (streams && streams->DurationSeconds && *streams->DurationSeconds > 0) {
                m_lengths.insert(path,
                    TInputFacts {
                        *streams->DurationSeconds, streams->VideoStreams > 0, streams->AudioStreams > 0 });
            } else {
                m_lengths.insert(path, std::nullopt);
            }
            UpdateExpectedSizes();
            ReadNextLength();
        },
        Qt::QueuedConnection);
}

// The catalogue is read once per profile asked for; a choice in the panel
// reads it anew.
std::optional<TOutputRates> TFormMain::RatesOf(const QString &profile)
{
    if (profile.isEmpty())
        return std::nullopt;
    const auto found = m_rates.constFind(profile);
    if (found != m_rates.cend())
        return *found;
    std::optional<TOutputRates> rates;
    try {
        if (const std::optional<TXMLProfileType> chosen
            = FindProfile(LoadProfilesDef(ProfilesDefPath()), profile))
            rates = OutputRatesOf(*chosen);
    } catch (const OrventoError &) { }
    m_rates.insert(profile, rates);
    return rates;
}

// A row that has started converts with the profile it started with; a
// waiting one with its own, or the panel's as it stands now. The estimates
// and the batch's journal both ask here.
QString TFormMain::RowProfile(int row) const
{
    const TJobState state = m_tntListFiles->RowState(row);
    const QString convertedWith = m_tntListFiles->ConvertedWith(row);
    if (state != TJobState::None && state != TJobState::Waiting && !convertedWith.isEmpty())
        return convertedWith;
    QString chosen = m_frameFileinfo->ChosenProfile();
    // Before a file is shown the panel has chosen none; the first is the
    // one it will choose.
    if (chosen.isEmpty() && m_frameFileinfo->ProfileCount() > 0)
        chosen = m_frameFileinfo->ListBox_Names()->itemText(0);
    return m_tntListFiles->Item(row).ProfileOr(chosen);
}

std::optional<TSizeEstimate> TFormMain::ExpectedSizeOf(int row)
{
    if (row < 0 || row >= m_tntListFiles->Count())
        return std::nullopt;
    const std::optional<TInputFacts> facts = m_lengths.value(m_tntListFiles->Item(row).FullPath());
    const QString profile = RowProfile(row);
    const std::optional<TOutputRates> rates = RatesOf(profile);
    if (!facts || !rates)
        return std::nullopt;
    return ExpectedOutputSize(*rates, *facts, m_sizeCorrection.Factor(profile));
}

// The total counts what the batch has made and what it is expected to
// make; a file whose length is still being read leaves it unknown.
void TFormMain::UpdateExpectedSizes()
{
    std::optional<qint64> total = 0;
    for (int row = 0; row < m_tntListFiles->Count(); ++row) {
        const std::optional<TSizeEstimate> estimate = ExpectedSizeOf(row);
        m_tntListFiles->SetRowExpectedSize(row, estimate ? ExpectedSizeText(*estimate) : QString());
        const TJobState state = m_tntListFiles->RowState(row);
        if (state == TJobState::Failed || state == TJobState::Skipped || state == TJobState::Stopped)
            continue;
        const QString file = m_tntListFiles->Item(row).FullPath();
        if (HasOutput(state)) {
            *total += std::max<qint64>(QFileInfo(OutputPathFor(file)).size(), 0);
            continue;
        }
        if (estimate && total)
            *total += estimate->Bytes;
        else if (!m_lengths.contains(file))
            total.reset();
    }
    m_expectedTotal = m_tntListFiles->Count() > 0 ? total : std::nullopt;
    ShowRemaining();
}

// The stills the row's tooltip shows: those cached go in at once, the others
// follow when they are made.
void TFormMain::ListToolTipWanted(int row)
{
    if (!m_stills || row < 0 || row >= m_tntListFiles->Count())
        return;
    const QString file = m_tntListFiles->Item(row).FullPath();
    if (const std::optional<QString> still = m_stills->Request(file))
        m_tntListFiles->SetRowInputStill(row, *still);
    if (HasOutput(m_tntListFiles->RowState(row))) {
        const QString output = OutputPathFor(file);
        if (const std::optional<QString> still = m_stills->Request(output))
            m_tntListFiles->SetRowOutputStill(row, *still, RoundedSizeText(QFileInfo(output).size()));
    }
}

void TFormMain::StillMade(const QString &path, const QString &still)
{
    for (int row = 0; row < m_tntListFiles->Count(); ++row) {
        const QString file = m_tntListFiles->Item(row).FullPath();
        if (file == path)
            m_tntListFiles->SetRowInputStill(row, still);
        else if (OutputPathFor(file) == path && HasOutput(m_tntListFiles->RowState(row)))
            m_tntListFiles->SetRowOutputStill(row, still, RoundedSizeText(QFileInfo(path).size()));
    }
}

int TFormMain::ProgressFrameWidth() const
{
    return m_shapeProcess->width();
}

void TFormMain::ShowProgress(int barWidth, const std::optional<QString> &caption)
{
    m_panelProcess->resize(barWidth, m_panelProcess->height());
    if (caption)
        m_panelProcess->setText(*caption);
}

void TFormMain::ShowLogViewer()
{
    ::ShowLogViewer();
}

// A user who is elsewhere when the batch ends learns of it from the
// desktop; the report's dialogs follow as always.
void TFormMain::BatchEnded(int files, int failed)
{
    if (!isActiveWindow())
        m_notifier->notifyBatchEnded(files, failed);
}
