/*
 * Shows audio levels as falling bars with a peak line, for one measurer, a list of them, or values
 * handed in through showLevels. On each 60 Hz tick timerCallback reads the registered clients,
 * smooths the result into level, moves the peak and repaints if needed. paint then draws one bar,
 * or one per channel when setChannelCount was given three or more. Clients belong to the meter
 * while measurers do not, so each client is unregistered from a living measurer before it goes
 * away.
 */
#include "ui/kit/LevelMeter.h"

#include "settings/Settings.h"
#include "ui/kit/ParamSlider.h"
#include "ui/kit/Theme.h"
#include "ui/kit/ThemePainting.h"

namespace
{
// Every time is counted in ticks of the 60 Hz timer.
constexpr float peakFallDbPerTick = 0.4f;
// At 60 ticks a second this is 12 dB per second, half the rate of the single bar's peak.
constexpr float channelPeakFallDbPerTick = 0.2f;

// Gives one second for the default and three for setting 2. Setting 0 does not get here, as
// timerCallback handles it first.
int holdTicksFor (int peakHoldSetting)
{
    switch (peakHoldSetting)
    {
        case 2:  return 180;
        case 3:  return -1;     // held until clicked
        default: return 60;
    }
}
} // namespace

LevelMeter::LevelMeter()
{
    channelLevels.fill (floorDb);
    channelPeaks.fill (floorDb);
    startTimerHz (60);
}

LevelMeter::~LevelMeter()
{
    stopTimer();

    // The single measurer is asked about too: an owner that deleted it first
    // says so through isSourceAlive, and the client is then simply forgotten.
    if (source != nullptr && isAlive (source))
        source->removeClient (client);

    // The empty list makes setSources unregister the followed clients while they still exist.
    source = nullptr;
    setSources ({});
}

// Without an isSourceAlive callback every measurer counts as alive, so an owner that may delete
// measurers before the meter has to set one.
bool LevelMeter::isAlive (const engine::LevelMeasurer* m) const
{
    return isSourceAlive == nullptr || isSourceAlive (m);
}

void LevelMeter::setSource (engine::LevelMeasurer* newSource)
{
    if (newSource == source)
        return;

    if (source != nullptr && isAlive (source))
        source->removeClient (client);

    source = newSource;

    if (source != nullptr)
        source->addClient (client);
}

void LevelMeter::setSources (const std::vector<engine::LevelMeasurer*>& newList)
{
    // The same list again keeps the present clients registered, which makes the repeated queries
    // from timerCallback cheap.
    if (newList == followed)
        return;

    for (size_t i = 0; i < followed.size(); ++i)
        if (followed[i] != nullptr && isAlive (followed[i]))
            followed[i]->removeClient (*followedClients[i]);

    followed = newList;
    followedClients.clear();

    for (auto* m : followed)
    {
        // A null measurer gets a client too, so that followedClients[i] stays the partner of
        // followed[i].
        followedClients.push_back (std::make_unique<engine::LevelMeasurer::Client>());

        if (m != nullptr)
            m->addClient (*followedClients.back());
    }
}

void LevelMeter::setChannelCount (int n)
{
    // Mono and stereo are stored as 0, meaning one bar for the louder of the first two channels; 6
    // stays 6, up to maxChannels.
    channelCount = n < 3 ? 0 : juce::jmin (n, maxChannels);
    repaint();
}

void LevelMeter::showLevels (float levelDb, float peakDb, const std::vector<float>& channelDb)
{
    level = levelDb;
    peak = peakDb;
    // Extra values are ignored, and channels beyond the end of a short list keep their old levels.
    for (size_t i = 0; i < channelDb.size() && i < (size_t) maxChannels; ++i)
    {
        channelLevels[i] = channelDb[i];
        channelPeaks[i] = channelDb[i] + 3.0f;
    }
    repaint();
}

// Rises by 65 % of the gap per tick and falls by a fixed number of dB. From -20 towards 0 it goes
// to -7, then -2.45; falling at the default 0.6 dB per tick it loses 36 dB per second.
float LevelMeter::smoothLevel (float current, float target)
{
    if (target > current)
    {
        // Near silence the gap is so wide that easing would show: from -100 to -10 the first tick
        // would only reach -41.5.
        if (current < -90.0f)
            return target;

        return current + (target - current) * 0.65f;
    }

    static constexpr float fallPerTick[] = { 0.2f, 0.4f, 0.6f };
    const auto fall = fallPerTick[juce::jlimit (0, 2, settings::getInt ("meter.fall", 2))];
    return juce::jmax (current - fall, target);
}

// Maps dB to 0..1 of the bar's height. A non-zero offset gives a linear 60 dB scale ending at the
// offset: with 20 it runs from -40 to 20, and 0 dB sits at 40 / 60, about 0.67.
float LevelMeter::positionOfDb (float dB, int scaleOffset)
{
    if (scaleOffset == 0)
        return Fader::positionForDb (dB, 6.0);

    return juce::jlimit (0.0f, 1.0f, (dB - (float) (scaleOffset - 60)) / 60.0f);
}

int LevelMeter::getScaleOffset() const
{
    if (redScheme)
        return 0;

    switch (settings::getInt ("meter.mode", 0))
    {
        case 2:  return 20;
        case 3:  return 14;
        case 4:  return 12;
        default: return 0;
    }
}

void LevelMeter::mouseDown (const juce::MouseEvent&)
{
    // This is also what releases a peak that is held until clicked.
    peak = level;
    repaint();
}

void LevelMeter::timerCallback()
{
    if (sourcesProvider != nullptr)
    {
        if (--requeryCountdown <= 0)
        {
            requeryCountdown = requeryTicks;
            setSources (sourcesProvider());
        }
    }

    if (source != nullptr && ! redScheme)
    {
        // Applied on each tick, so a changed setting takes effect without a notification. A
        // measurer in sumDiff mode is left as it is.
        if (source->getMode() != engine::LevelMeasurer::Mode::sumDiff)
            source->setMode (settings::getInt ("meter.mode", 0) == 0 ? engine::LevelMeasurer::Mode::peak
                                                                      : engine::LevelMeasurer::Mode::RMS);
    }

    // With nothing to follow, values set by showLevels must stay and not sink to the floor.
    if (source == nullptr && followed.empty())
        return;

    const auto oldLevel = level, oldPeak = peak;
    float d = floorDb;

    if (source != nullptr && channelCount == 0)
    {
        d = juce::jmax (client.getAndClearAudioLevel (0), client.getAndClearAudioLevel (1));
    }
    else if (source != nullptr)
    {
        for (int i = 0; i < channelCount; ++i)
        {
            const auto e = client.getAndClearAudioLevel (i);
            auto& l = channelLevels[(size_t) i];
            auto& p = channelPeaks[(size_t) i];
            l = smoothLevel (l, e);
            // Channel peaks have no hold time: they start to fall on the first tick the level is
            // below them.
            p = l >= p ? l : juce::jmax (p - channelPeakFallDbPerTick, floorDb);
            // Collects the raw reading, not the smoothed l, as the overall level gets its own
            // smoothing below.
            d = juce::jmax (d, e);
        }
    }
    else
    {
        for (size_t i = 0; i < followed.size(); ++i)
            if (followed[i] != nullptr && isAlive (followed[i]))
                d = juce::jmax (d, followedClients[i]->getAndClearAudioLevel (0),
                                followedClients[i]->getAndClearAudioLevel (1));
    }

    level = smoothLevel (level, d);

    const auto holdSetting = settings::getInt ("ui.peakHold", 1);

    if (holdSetting == 0)
    {
        peak = level;
    }
    else
    {
        const auto hold = holdTicksFor (holdSetting);

        // Reaching the peak again restarts the hold. With a hold of 60 the peak stands for 60
        // ticks and falls on the 61st; a hold of -1 fails the second test, so it does not fall at
        // all.
        if (level >= peak)
        {
            peak = level;
            holdCountdown = hold;
        }
        else if (hold >= 0 && --holdCountdown < 0)
        {
            peak = juce::jmax (peak - peakFallDbPerTick, floorDb);
        }
    }

    // Changes of single channels are not tracked here, so a multichannel meter repaints on each
    // tick; the single bar rests while nothing moves.
    if (channelCount > 2 || ! juce::approximatelyEqual (level, oldLevel) || ! juce::approximatelyEqual (peak, oldPeak))
        repaint();
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    Theme::fillGlossy (g, bounds.expanded (1.0f), channelCount == 0 ? 2.5f : 2.0f, juce::Colour (0xff050506));

    const auto bottom = redScheme ? Theme::red.darker (0.6f) : juce::Colour (0xff6e3f08);
    const auto top = redScheme ? Theme::red.brighter (0.2f) : juce::Colour (0xffffc94a);
    const auto offset = getScaleOffset();

    if (channelCount == 0)
    {
        paintBar (g, bounds, level, peak, bottom, top, offset);
        return;
    }

    const auto n = channelCount;
    // Leaves one pixel between bars: 41 pixels for 6 channels give (41 - 5) / 6 = 6 each.
    const auto barWidth = (bounds.getWidth() - (float) (n - 1)) / (float) n;

    for (int i = 0; i < n; ++i)
    {
        const juce::Rectangle<float> r (bounds.getX() + (float) i * (barWidth + 1.0f), bounds.getY(), barWidth,
                                        bounds.getHeight());

        // The fourth channel is the LFE of a 5.1 layout: grey.
        if (i == 3)
            paintBar (g, r, channelLevels[(size_t) i], channelPeaks[(size_t) i], Theme::textMuted.darker (0.6f),
                      Theme::textMuted, offset);
        else
            paintBar (g, r, channelLevels[(size_t) i], channelPeaks[(size_t) i], bottom, top, offset);
    }
}

void LevelMeter::paintBar (juce::Graphics& g, juce::Rectangle<float> r, float levelDb, float peakDb,
                           juce::Colour bottomColour, juce::Colour topColour, int o) const
{
    Theme::fillMeterBackground (g, r);

    const auto a = levelDb + (float) o;
    const auto b = peakDb + (float) o;
    // The levels above carry the same offset, so in every mode a bar or peak is drawn only when
    // the measured value is over -60 dB.
    const auto floorOfScale = (float) (o - 60);
    const auto h = r.getHeight();
    const auto barBottom = r.getBottom();
    // The height of 0 dB on this scale, where the bar turns red. With offset 20 a measured -20 dB
    // reaches it.
    const auto z = barBottom - h * positionOfDb (0.0f, o);

    if (a > floorOfScale)
    {
        const auto y = barBottom - h * positionOfDb (a, o);
        // y grows downwards, so the larger of y and z ends the normal colours at the 0 dB line;
        // the part above it is added in red.
        Theme::fillMeterBar (g, r, juce::jmax (y, z), barBottom, bottomColour, topColour, 1.0f, y >= z, barBottom, z);

        if (y < z)
            Theme::fillMeterBar (g, r, y, z, Theme::red, Theme::red.brighter (0.35f), 1.0f, true, z, y);
    }

    if (b > floorOfScale)
    {
        const auto yPeak = barBottom - h * positionOfDb (b, o);
        // In the red scheme an over could not stand out in red, so its peak line turns white.
        const auto colour = b > 0.0f ? (redScheme ? juce::Colours::white : Theme::red)
                                     : (redScheme ? Theme::red.brighter (0.4f) : Theme::accentLight);
        g.setColour (colour.withAlpha (0.3f));
        g.fillRect (juce::Rectangle<float> (r.getX(), yPeak - 2.5f, r.getWidth(), 5.0f));
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (r.getX(), yPeak - 1.0f, r.getWidth(), 2.0f));
    }
}
