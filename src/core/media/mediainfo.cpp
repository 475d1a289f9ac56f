#include "mediainfo.h"

// MediaInfo's flat C header uses size_t without including its header.
#include <cstddef>
#include <MediaInfoDLL/MediaInfoDLL_Static.h>
#include <memory>
#include <string>

namespace {
struct MediaInfoDeleter
{
    void operator()(void *handle) const { MediaInfo_Delete(handle); }
};
using MediaInfoHandle = std::unique_ptr<void, MediaInfoDeleter>;
} // namespace

QString MediaInfoReport(const QString &path)
{
    const MediaInfoHandle handle(MediaInfo_New());
    if (!handle)
        return QString();
    const std::wstring file = path.toStdWString();
    // A file MediaInfo cannot open still gets a report (an empty one), so
    // the result of Open says nothing the report would not.
    MediaInfo_Open(handle.get(), file.c_str());
    MediaInfoA_Option(nullptr, "Complete", "");
    const wchar_t *report = MediaInfo_Inform(handle.get(), 0);
    return report ? QString::fromWCharArray(report) : QString();
}
