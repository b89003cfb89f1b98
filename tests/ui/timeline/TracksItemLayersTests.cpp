// The Tracks panel drawing its items through TracksItemLayers on a Session:
// an audio item's waveform appears once its thumbnail is made, where the
// panel's geometry puts the item (the picture in
// <build>/snapshots/tracks-items-panel.png), and a missing file has none.

#include "TracksTesting.h"

#include "media/PeakCache.h"
#include "ui/timeline/TracksItemLayers.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
class TracksItemLayersTest : public TracksTest
{
protected:
    juce::File folder;

    void SetUp() override
    {
        TracksTest::SetUp();
        folder = juce::File::createTempFile ("tolva-layers");
        folder.createDirectory();
        // A static setting: it sends the peak files of every cache in the process to this folder,
        // so the test neither reads nor leaves peaks elsewhere.
        media::PeakCache::folderOverride = folder.getChildFile ("Peaks");
    }

    void TearDown() override
    {
        TracksTest::TearDown();
        // Put back to an empty File, or later tests would look for peaks in the folder deleted
        // next.
        media::PeakCache::folderOverride = juce::File();
        folder.deleteRecursively();
    }

    juce::File writeTone (double seconds)
    {
        const auto file = folder.getChildFile ("tone.wav");
        juce::AudioBuffer<float> b (1, (int) (48000 * seconds));
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.6f * (float) std::sin (i * 0.05));
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        // The writer is destroyed as the function returns, which completes the WAV header before
        // the caller reads the file.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 24, {}, 0));
        // The writer now owns the stream; keeping it here as well would delete it twice.
        stream.release();
        writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return file;
    }

    // Counts pixels whose green is clearly above their red: (0, 120, 110) counts, a grey (120,
    // 120, 120) does not. The area is cut to the image first, so one partly or wholly outside it
    // is fine.
    static int tealIn (const juce::Image& image, juce::Rectangle<float> area)
    {
        int n = 0;
        const auto a = area.toNearestInt().getIntersection (image.getBounds());
        for (int y = a.getY(); y < a.getBottom(); ++y)
            for (int x = a.getX(); x < a.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                if (c.getGreen() - c.getRed() > 25 && c.getGreen() > 70)
                    ++n;
            }
        return n;
    }
};
} // namespace

TEST_F (TracksItemLayersTest, AnItemsWaveformShowsWhereThePanelPutsItOnceItsPeaksAreMade)
{
    const auto file = writeTone (8.0);
    auto& it = item (1, 4.0, 16.0); // 2 s .. 10 s
    it.file = file.getFullPathName();
    it.length = 8.0;
    auto layers = std::make_unique<TracksItemLayers> (*panel);
    // The panel takes ownership below, so this plain pointer is valid only while the panel keeps
    // the painter.
    auto* painter = layers.get();
    panel->setItemPainter (std::move (layers));

    // Painting is what asks for the thumbnail; without this first snapshot nothing would be
    // pending and the wait would end at once.
    panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    // Ends as soon as nothing is pending, and gives up after 60000 turns of 2 ms, about two
    // minutes.
    for (int i = 0; i < 60000 && painter->getWaveforms().getThumbnails().pending() > 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    ASSERT_EQ (painter->getWaveforms().getThumbnails().pending(), 0);

    const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    {
        juce::File dir (TOLVA_SNAPSHOT_DIR);
        dir.createDirectory();
        auto out = dir.getChildFile ("tracks-items-panel.png");
        // A FileOutputStream writes on at the end of an existing file, so the picture of an
        // earlier run has to go first.
        out.deleteFile();
        juce::FileOutputStream stream (out);
        juce::PNGImageFormat().writeImageToStream (image, stream);
    }
    // Only the part inside the lanes area can show in the snapshot.
    const auto r = panel->getAudioItemBounds (session->getModel().audioItems[0]).getIntersection (panel->getLanesArea().toFloat());
    ASSERT_FALSE (r.isEmpty());
    // The inset leaves out the item's edges, and the count must exceed two pixels per column of
    // its width: more than 600 for an item 300 px wide.
    EXPECT_GT (tealIn (image, r.reduced (2.0f, 14.0f)), (int) (r.getWidth() * 2)); // a waveform across the item
    EXPECT_EQ (tealIn (image, r.translated (0.0f, (float) panel->getLaneHeight (1))), 0); // nothing on the lane below
    EXPECT_TRUE (media::PeakCache (4, "128").peakFile (painter->getWaveforms().getThumbnails().hashOf (file)).existsAsFile());
}

TEST_F (TracksItemLayersTest, AMissingFileIsDrawnWithoutAWaveform)
{
    item (0, 2.0, 8.0); // its file does not exist
    auto layers = std::make_unique<TracksItemLayers> (*panel);
    auto* painter = layers.get();
    panel->setItemPainter (std::move (layers));
    panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    // Lets any thumbnail request finish, so that a missing waveform is not just one still being
    // made.
    for (int i = 0; i < 60000 && painter->getWaveforms().getThumbnails().pending() > 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    const auto r = panel->getAudioItemBounds (session->getModel().audioItems[0]);
    EXPECT_EQ (tealIn (image, r), 0);
    // Tells a file known to be missing from one that merely has no peaks yet.
    EXPECT_TRUE (painter->getScene().isFileMissing (session->getModel().audioItems[0].file));
}
