/*
 * Lets the user pick a stretch of a clip by text or slider and shows a frame for each end. Text
 * and slider of a side update each other, and both paths end in Changed, which checks the fields
 * at once and restarts that side's timer; when the timer runs out, MakeStill starts an encoder
 * whose PNG output becomes the picture. The text fields hold the truth: Problem and Range read
 * them and not the sliders. Whole clip bypasses the fields through a flag that Range looks at
 * first.
 */
#include "rangedialog.h"

#include "base/sizetext.h"

#include <cmath>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// A time as the field shows it: m:ss, with the tenth of a second the slider
// can set ("1:02.5").
QString FieldText(double seconds)
{
    // Rounding to whole tenths comes first so that a carry reaches the seconds: 59.96 becomes 600
    // tenths, so DurationText gets 60 and no fraction is added, while 62.5 becomes 625 and gains
    // ".5".
    const double tenths = std::round(seconds * 10);
    const int fraction = int(std::fmod(tenths, 10.0));
    return DurationText(tenths / 10) + (fraction ? u".%1"_s.arg(fraction) : QString());
}

// The still's width in pixels, and how long after the last change it is
// made.
constexpr int StillWidth = 160;
constexpr int StillWaitMs = 250;
// The sliders move in tenths of a second.
constexpr int SliderSteps = 10;
} // namespace

TRangeDialog::TRangeDialog(QString path, std::optional<double> duration,
    const std::optional<TTimeRange> &range, QString encoder, QWidget *parent)
    : QDialog(parent)
    , m_path(std::move(path))
    , m_duration(duration)
    , m_encoder(std::move(encoder))
{
    setObjectName(u"RangeDialog"_s);
    setWindowTitle(u"Set range"_s);
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    layout->addLayout(grid);
    BuildSide(m_start, u"Start"_s, range ? std::optional(range->Start) : std::nullopt, 0);
    BuildSide(m_end, u"End"_s, range ? range->End : std::nullopt, 1);
    for (TSide *side : { &m_start, &m_end }) {
        grid->addWidget(
            new QLabel(side == &m_start ? u"Start"_s : u"End"_s, this), side == &m_start ? 0 : 1, 0);
        grid->addWidget(side->Edit, side == &m_start ? 0 : 1, 1);
        grid->addWidget(side->Slider, side == &m_start ? 0 : 1, 2);
        grid->addWidget(side->Still, side == &m_start ? 0 : 1, 3);
    }
    const QString length = m_duration ? u"The clip lasts %1."_s.arg(DurationText(*m_duration)) : QString();
    layout->addWidget(
        new QLabel(u"Times as m:ss, such as 1:30; an empty end is the clip's end. "_s + length, this));
    m_problem = new QLabel(this);
    m_problem->setObjectName(u"Problem"_s);
    m_problem->setStyleSheet(u"color: #b00000"_s);
    layout->addWidget(m_problem);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_whole = buttons->addButton(u"Whole clip"_s, QDialogButtonBox::ResetRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The flag is set before accept, so Range gives nothing whatever the fields hold, even text
    // that keeps OK disabled.
    connect(m_whole, &QPushButton::clicked, this, [this] {
        m_wholeClip = true;
        accept();
    });
    layout->addWidget(buttons);
    // Validate needs both edits, the problem label and the OK button, so it runs after all of them
    // are made. The first stills skip the timer, and an end gets one only when the given range has
    // an end.
    Validate();
    MakeStill(m_start);
    if (range && range->End)
        MakeStill(m_end);
}

TRangeDialog::~TRangeDialog()
{
    // Waiting lets the finished handler run while both sides still exist. It can hold the GUI
    // thread for up to a second per side.
    for (TSide *side : { &m_start, &m_end }) {
        if (side->Encoder) {
            side->Encoder->kill();
            side->Encoder->waitForFinished(1000);
        }
    }
}

void TRangeDialog::BuildSide(
    TSide &side, const QString &caption, const std::optional<double> &seconds, int row)
{
    side.Edit = new QLineEdit(seconds ? FieldText(*seconds) : QString(), this);
    side.Edit->setObjectName(caption + u"Edit"_s);
    side.Edit->setPlaceholderText(row == 0 ? u"0:00"_s : u"the end"_s);
    side.Slider = new QSlider(Qt::Horizontal, this);
    side.Slider->setObjectName(caption + u"Slider"_s);
    // Rounded up so that the last part of a tenth can be reached: 62.34 seconds gives 624 steps.
    // The range must be set before the value, which the slider clamps to it. With no known length
    // the range is 0 to 0 and the slider is disabled.
    side.Slider->setRange(0, int(std::ceil(m_duration.value_or(0) * SliderSteps)));
    side.Slider->setEnabled(m_duration.has_value());
    side.Slider->setValue(
        int(std::round(seconds.value_or(row == 0 ? 0 : m_duration.value_or(0)) * SliderSteps)));
    side.Still = new QLabel(this);
    side.Still->setFixedSize(StillWidth, StillWidth * 3 / 4);
    side.Still->setAlignment(Qt::AlignCenter);
    side.Wait.setSingleShot(true);
    side.Wait.setInterval(StillWaitMs);
    // The handlers keep a reference to the side, which holds because both sides are members of the
    // dialog and live as long as it does.
    connect(&side.Wait, &QTimer::timeout, this, [this, &side] { MakeStill(side); });
    // textEdited comes only from the user's typing, so the setText in the slider's handler does
    // not come back here.
    connect(side.Edit, &QLineEdit::textEdited, this, [this, &side] {
        if (const std::optional<double> typed = ParseDurationText(side.Edit->text())) {
            // Without the blocker the slider would write its own form into the field during
            // typing, turning "90" into "1:30" under the cursor.
            const QSignalBlocker quiet(side.Slider);
            side.Slider->setValue(int(std::round(*typed * SliderSteps)));
        }
        Changed(side);
    });
    connect(side.Slider, &QSlider::valueChanged, this, [this, &side](int value) {
        side.Edit->setText(FieldText(double(value) / SliderSteps));
        Changed(side);
    });
}

void TRangeDialog::Changed(TSide &side)
{
    Validate();
    // Starting a running timer restarts it, so a drag of the slider leads to one encoder run, 250
    // ms after its last step.
    side.Wait.start();
}

// A still of the moment the side names, made by the encoder in the
// background; the side shows it when it comes.
void TRangeDialog::MakeStill(TSide &side)
{
    // The older encoder is ended even when the new text gives no still. The pointer is a QPointer,
    // so it turns null once the process object is deleted and is not followed after that.
    if (side.Encoder) {
        side.Encoder->kill();
        side.Encoder->deleteLater();
    }
    const std::optional<double> typed = ParseDurationText(side.Edit->text());
    // An empty start counts as 0 and gets a still; an empty end or text that is no time starts no
    // encoder.
    if (!typed && !(&side == &m_start && side.Edit->text().trimmed().isEmpty()))
        return;
    // An end is shown by the frame a moment before it.
    const double seconds = std::max(typed.value_or(0) - (&side == &m_end ? 0.1 : 0.0), 0.0);
    auto *encoder = new QProcess(this);
    side.Encoder = encoder;
    encoder->setStandardInputFile(QProcess::nullDevice());
    // A killed encoder can still report its end after a newer one has started; comparing it with
    // the side's current encoder keeps its output from replacing the newer picture.
    connect(encoder, &QProcess::finished, this, [encoder, &side] {
        QPixmap still;
        if (side.Encoder == encoder && still.loadFromData(encoder->readAllStandardOutput(), "PNG"))
            side.Still->setPixmap(still);
        encoder->deleteLater();
    });
    // The seek stands before -i, so it applies to the input. The "file:" prefix keeps a name with
    // a colon or a leading dash from being read as a protocol or an option. An end of 10 seconds
    // asks for "9.900", and -2 keeps the proportions with an even height.
    encoder->start(m_encoder,
        { u"-nostdin"_s, u"-v"_s, u"error"_s, u"-ss"_s, QString::number(seconds, 'f', 3), u"-i"_s,
            u"file:"_s + m_path, u"-frames:v"_s, u"1"_s, u"-vf"_s, u"scale=%1:-2"_s.arg(StillWidth), u"-f"_s,
            u"image2pipe"_s, u"-c:v"_s, u"png"_s, u"-"_s });
}

// Tests run from unreadable text to order, so the later ones can use the start's value. Equal
// times are refused: with a 90 second clip, a start of 1:30 is too late. The end is not compared
// with the clip's length.
QString TRangeDialog::Problem() const
{
    const QString startText = m_start.Edit->text().trimmed();
    const QString endText = m_end.Edit->text().trimmed();
    const std::optional<double> start
        = startText.isEmpty() ? std::optional(0.0) : ParseDurationText(startText);
    const std::optional<double> end = ParseDurationText(endText);
    if (!start)
        return u"The start \"%1\" is no time such as 1:30."_s.arg(startText);
    if (!endText.isEmpty() && !end)
        return u"The end \"%1\" is no time such as 1:30."_s.arg(endText);
    if (end && *end <= *start)
        return u"The end must come after the start."_s;
    if (m_duration && *start >= *m_duration)
        return u"The start must come before the clip's end (%1)."_s.arg(DurationText(*m_duration));
    return QString();
}

void TRangeDialog::Validate()
{
    const QString problem = Problem();
    m_problem->setText(problem);
    m_ok->setEnabled(problem.isEmpty());
}

// Reads the fields and not how the dialog was closed, so after Cancel it can still give a range.
// Nothing is returned for a problem as well as for the whole clip.
std::optional<TTimeRange> TRangeDialog::Range() const
{
    if (m_wholeClip || !Problem().isEmpty())
        return std::nullopt;
    TTimeRange range;
    range.Start = ParseDurationText(m_start.Edit->text()).value_or(0);
    range.End = ParseDurationText(m_end.Edit->text());
    // From the start to the end is the whole clip.
    if (range.Start == 0 && !range.End)
        return std::nullopt;
    return range;
}

QPixmap TRangeDialog::StartStill() const
{
    return m_start.Still->pixmap();
}

QPixmap TRangeDialog::EndStill() const
{
    return m_end.Still->pixmap();
}
