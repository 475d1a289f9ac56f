#include "formmain.h"

#include "app/batchrestore.h"
#include "app/fileadder.h"
#include "app/listestimates.h"
#include "app/listmenu.h"
#include "app/rangedialog.h"
#include "base/orventoerror.h"
#include "base/programdir.h"
#include "core/conversion/encodeplan.h"
#include "core/conversion/encoderabilities.h"
#include "core/filelist/filearguments.h"
#include "core/filelist/fileitem.h"
#include "core/logs/errorlog.h"
#include "core/media/mediaframework.h"
#include "core/process/redirect.h"
#include "core/profiles/convertprofiles.h"
#include "core/recompress/recompressor.h"
#include "core/stills/stillmaker.h"
#include "desktop/desktopopen.h"
#include "filefilter.h"
#include "hittest.h"
#include "rememberedstate.h"
#include "session/batchsession.h"
#include "settings/globals.h"
#include "settings/settings.h"
#include "userdialogs/userdialogs.h"
#include "widgets/dialogs/widgetsettings.h"
#include "widgets/fileinfo/framfileinfo.h"
#include "widgets/filelist/filelistview.h"
#include "widgets/logs/viewlogs.h"
#include "widgets/notify/desktopnotifier.h"
#include "widgets/ui/panels.h"
#include "widgets/ui/realbuttonex.h"
#include "widgets/ui/realcombobox.h"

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
// Space kept free between the file name label and the window's edge.
constexpr int FileNameLabelMargin = 8;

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
    , m_notifier(new TDesktopNotifier(this))
    , m_openUrl(OpenWithDesktop)
{
    buildLayout();
    setAcceptDrops(true);
    m_session = std::make_unique<TBatchSession>(
        *this, UserDialogs(), *m_recompressor, ErrorLog, TBatchSession::TOptions { true, nullptr });
    m_adder = new TFileAdder(
        *m_tntListFiles, [this] { return RefuseWhileEncoding(); }, this);
    connect(
        m_adder, &TFileAdder::Added, this, [this](const QString &path) { m_session->Media().Request(path); });
    m_estimates = new TListEstimates(*m_tntListFiles, *m_frameFileinfo, m_session->Media(), this);
    connect(m_estimates, &TListEstimates::TotalChanged, this, &TFormMain::ShowRemaining);
    m_listMenu = new TListMenu(*m_tntListFiles,
        { [this] { return RefuseWhileEncoding(); }, [this](const QString &path) { return m_openUrl(path); },
            [this] { TntListFilesClick(); }, [this](int row) { return AskRange(row); } },
        this);
    connect(m_tntListFiles, &TFileListView::RowClipChanged, m_estimates, &TListEstimates::ProfileChosen);
    connect(m_tntListFiles, &TFileListView::DeleteRequested, this, &TFormMain::RealButton3Click);
    m_tntListFiles->setRowChangeCheck([this] { return !RefuseWhileEncoding(); });
    // A choice in the panel reads the catalogue anew for the estimates.
    connect(m_frameFileinfo, &TFrameFileinfo::ProfileChosen, m_estimates, &TListEstimates::ProfileChosen);
    FormCreate();
}

TFormMain::~TFormMain()
{
    // The session's driver tells this window while it ends its batch.
    m_session.reset();
}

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
        GlobalVars.EncoderPath = DefaultEncoderPath();
        SetDefaultSettings();
        LoadSettings();
        // Passes' folders of runs that were killed mid-file.
        SweepStaleFitFolders();
        m_stills
            = new TStillMaker(ResolvedEncoderPath(), m_session->Media(), DefaultStillCacheFolder(), 2, this);
        m_estimates->SetStillMaker(m_stills);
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
        QMetaObject::invokeMethod(this, &TFormMain::MarkUnavailableProfiles, Qt::QueuedConnection);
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
    return m_session && m_session->Driver().IsEncoding();
}

TBatchDriver &TFormMain::BatchDriver() const
{
    return m_session->Driver();
}

TRedirector &TFormMain::Redirector() const
{
    return m_session->Driver().Runner();
}

bool TFormMain::IsAddingFiles() const
{
    return m_adder->IsAdding();
}

bool TFormMain::IsReadingLengths() const
{
    return m_estimates->IsReadingLengths();
}

std::optional<TSizeEstimate> TFormMain::ExpectedSizeOf(int row)
{
    return m_estimates->ExpectedSizeOf(row);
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

// "Set range…" for the row's file, with the clip's length when it is known.
std::optional<std::optional<TTimeRange>> TFormMain::AskRange(int row)
{
    const TFileItem item = m_tntListFiles->Item(row);
    const std::optional<TMediaReading> reading = m_session->Media().Known(item.FullPath());
    TRangeDialog dialog(item.FullPath(), reading ? reading->Duration() : std::nullopt, item.Range,
        ResolvedEncoderPath(), this);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Range();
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
    m_adder->Add(paths);
}

void TFormMain::AddHandedOver(const QStringList &paths)
{
    m_adder->AddHandedOver(paths);
}

QMenu *TFormMain::ListMenu(int row)
{
    return m_listMenu->Build(row);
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
        m_session->Driver().Go();
    } catch (const OrventoError &error) {
        ShowErrorBox(error.message());
    }
}

void TFormMain::RealButton5Click()
{
    m_session->Driver().Stop();
}

void TFormMain::ActionEncodeExecute()
{
    try {
        m_session->Driver().Encode();
    } catch (const OrventoError &error) {
        ShowErrorBox(error.message());
    }
}

bool TFormMain::FormCloseQuery()
{
    return m_session->Driver().CanClose();
}

void TFormMain::FormClose()
{
    m_adder->Cancel();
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
    m_session->Driver().Shutdown();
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
    if (state == TJobState::Converted)
        m_estimates->Converted(index);
    m_estimates->Update();
}

void TFormMain::RowStartedWith(int index, const QString &profile)
{
    m_tntListFiles->SetConvertedWith(index, profile);
}

void TFormMain::BatchActive(bool active)
{
    if (active)
        m_estimates->BatchStarts();
}

void TFormMain::OfferRestore()
{
    OfferBatchRestore(*m_tntListFiles, m_session->Media(), [this] { return !m_closed; });
}

// A long path would run past the window's edge and hide the file's name:
// the middle gives way, and the tooltip has the whole text.
// Asked once the window shows (a fraction of a second): the profiles this
// machine's encoder and GStreamer cannot convert with are greyed, with why.
void TFormMain::MarkUnavailableProfiles()
{
    if (m_closed)
        return;
    try {
        const TXMLProfilesDefType catalogue = LoadProfilesDef(ProfilesDefPath());
        for (const QString &name : m_frameFileinfo->ProfileNames()) {
            const std::optional<TXMLProfileType> profile = FindProfile(catalogue, name);
            if (!profile)
                continue;
            if (const QString missing = ProfileUnavailable(ResolvedEncoderPath(), *profile);
                !missing.isEmpty())
                m_frameFileinfo->MarkUnavailable(name, missing);
        }
    } catch (const OrventoError &) {
        // The catalogue cannot be read now: Go says so.
    }
}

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
    SetAutoSizedText(m_labelTotalRemaining, m_estimates->RemainingText(m_remainingText));
}

void TFormMain::ShowProgress(double fraction, const std::optional<QString> &caption)
{
    m_panelProcess->resize(ProgressBarWidth(fraction, m_shapeProcess->width()), m_panelProcess->height());
    if (caption)
        m_panelProcess->setText(*caption);
}

void TFormMain::ShowLogViewer()
{
    ::ShowLogViewer();
}

// A user who is elsewhere when the batch ends learns of it from the
// desktop; the report's dialogs follow as always.
void TFormMain::BatchEnded(int files, int failed, int poor)
{
    if (!isActiveWindow())
        m_notifier->notifyBatchEnded(files, failed, poor);
}

void TFormMain::SetRowQuality(int index, std::optional<double> score, const QString &text, bool belowFloor)
{
    Q_UNUSED(score)
    m_tntListFiles->SetRowQuality(index, text, belowFloor);
}
