#include "designfonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

using namespace Qt::StringLiterals;

void InstallDesignedFaceSubstitutes()
{
    const std::pair<QString, QStringList> substitutes[] = {
        { u"MS Sans Serif"_s, { u"Liberation Sans"_s, u"Arimo"_s, u"DejaVu Sans"_s } },
        { u"Times New Roman"_s, { u"Liberation Serif"_s, u"Tinos"_s, u"DejaVu Serif"_s } },
        { u"Lucida Console"_s, { u"Liberation Mono"_s, u"DejaVu Sans Mono"_s } },
        { u"Monotype Corsiva"_s, { u"Liberation Serif"_s, u"DejaVu Serif"_s } },
    };
    const QStringList installed = QFontDatabase::families();
    for (const auto &[face, faces] : substitutes) {
        // Letter case is ignored, so an installed face spelled differently still prevents the
        // substitution.
        if (!installed.contains(face, Qt::CaseInsensitive))
            QFont::insertSubstitutions(face, faces);
    }
}
