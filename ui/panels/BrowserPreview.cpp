// The Browser's preview: a file played through the engine's audio device
// beside the engine, stretched to the project's tempo when it looks like a
// loop and "In tempo" is on; the strip at the panel's foot with the file's
// name, its length or tempo change and its waveform. Message thread; the
// device's thread pulls the transport through the panel's AudioSourcePlayer
// (JUCE's transport guards the source change, start and stop), a file read
// ahead of it on a thread of its own. A loop is read and stretched on the
// panel's worker, and starts when its sound is ready: a stretch of a long loop
// takes a second, which the window must not stand still for.

#include "ui/panels/BrowserPanel.h"

#include "session/media/LoopStretch.h"
#include "settings/Settings.h"
#include "ui/kit/Theme.h"
#include "session/ops/SessionTempo.h"

#include <cmath>

void BrowserPanel::setUpPreviewControls()
{
    previewToggle.setToggleState (true, juce::dontSendNotification);
    previewToggle.setTooltip ("Play sounds when you click them");
    inTempoToggle.setToggleState (true, juce::dontSendNotification);
    inTempoToggle.setTooltip ("Play loops at the project tempo (keeps their pitch). One-shots play as they are.");
    inTempoToggle.onClick = [this]
    {
        // The change is heard at once.
        if (shownFile.existsAsFile() && isPreviewPlaying())
            startPreview (shownFile);
    };
    volumeKnob.setTextValueSuffix (" dB");
    volumeKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    volumeKnob.setValue (juce::jlimit (-60.0, 6.0, settings::getDouble ("browser.previewDb", 0.0)), juce::dontSendNotification);
    volumeKnob.onValueChange = [this]
    {
        updatePreviewVolume();
        settings::set ("browser.previewDb", volumeKnob.getValue());
    };
    for (juce::Component* c : { (juce::Component*) &previewToggle, (juce::Component*) &inTempoToggle, (juce::Component*) &volumeKnob })
        addAndMakeVisible (c);
    player.setSource (&transport);
    updatePreviewVolume();
}

void BrowserPanel::updatePreviewVolume()
{
    const auto dB = volumeKnob.getValue();
    const bool off = dB <= -59.9 || ! (dB > -100.0);
    transport.setGain (off ? 0.0f : std::pow (10.0f, (float) dB * 0.05f));
    volumeKnob.setTooltip ("Preview volume: " + (off ? juce::String ("off") : juce::String (dB, 1) + " dB")
                           + " (double-click: 0 dB)");
}

void BrowserPanel::startPreview (const juce::File& file)
{
    stopPreview();
    tempoText.clear();

    std::unique_ptr<juce::AudioFormatReader> reader (file.existsAsFile() ? formats.createReaderFor (file) : nullptr);
    if (reader == nullptr)
        return;

    const double rate = reader->sampleRate;
    const double seconds = rate > 0.0 ? (double) reader->lengthInSamples / rate : 0.0;
    const double tempo = getTempo != nullptr ? getTempo() : 0.0;
    const double loopTempo = inTempoToggle.getToggleState() && tempo > 0.0 ? guessLoopTempo (file, seconds, tempo) : 0.0;

    if (file != shownFile)
        showInStrip (file);

    if (loopTempo > 0.0 && std::abs (loopTempo - tempo) > 0.05)
    {
        startStretchedPreview (std::move (reader), loopTempo, tempo);
        repaint();
        return;
    }

    if (! previewReadAhead.isThreadRunning())
        previewReadAhead.startThread();
    fileSource = std::make_unique<juce::AudioFormatReaderSource> (reader.release(), true);
    transport.setSource (fileSource.get(), 1 << 15, &previewReadAhead, rate, 2);
    transport.setPosition (0.0);
    transport.start();
    startTimer (40);
    repaint();
}

/** Reads a loop whole and stretches it on the panel's worker, then hands the
    sound to the message thread. */
class BrowserPanel::StretchJob final : public juce::ThreadPoolJob
{
public:
    StretchJob (BrowserPanel& p, int requestNumber, std::unique_ptr<juce::AudioFormatReader> r, double ratioToUse, juce::String line)
        : juce::ThreadPoolJob ("Preview stretch"), panel (&p), request (requestNumber), reader (std::move (r)),
          ratio (ratioToUse), tempoLine (std::move (line))
    {
    }

    JobStatus runJob() override
    {
        // A loop is at most 60 s long (guessLoopTempo), so it is read whole.
        const int channels = reader->numChannels == 0 ? 1 : (int) juce::jmin (reader->numChannels, 2u);
        const int length = (int) juce::jmax ((juce::int64) 0, reader->lengthInSamples);
        const double rate = reader->sampleRate;
        juce::AudioBuffer<float> loop (channels, juce::jmax (1, length));
        loop.clear();
        reader->read (&loop, 0, length, 0, true, channels > 1);
        reader.reset();

        if (shouldExit())
            return jobHasFinished;

        auto stretched = std::make_shared<juce::AudioBuffer<float>> (stretchLoop (loop, rate, ratio));
        juce::MessageManager::callAsync ([target = panel, n = request, stretched, rate, line = tempoLine]
        {
            if (auto* p = target.getComponent())
                p->takeStretchedPreview (n, std::move (*stretched), rate, line);
        });
        return jobHasFinished;
    }

private:
    juce::Component::SafePointer<BrowserPanel> panel;   // read on the message thread only
    const int request;
    std::unique_ptr<juce::AudioFormatReader> reader;
    const double ratio;
    const juce::String tempoLine;
};

void BrowserPanel::startStretchedPreview (std::unique_ptr<juce::AudioFormatReader> reader, double loopTempo, double projectTempo)
{
    auto projectText = juce::String (projectTempo, 1).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    auto line = juce::String (juce::roundToInt (loopTempo)) + juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 "))
              + projectText + " bpm";
    preparingPreview = true;
    previewWorker.addJob (new StretchJob (*this, previewRequest, std::move (reader), loopTempo / projectTempo, std::move (line)), true);
}

void BrowserPanel::takeStretchedPreview (int request, juce::AudioBuffer<float> stretched, double rate, juce::String tempoLine)
{
    // A later click, or a stop, has come since this loop was asked for.
    if (request != previewRequest)
        return;

    preparingPreview = false;
    stretchedSource = std::make_unique<juce::MemoryAudioSource> (stretched, true, false);
    transport.setSource (stretchedSource.get(), 0, nullptr, rate, 2);
    tempoText = std::move (tempoLine);
    transport.setPosition (0.0);
    transport.start();
    startTimer (40);
    repaint();
}

void BrowserPanel::stopPreview()
{
    ++previewRequest;
    preparingPreview = false;
    // A stretch that was on its way is not wanted any more.
    previewWorker.removeAllJobs (true, 0);
    transport.stop();
    transport.setSource (nullptr);
    fileSource.reset();
    stretchedSource.reset();
}

juce::int64 BrowserPanel::getStretchedLength() const
{
    return stretchedSource != nullptr ? stretchedSource->getTotalLength() : 0;
}

double BrowserPanel::guessLoopTempo (const juce::File& file, double seconds, double projectTempo)
{
    if (! (seconds >= 0.9) || seconds > 60.0)
        return 0.0;

    const auto name = file.getFileNameWithoutExtension().toLowerCase();
    const int length = name.length();
    auto isDigit = [&] (int i) { return i >= 0 && i < length && juce::CharacterFunctions::isDigit (name[i]); };
    auto isLetter = [&] (int i) { return i >= 0 && i < length && juce::CharacterFunctions::isLetter (name[i]); };

    for (int i = 0; i < length; ++i)
    {
        if (! isDigit (i) || isDigit (i - 1))
            continue;
        int end = i;
        while (isDigit (end))
            ++end;
        const auto digits = name.substring (i, end);
        // A long run is no tempo; its value is not worth reading.
        const auto n = digits.length() <= 4 ? digits.getIntValue() : 100000;
        const auto rest = name.substring (end).trimStart();
        const bool alone = ! isLetter (i - 1) && ! isLetter (end);
        if (n >= 60 && n <= 200 && (rest.startsWith ("bpm") || alone))
            return (double) n;
        i = end - 1;
    }

    double best = 0.0;
    for (int beats : { 4, 8, 16, 32, 64 })
    {
        const double candidate = beats * 60.0 / seconds;
        if (candidate < 70.0 || candidate > 180.0)
            continue;
        if (best == 0.0 || std::abs (candidate - projectTempo) < std::abs (best - projectTempo))
            best = candidate;
    }
    return best;
}

juce::AudioBuffer<float> BrowserPanel::stretchLoop (const juce::AudioBuffer<float>& loop, double sampleRate, double ratio)
{
    // Rubber Band's offline stretcher, which the engine's items use too.
    return LoopStretch::stretchLoop (loop, sampleRate, ratio);
}

void BrowserPanel::DragWatcher::mouseDrag (const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown() || ! panel.isPreviewPlaying() || panel.tree == nullptr)
        return;
    if (panel.tree->getNumSelectedFiles() > 0 && panel.tree->getSelectedFile (0).hasFileExtension (previewExtensions))
    {
        panel.stopPreview();
        panel.repaint();
    }
}

void BrowserPanel::timerCallback()
{
    repaint (0, getHeight() - previewHeight, getWidth(), previewHeight);
    if (! transport.isPlaying())
        stopTimer();
}

void BrowserPanel::paint (juce::Graphics& g)
{
    g.fillAll (Theme::deep);
    Panel::paint (g);
    if (tab != history)
        paintPreviewStrip (g);
}

void BrowserPanel::paintPreviewStrip (juce::Graphics& g)
{
    const int x = 0, w = getWidth(), h = getHeight();
    g.setColour (Theme::track);
    g.fillRect (x, h - previewHeight, w, 1);

    const juce::Rectangle<int> nameRow (x + 10, h - 80, w - 20, 18);
    const bool playing = transport.isPlaying();
    if (shownFile != juce::File())
    {
        g.setColour (Theme::text);
        g.setFont (Theme::font (12.0f));
        g.drawText (shownFile.getFileName(), nameRow.withTrimmedRight (90), juce::Justification::centredLeft, true);
        g.setColour (Theme::textMuted);
        g.setFont (Theme::monoFont (11.0f));
        const auto right = tempoText.isNotEmpty() && playing ? tempoText
                                                              : juce::String (thumbnail.getTotalLength(), 2) + " s";
        g.drawText (right, nameRow, juce::Justification::centredRight, false);
    }

    const auto box = juce::Rectangle<int> (nameRow.getX(), nameRow.getBottom(), nameRow.getWidth(), 28);
    g.setColour (juce::Colour (0xff070708));
    g.fillRoundedRectangle (box.toFloat(), 4.0f);

    const double total = thumbnail.getTotalLength();
    if (shownFile != juce::File() && total > 0.0)
    {
        const auto wave = box.reduced (4, 3);
        g.setColour (Theme::textMuted.withAlpha (0.55f));
        thumbnail.drawChannels (g, wave, 0.0, total, 1.0f);
        if (playing)
        {
            const double length = transport.getLengthInSeconds();
            const auto fraction = juce::jlimit (0.0, 1.0, length > 0.0 ? transport.getCurrentPosition() / length : 0.0);
            const int played = (int) std::round (fraction * wave.getWidth());
            {
                juce::Graphics::ScopedSaveState saved (g);
                g.reduceClipRegion (wave.withWidth (played));
                g.setColour (Theme::accent);
                thumbnail.drawChannels (g, wave, 0.0, total, 1.0f);
            }
            g.setColour (Theme::accentLight);
            g.fillRect (wave.getX() + played, box.getY() + 2, 1, 24);
        }
    }
    else
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (11.0f));
        g.drawText ("Click a file to hear it, drag it in", box, juce::Justification::centred, false);
    }
}
