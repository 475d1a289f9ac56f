/*
 * Gives each batch state its text. The journal stores the same text and looks states up by it, so
 * rewording one makes journals that already hold it unreadable.
 */
#include "jobstate.h"

using namespace Qt::StringLiterals;

QString JobStateName(TJobState state)
{
    switch (state) {
    case TJobState::None:
        break;
    case TJobState::Waiting:
        return u"waiting"_s;
    case TJobState::Converting:
        return u"converting"_s;
    case TJobState::Converted:
        return u"converted"_s;
    case TJobState::Failed:
        return u"failed"_s;
    case TJobState::Skipped:
        return u"skipped"_s;
    case TJobState::Stopped:
        return u"stopped"_s;
    case TJobState::Unchecked:
        return u"converted, not checked"_s;
    }
    return QString();
}
