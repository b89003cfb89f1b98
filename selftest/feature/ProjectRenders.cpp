/*
 * Renders a Session to WAV files and reduces them to numbers a test can compare. The render
 * helpers reach the renderer through the replaceable renderAudio function, and an empty one counts
 * as having written no files. Most of them go through renderAndRead, which reads the first file
 * whole, and then measure a window of samples; renderToTempWav instead collects peaks from every
 * file written. Fixed sample positions assume the 48000 Hz default of RenderOptions. The film
 * check at the end is separate: it waits for a decoded frame and averages its brightness.
 */
#include "selftest/feature/ProjectRenders.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/TestAudioFiles.h"

#include "render/RenderJob.h"
#include "session/Session.h"
#include "platform/ffmpeg/FrameReader.h"
#include "platform/Mpg123AudioFormat.h"

namespace FeatureTests
{
// Can name the function before its definition because the header declares it. A test that puts
// another renderer here changes every helper below until it is set back.
RenderAudio renderAudio = renderThroughRenderJob;

juce::Array<juce::File> renderThroughRenderJob (Session& session, int insert, const juce::File& file, const RenderOptions& o)
{
    RenderJob::Options job;
    job.rangeStart = o.start;
    job.rangeEnd = o.end;
    job.format = o.format;
    job.sampleRate = o.sampleRate;
    job.bitDepth = o.bitDepth;
    job.dither = o.dither;
    // Cast by number, so the modes listed in RenderOptions must keep the order of RenderJob's
    // enum; the same holds for the resampling quality.
    job.normalise = (RenderJob::Options::Normalise) o.normaliseMode;
    job.normaliseTarget = o.normaliseTargetDb;
    job.splitMono = o.splitMono;
    job.foldDownToMono = o.monoFoldDown;
    job.resampling = (RenderJob::Options::Resampling) o.resamplingQuality;
    juce::String error;
    return RenderJob::renderAudio (session, insert, file, job, error);
}

namespace
{
// The first written file, read whole; empty when nothing was written or it cannot be read.
juce::AudioBuffer<float> renderAndRead (Session& session, const juce::File& file, const RenderOptions& options)
{
    const auto files = renderAudio ? renderAudio (session, -1, file, options) : juce::Array<juce::File>();
    if (files.isEmpty())
        return {};
    // readAudioFile hands the file's rate back here and it is dropped, so callers have to know the
    // rate they asked for.
    double rate = 0.0;
    return readAudioFile (files.getFirst(), rate);
}

RenderOptions lasting (double seconds)
{
    // Everything but the end keeps its default, including the 48000 Hz the sample positions below
    // are counted in.
    RenderOptions o;
    o.end = seconds;
    return o;
}

// A failed render gives a buffer without channels. A silent file still has channels, so it is not
// taken for a failure.
bool isEmpty (const juce::AudioBuffer<float>& b) { return b.getNumChannels() == 0; }

// The peak of a channel over [from, to), as JUCE's min/max scan gives it; 0 for a buffer flagged clear.
float peakOf (const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    // A file shorter than the window is measured up to its end.
    to = std::min (to, b.getNumSamples());
    if (b.hasBeenCleared() || channel >= b.getNumChannels() || to <= from)
        return 0.0f;
    const auto range = b.findMinMax (channel, from, to - from);
    // The lowest sample counts by its magnitude: a range of -0.8 to 0.5 gives 0.8.
    return std::max (-range.getStart(), range.getEnd());
}

// Unlike peakOf, this does not check the channel, so the caller must know that it exists.
float rmsOf (const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    to = std::min (to, b.getNumSamples());
    if (b.hasBeenCleared() || to <= from)
        return 0.0f;
    return b.getRMSLevel (channel, from, to - from);
}

int firstLoudestIndex (const juce::AudioBuffer<float>& b, float& peak)
{
    peak = 0.0f;
    if (b.getNumChannels() < 1 || b.getNumSamples() == 0)
        return -1;
    int at = 0;
    const auto* x = b.getReadPointer (0);
    // The strict comparison keeps the earliest of equal peaks: 0.5, -0.9, 0.9 gives index 1. A
    // silent buffer that has samples gives index 0 with peak 0, not -1.
    for (int i = 0; i < b.getNumSamples(); ++i)
        if (std::abs (x[i]) > peak)
        {
            peak = std::abs (x[i]);
            at = i;
        }
    return at;
}
} // namespace

RenderResult renderToTempWav (Session& session, int insert, const juce::String& name, bool splitMono, bool monoFoldDown,
                              int normaliseMode, float normaliseTargetDb)
{
    RenderOptions o;
    o.splitMono = splitMono;
    o.monoFoldDown = monoFoldDown;
    o.normaliseMode = normaliseMode;
    o.normaliseTargetDb = normaliseTargetDb;
    const auto files = renderAudio ? renderAudio (session, insert, temporaryFolder().getChildFile ("tolva_" + name + ".wav"), o)
                                   : juce::Array<juce::File>();

    RenderResult result;
    juce::AudioFormatManager formats;
    platform::registerReadFormats (formats);
    // Channels add up over the files, so a stereo render split into two mono files still reports 2
    // channels and two peaks.
    for (const auto& file : files)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        // A file that cannot be opened adds nothing, so it shows as a lower channel count rather
        // than as an error.
        if (reader == nullptr)
            continue;
        const int n = (int) reader->numChannels;
        std::vector<juce::Range<float>> levels ((size_t) n);
        reader->readMaxLevels (0, reader->lengthInSamples, levels.data(), n);
        for (const auto& level : levels)
            result.peaks.push_back (std::max (-level.getStart(), level.getEnd()));
        result.channels += n;
        result.file = file;
    }
    return result;
}

juce::AudioBuffer<float> renderPhaseTake (Session& session, const juce::String& name)
{
    return renderAndRead (session, temporaryFolder().getChildFile ("tolva_phase_" + name + ".wav"), lasting (1.0));
}

std::pair<float, float> renderMonoItemLevels (const juce::File& folder, Session& session, const juce::String& name)
{
    const auto b = renderAndRead (session, folder.getChildFile (name + ".wav"), lasting (2.0));
    if (isEmpty (b))
        return { -1.0f, -1.0f };
    // At 48000 Hz, sample 9600 is 0.2 s and 57600 is 1.2 s.
    const float left = rmsOf (b, 0, 9600, 57600);
    // -1 tells a missing right channel from a silent one, which gives 0.
    const float right = b.getNumChannels() > 1 ? rmsOf (b, 1, 9600, 57600) : -1.0f;
    return { left, right };
}

float renderInstrumentPeak (Session& session, const juce::String& name)
{
    const auto b = renderAndRead (session, temporaryFolder().getChildFile ("tolva_instvol_" + name + ".wav"), lasting (2.0));
    if (isEmpty (b))
        return -1.0f;
    float peak = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        peak = std::max (peak, peakOf (b, c, 0, b.getNumSamples()));
    return peak;
}

float renderResampledPeak (Session& session, int quality, const juce::String& name, double t0, double t1)
{
    // Renders 0.2 s beyond the window so that its end lies inside the file: t0 0.25 and t1 0.5
    // render 0.7 s and measure samples 12000 to 24000.
    auto o = lasting (t1 + 0.2);
    o.resamplingQuality = quality;
    const auto b = renderAndRead (session, temporaryFolder().getChildFile ("tolva_rs_" + name + ".wav"), o);
    if (isEmpty (b))
        return -1.0f;
    const int from = (int) (t0 * 48000.0), to = std::min ((int) (t1 * 48000.0), b.getNumSamples());
    // peakOf would return 0 for an empty window, which would look like silence.
    if (to <= from)
        return -1.0f;
    return peakOf (b, 0, from, to);
}

int renderImpulsePosition (Session& session, int quality, const juce::String& name)
{
    auto o = lasting (1.0);
    o.resamplingQuality = quality;
    // Uses the same file prefix as renderResampledPeak, so the same name in both means the same
    // file.
    const auto b = renderAndRead (session, temporaryFolder().getChildFile ("tolva_rs_" + name + ".wav"), o);
    float peak = 0.0f;
    return isEmpty (b) ? -1 : firstLoudestIndex (b, peak);
}

float renderItemFxPeak (Session& session, const juce::String& name)
{
    const auto b = renderAndRead (session, temporaryFolder().getChildFile ("tolva_ifx_" + name + ".wav"), lasting (1.0));
    return isEmpty (b) ? -1.0f : peakOf (b, 0, 14400, 38400);
}

std::pair<float, float> renderChannelModePeaks (Session& session, const juce::String& name)
{
    const auto b = renderAndRead (session, temporaryFolder().getChildFile ("tolva_chmode_" + name + ".wav"), lasting (1.0));
    if (isEmpty (b))
        return { -1.0f, -1.0f };
    return { peakOf (b, 0, 14400, 24000), b.getNumChannels() > 1 ? peakOf (b, 1, 14400, 24000) : -1.0f };
}

juce::AudioBuffer<float> renderMasterToBuffer (Session& session, const juce::File& folder, const RenderOptions& options,
                                               const juce::String& name)
{
    const auto files = renderAudio ? renderAudio (session, -1, folder.getChildFile (name), options) : juce::Array<juce::File>();
    // More than one file counts as a failure here, where renderAndRead would take the first. The
    // name is used as given, so the caller supplies the extension.
    if (files.size() != 1)
        return {};
    double rate = 0.0;
    return readAudioFile (files.getFirst(), rate);
}

std::pair<float, float> renderEnvelopeLevels (double sampleRate, Session& session, const juce::File& folder,
                                              double t0a, double t1a, double t0b, double t1b)
{
    auto o = lasting (4.0);
    // The same rate goes to the render and to both measurements, so the window times in seconds
    // fall on the right samples. Each call uses the same file name in the folder.
    o.sampleRate = sampleRate;
    o.bitDepth = 32;
    const auto b = renderAndRead (session, folder.getChildFile ("env.wav"), o);
    return { bufferRmsDb (sampleRate, b, t0a, t1a), bufferRmsDb (sampleRate, b, t0b, t1b) };
}

int loudestSampleIndex (Session& session, const juce::String& name, float& peak)
{
    // Cleared first, so the caller reads 0 when the result is -1.
    peak = 0.0f;
    const auto r = renderToTempWav (session, -1, name, false, false, 0, 0.0f);
    double rate = 0.0;
    const auto b = r.file != juce::File() ? readAudioFile (r.file, rate) : juce::AudioBuffer<float>();
    if (isEmpty (b))
        return -1;
    const int at = firstLoudestIndex (b, peak);
    return at;
}

float sidechainMusicPeak (Session& session)
{
    const auto r = renderToTempWav (session, 1, "sc_music", false, false, 0, 0.0f);
    return r.peaks.empty() ? -1.0f : r.peaks.front();
}

bool checkBothSpeakers (bool& pass, const juce::String& name, float left, float right)
{
    // With left at 0.5 the tolerance is 0.007, so a right level of 0.494 passes and 0.49 fails.
    // The -1 that stands for a missing right channel fails too.
    const bool ok = left > 0.05f && std::abs (left - right) < std::max (left, 0.01f) * 0.01f + 0.002f;
    return check (pass, name + ": plays in both speakers alike", ok,
                  "L " + juce::String (left, 3) + ", R " + juce::String (right, 3));
}
double frameBrightness (const juce::File& film, const FFmpeg::MediaInfo& info, double seconds)
{
    if (! info.ok || ! film.existsAsFile())
        return -1.0;
    FFmpeg::FrameReader reader (film, info, 64, 48);
    // The small addition keeps a product such as 6.9999999 from falling to frame 6 when 7 is
    // meant. A time past the end is held at the last frame. At 25 frames per second, 2.5 s gives
    // frame 62.
    const auto wanted = juce::jlimit ((juce::int64) 0, reader.frameCount - 1,
                                      (juce::int64) std::floor (seconds * reader.fps + 1.0e-6));
    reader.setTarget (wanted, false);

    // The reader's thread decodes; wait for the very frame, not an earlier one.
    juce::Image picture;
    const auto giveUp = juce::Time::getMillisecondCounterHiRes() + 20000.0;
    while (juce::Time::getMillisecondCounterHiRes() < giveUp)
    {
        juce::int64 got = -1;
        auto image = reader.frameAtOrBefore (wanted, &got);
        if (image.isValid() && got == wanted)
        {
            picture = image;
            break;
        }
        // A decoding error ends the wait at once instead of using up the 20 s.
        if (reader.getError().isNotEmpty())
            break;
        reader.checkStalled();
        juce::Thread::sleep (10);
    }
    if (! picture.isValid() || picture.getWidth() <= 0 || picture.getHeight() <= 0)
        return -1.0;

    double sum = 0.0;
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            // Takes the strongest of the three colours, so pure red counts as 1.0 just as white
            // does. A picture half white and half black averages 0.5.
            sum += std::max ({ c.getRed(), c.getGreen(), c.getBlue() }) / 255.0;
        }
    // Divides by the picture's own size, since a film of another shape does not fill 64 x 48; a
    // 16:9 film gives 64 x 36.
    return sum / (picture.getWidth() * picture.getHeight());
}
} // namespace FeatureTests
