// Time to build the encoder command line for the last profile of a large
// catalogue: the information panel builds one for every file it shows, so
// the cost must grow with the catalogue's size, not with its square.
//
// Usage: bench_catalogue [PROFILES]   (default 5000)
// Last line: last_profile_line_ms X (median of 5 builds)
#include "base/programdir.h"
#include "core/profiles/convertprofiles.h"
#include "core/profiles/encodercommandline.h"

#include <algorithm>
#include <cstdio>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

namespace {
QByteArray catalogue(int profiles)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ProfilesDef version=\"1.0\">\n";
    // Ten kinds, the profiles spread over them.
    const int perKind = std::max(1, profiles / 10);
    for (int i = 0; i < profiles; ++i) {
        if (i % perKind == 0)
            xml += (i ? "</Kinds>\n" : "") + QByteArray("<Kinds KindName=\"3GP\">\n");
        xml += "<Profile><Name>Profile " + QByteArray::number(i)
            + "</Name><VideoFormat>h263</VideoFormat><FrameRate>15</FrameRate><FrameSize>176x144</FrameSize>"
              "<AudioFormat>aac</AudioFormat><Frequency>8000</Frequency><Channel>1</Channel></Profile>\n";
    }
    return xml + "</Kinds>\n</ProfilesDef>\n";
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int profiles = argc > 1 ? std::max(1, atoi(argv[1])) : 5000;
    QTemporaryDir dir;
    SetProgramDirectory(dir.path());
    QFile file(ProfilesDefPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(catalogue(profiles)) < 0)
        return 1;
    file.close();

    const QString last = QStringLiteral("Profile %1").arg(profiles - 1);
    std::vector<double> times;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        const QString line
            = BuildEncoderCommandLine(QStringLiteral("/v/a.wmv"), last, QStringLiteral("/x/Ffmpeg"));
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (line.isEmpty())
            return 1;
    }
    std::sort(times.begin(), times.end());
    std::printf("profiles %d\n", profiles);
    std::printf("last_profile_line_ms %.1f\n", times[times.size() / 2]);
    return 0;
}
