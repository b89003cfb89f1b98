/*
 * Opens the same audio file again and again through a fresh cache and thumbnail, and tells from
 * two counters whether the overview came from disk or from the audio. The blocks build on each
 * other: the first saves the overview that the second reads, and the later ones change the
 * resolution, the audio and the saved file in turn. The counters are compared with their values at
 * the start, so earlier use of the cache does not matter. The folder override is static and is
 * emptied at the end.
 */
#include "selftest/checks/PeakCacheCheck.h"

#include "media/PeakCache.h"
#include "media/PeakSource.h"
#include "selftest/SelfTestConsole.h"
#include "selftest/SelfTestWaiting.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/TestAudioFiles.h"

namespace FeatureTests
{
namespace
{
// One cache and one thumbnail over it, as a waveform view makes them.
struct Stage
{
    Stage (juce::AudioFormatManager& formats, int samplesPerThumbSample, const juce::File& file)
        : cache (4, juce::String (samplesPerThumbSample)),
          thumbnail (samplesPerThumbSample, formats, cache)
    {
        // The thumbnail takes ownership of the source, so it is not deleted here.
        thumbnail.setSource (new media::PeakSource (file));
    }

    bool waitUntilLoaded()
    {
        return SelfTest::waitInSteps ([this] { return thumbnail.isFullyLoaded(); }, 4000, 20);
    }

    // The cache must be declared before the thumbnail. The thumbnail keeps a reference to it, and
    // members are destroyed in reverse order.
    media::PeakCache cache;
    juce::AudioThumbnail thumbnail;
};

juce::Array<juce::File> peakFiles (const juce::File& folder, const juce::String& pattern)
{
    return folder.findChildFiles (juce::File::findFiles, false, pattern);
}
} // namespace

bool peaks (engine::Engine&)
{
    bool pass = true;
    const auto work = temporaryFolder().getChildFile ("tolva-peaks-test");
    // An overview left from an earlier run would be loaded in the first block and spoil its check.
    work.deleteRecursively();
    const auto peaksFolder = work.getChildFile ("Peaks");
    media::PeakCache::folderOverride = peaksFolder;
    const auto tone = work.getChildFile ("tone.wav");
    writeLongSineWav (tone, 0.5f);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const int saved0 = media::PeakCache::filesSaved.load();
    const int loaded0 = media::PeakCache::filesLoaded.load();

    float firstPeak = 0.0f;
    {
        Stage stage (formats, 128, tone);
        const bool loaded = stage.waitUntilLoaded();
        // Loading and saving are awaited separately, since a fully loaded thumbnail does not yet
        // mean that the file is written.
        SelfTest::waitInSteps ([saved0] { return media::PeakCache::filesSaved.load() != saved0; }, 1000, 20);
        firstPeak = stage.thumbnail.getApproximatePeak();
        const auto files = peakFiles (peaksFolder, "*.tolvapeaks");
        check (pass, "first time: the file is read and its overview saved",
               loaded && media::PeakCache::filesSaved.load() == saved0 + 1 && files.size() == 1);
        // A missing overview counts as size 0 and fails the lower bound of the check.
        const juce::int64 overview = files.isEmpty() ? 0 : files.getFirst().getSize();
        const juce::int64 audio = tone.getSize();
        check (pass, "...small (under 1 % of the audio)", overview >= 1 && overview < audio / 100,
               juce::String (overview) + " of " + juce::String (audio));
    }
    {
        Stage stage (formats, 128, tone);
        // There is deliberately no wait: an overview from disk has to be complete as soon as the
        // Stage is built, while reading the audio would take time.
        check (pass, "next time: read back from disk, whole at once",
               stage.thumbnail.isFullyLoaded() && media::PeakCache::filesLoaded.load() == loaded0 + 1);
        const float secondPeak = stage.thumbnail.getApproximatePeak();
        check (pass, "...the same waveform", std::abs (secondPeak - firstPeak) < 0.01f && firstPeak > 0.45f,
               juce::String (firstPeak) + " / " + juce::String (secondPeak));
    }
    {
        Stage stage (formats, 64, tone);
        // An unchanged count means that the overview saved at 128 was not used for 64.
        check (pass, "another resolution doesn't take this one", media::PeakCache::filesLoaded.load() == loaded0 + 1);
        stage.waitUntilLoaded();
    }

    // A second later the file's time differs, so the rewritten file is another source.
    juce::Thread::sleep (1100);
    writeLongSineWav (tone, 0.25f);
    {
        Stage stage (formats, 128, tone);
        // Read before the wait, so it shows what the constructor did. Had the old overview been
        // accepted, the count would be loaded0 + 2.
        const int loadedAtOnce = media::PeakCache::filesLoaded.load();
        stage.waitUntilLoaded();
        const float peak = stage.thumbnail.getApproximatePeak();
        check (pass, "a changed file is read again (not the old overview)",
               loadedAtOnce == loaded0 + 1 && std::abs (peak - 0.25f) < 0.02f, juce::String (peak));
    }

    // The resolution ends the file name, so the pattern leaves the overviews made at 64 alone.
    for (const auto& file : peakFiles (peaksFolder, "*-128.tolvapeaks"))
        file.replaceWithText ("broken", false, false, "\r\n");
    {
        Stage stage (formats, 128, tone);
        const bool loaded = stage.waitUntilLoaded();
        // The peak of 0.25 can only come from the audio, as the broken text holds no waveform.
        check (pass, "a damaged overview is read again from the audio",
               loaded && std::abs (stage.thumbnail.getApproximatePeak() - 0.25f) < 0.02f);
    }

    // Reset before returning, since the override would otherwise send later overviews to the
    // deleted test folder.
    media::PeakCache::folderOverride = juce::File();
    work.deleteRecursively();
    SelfTest::printLine (pass ? "PEAKS PASS" : "PEAKS FAIL");
    return pass;
}
} // namespace FeatureTests
