// orvento-amrnb: encodes a file's sound as AMR-NB into a 3GP file, with
// GStreamer's AMR-NB encoder (amrnbenc), for the profiles whose sound is
// AMR-NB: the encoder program has none. It runs as a child process of the
// program, as the encoder does, and writes its progress as the encoder
// does, so that the program follows it the same way.
//
//   orvento-amrnb --check                  the elements that are missing,
//                                          one a line ("amrnbenc"); exit 0
//                                          when none is
//   orvento-amrnb RATE INPUT.wav OUTPUT.3gp
//                                          INPUT (PCM in WAV, any rate and
//                                          channels) as AMR-NB at the
//                                          highest mode not above RATE
//                                          bits/s (4750 to 12200), 8 kHz
//                                          mono, into OUTPUT
//
// Progress on standard error: "  Duration: HH:MM:SS.cc," once, then
// "time=HH:MM:SS.cc" lines. Exit codes: 0 done; 1 the encoding failed (a
// line says why); 2 wrong use. INPUT and OUTPUT are always files, whatever
// they look like: no option follows RATE.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gst/gst.h>
#include <string>

namespace {

constexpr int Failed = 1;
constexpr int WrongUse = 2;

// The elements of the pipeline, in order.
constexpr std::array<const char *, 7> Elements { "filesrc", "wavparse", "audioconvert", "audioresample",
    "amrnbenc", "3gppmux", "filesink" };

// AMR-NB's modes: the bits a second of each, in the order of the encoder's
// band modes (MR475 ... MR122).
constexpr std::array<int, 8> ModeRates { 4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200 };

int BandModeFor(int rate)
{
    int mode = 0;
    for (std::size_t i = 0; i < ModeRates.size(); ++i) {
        if (ModeRates[i] <= rate)
            mode = int(i);
    }
    return mode;
}

std::string ClockText(gint64 nanoseconds)
{
    const gint64 hundredths = std::max<gint64>(nanoseconds, 0) / 10000000;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%02lld", static_cast<long long>(hundredths / 360000),
        static_cast<long long>(hundredths / 6000 % 60), static_cast<long long>(hundredths / 100 % 60),
        static_cast<long long>(hundredths % 100));
    return text;
}

int Check()
{
    int missing = 0;
    for (const char *name : Elements) {
        GstElementFactory *factory = gst_element_factory_find(name);
        if (!factory) {
            std::printf("%s\n", name);
            ++missing;
            continue;
        }
        gst_object_unref(factory);
    }
    return missing == 0 ? 0 : Failed;
}

struct TRun
{
    GMainLoop *Loop = nullptr;
    GstElement *Pipeline = nullptr;
    bool DurationShown = false;
    int Result = Failed;
};

gboolean BusMessage(GstBus *, GstMessage *message, gpointer data)
{
    auto *run = static_cast<TRun *>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        run->Result = 0;
        g_main_loop_quit(run->Loop);
        break;
    case GST_MESSAGE_ERROR: {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::fprintf(stderr, "orvento-amrnb: %s\n", error ? error->message : "the pipeline failed");
        g_clear_error(&error);
        g_main_loop_quit(run->Loop);
        break;
    }
    default:
        break;
    }
    return TRUE;
}

gboolean ShowProgress(gpointer data)
{
    auto *run = static_cast<TRun *>(data);
    gint64 position = 0;
    gint64 duration = 0;
    if (!run->DurationShown && gst_element_query_duration(run->Pipeline, GST_FORMAT_TIME, &duration)
        && duration > 0) {
        std::fprintf(stderr, "  Duration: %s, start: 0.000000\n", ClockText(duration).c_str());
        run->DurationShown = true;
    }
    if (gst_element_query_position(run->Pipeline, GST_FORMAT_TIME, &position))
        std::fprintf(stderr, "size=N/A time=%s bitrate=N/A\r", ClockText(position).c_str());
    std::fflush(stderr);
    return TRUE;
}

int Encode(int rate, const char *input, const char *output)
{
    std::array<GstElement *, Elements.size()> elements {};
    for (std::size_t i = 0; i < Elements.size(); ++i) {
        elements[i] = gst_element_factory_make(Elements[i], nullptr);
        if (!elements[i]) {
            std::fprintf(stderr, "orvento-amrnb: GStreamer has no element %s\n", Elements[i]);
            return Failed;
        }
    }
    TRun run;
    run.Pipeline = gst_pipeline_new("amrnb");
    for (GstElement *element : elements)
        gst_bin_add(GST_BIN(run.Pipeline), element);
    g_object_set(elements[0], "location", input, nullptr);
    g_object_set(elements[6], "location", output, nullptr);
    g_object_set(elements[4], "band-mode", BandModeFor(rate), nullptr);
    GstCaps *narrow = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, 8000, "channels", G_TYPE_INT, 1, nullptr);
    const bool linked = gst_element_link_many(elements[0], elements[1], elements[2], elements[3], nullptr)
        && gst_element_link_filtered(elements[3], elements[4], narrow)
        && gst_element_link_many(elements[4], elements[5], elements[6], nullptr);
    gst_caps_unref(narrow);
    if (!linked) {
        std::fprintf(stderr, "orvento-amrnb: the pipeline cannot be built\n");
        gst_object_unref(run.Pipeline);
        return Failed;
    }
    run.Loop = g_main_loop_new(nullptr, FALSE);
    GstBus *bus = gst_element_get_bus(run.Pipeline);
    gst_bus_add_watch(bus, BusMessage, &run);
    gst_object_unref(bus);
    g_timeout_add(200, ShowProgress, &run);
    if (gst_element_set_state(run.Pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE)
        g_main_loop_run(run.Loop);
    else
        std::fprintf(stderr, "orvento-amrnb: the pipeline cannot start\n");
    ShowProgress(&run);
    gst_element_set_state(run.Pipeline, GST_STATE_NULL);
    gst_object_unref(run.Pipeline);
    g_main_loop_unref(run.Loop);
    return run.Result;
}

} // namespace

int main(int argc, char *argv[])
{
    if (!gst_init_check(nullptr, nullptr, nullptr)) {
        std::fprintf(stderr, "orvento-amrnb: GStreamer cannot start\n");
        return Failed;
    }
    if (argc == 2 && std::strcmp(argv[1], "--check") == 0)
        return Check();
    if (argc != 4) {
        std::fprintf(stderr, "usage: orvento-amrnb --check | RATE INPUT.wav OUTPUT.3gp\n");
        return WrongUse;
    }
    char *end = nullptr;
    const long rate = std::strtol(argv[1], &end, 10);
    if (!end || *end != '\0' || rate < ModeRates.front() || rate > 64000) {
        std::fprintf(stderr, "orvento-amrnb: RATE must be bits a second, from 4750\n");
        return WrongUse;
    }
    return Encode(int(rate), argv[2], argv[3]);
}
