#pragma once

#include "core/filelist/fileitem.h"

#include <optional>
#include <QString>
#include <QtGlobal>

// What a batch takes of the settings, as values, when it starts: the
// driver reads no global, so a batch is what its caller gave it.
// What a file's turn does with an output that exists: ask (the window), or
// the answer given in advance (the command line).
enum class TExistingOutput {
    Ask,
    Overwrite,
    Skip,
    // The file fails with its reason; the output stays as it is.
    Refuse,
};

struct TBatchSettings
{
    // The Priority setting: 0 idle, 1 normal, 2 high, 3 highest; any other
    // value idle (PriorityToProcessPriority).
    quint8 Priority = 0;
    // The encoder program, resolved against the program folder.
    QString EncoderPath;
    // The folder that receives every output when the output-folder rule
    // names one (UseInputDir off, OutDir an existing folder); empty: each
    // output goes beside its input.
    QString OutDir;
    // The settings file, named in the message about a missing encoder.
    QString SettingsFile;
    // How many encoders run at once; at least 1.
    int Jobs = 1;
    TExistingOutput ExistingOutputs = TExistingOutput::Ask;
    // The next file starts as soon as an encoder has ended, while its
    // output is still being read for the verdict. Off, the next file waits
    // for the verdict (and for the "failed" box of a failure).
    bool NextStartsWhileJudging = false;
    // A size limit in bytes for every output of the batch, whatever the
    // profile (the command line's --max-size); 0: each profile's own limit,
    // if it has one.
    qint64 MaxFileSize = 0;
    // The loudness every output's sound is brought to, in LUFS (the command
    // line's --loudness); nothing: each profile's own target, if it has one.
    std::optional<double> Loudness;
    // What to do with a clip too long for its size limit, for a row that
    // has no choice of its own.
    TTooLong TooLong = TTooLong::Fail;
    // Whether each converted output's picture is scored after its verdict,
    // and the score under which it counts as poor.
    bool QualityScore = false;
    double QualityFloor = 0.85;
};
