#include "batchsettingsource.h"

#include "settings/globals.h"
#include "settings/settings.h"

#include <QThread>

TBatchSettings CurrentBatchSettings()
{
    TBatchSettings settings;
    settings.Priority = GlobalVars.Priority;
    settings.EncoderPath = ResolvedEncoderPath();
    // The output-folder rule with no folder of its own: the folder it names
    // for every output, or nothing (each output beside its input).
    settings.OutDir = OutputFolderFor(QString());
    settings.SettingsFile = SettingsFileName();
    settings.Jobs = EffectiveJobs(GlobalVars.Jobs, QThread::idealThreadCount());
    settings.QualityScore = GlobalVars.QualityScore != 0;
    settings.QualityFloor = GlobalVars.QualityFloor;
    return settings;
}
