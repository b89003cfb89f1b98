// The Tracks panel's per-tick updates, which the main window's 30 Hz timer
// calls in this order: updateRecording, followPlayhead, refreshSettings,
// updatePlayheadDisplay; and the panel's animation clock (flashes, fading
// blocks, the snap glide) on Anim::Ticker. Message thread.

#include "ui/timeline/TracksPanel.h"
#include "ui/timeline/ValueHash.h"

#include "session/Session.h"
#include "session/ops/SessionSystemSound.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"

#include "engine/devices/DeviceManager.h"
#include "engine/model/Engine.h"

#include <cstring>

//==============================================================================
void TracksPanel::updateRecording()
{
    // Live takes exist only while a recording runs and shortly after it. The first recording tick
    // builds one per armed lane, each further tick extends them all by one level point, and the
    // branch below drops them once recording has ended.
    const auto transport = getTransportState();
    if (! transport.recording)
    {
        // The counter advances only while takes remain and the transport is no longer stopping, so
        // the takes stay on screen for 12 further ticks and go on the 13th, about 0.43 s at 30 Hz.
        if (! liveTakes.empty() && ! transport.stopping && ++ticksSinceRecording > 12)
            clearLiveTakes();
        return;
    }

    ticksSinceRecording = 0;
    const double now = transport.seconds;
    auto& model = session.getModel();
    // The lanes are scanned only while no take exists. Once one has been made, arming another lane
    // adds no take until the list has been cleared again.
    if (liveTakes.empty())
    {
        for (int i = 0; i < (int) model.lanes.size(); ++i)
        {
            const auto& lane = model.lanes[(size_t) i];
            const bool systemSound = lane.systemSound.isNotEmpty();
            // A lane needs a source as well as being armed: either a record channel of 0 or above,
            // or system sound.
            if (! lane.armed || (lane.recordChannel < 0 && ! systemSound))
                continue;
            auto take = std::make_unique<tracks::LiveTake>();
            take->lane = i;
            take->start = take->end = now;
            take->systemSound = systemSound;
            if (! systemSound)
            {
                std::shared_ptr<engine::InputDevice> input;
                // A set findLaneInput replaces the device manager lookup entirely. Without it, an
                // input index outside the device list leaves the pointer null, and the take then
                // has no tap and shows level 0.
                if (findLaneInput != nullptr)
                    input = findLaneInput (i);
                else if (auto& dm = session.engine.getDeviceManager(); juce::isPositiveAndBelow (lane.input, dm.getNumWaveInputDevices()))
                    input = dm.getSharedWaveInputDevice (lane.input);
                if (input != nullptr)
                    take->tap = std::make_unique<tracks::InputLevelTap> (std::move (input));
            }
            liveTakes.push_back (std::move (take));
        }
    }

    for (auto& take : liveTakes)
    {
        // Steps back of up to 0.25 s are tolerated as jitter. With end at 10.0, a now of 9.8
        // continues the take, while 9.7 restarts it at 9.7 with no points.
        if (now < take->end - 0.25)
        {
            // Recording started again from an earlier time.
            take->start = now;
            take->points.clear();
        }
        // Taking the later of the two keeps the length from going negative when now slips slightly
        // behind start.
        take->end = juce::jmax (now, take->start);
        float level = take->tap != nullptr ? take->tap->readGain() : 0.0f;
        // A system sound take never gets a tap, so its level comes from the callback or, if that
        // is unset, from the session's peak for the lane.
        if (take->systemSound)
            level = readSystemSoundLevel != nullptr ? readSystemSoundLevel (take->lane)
                                                    : session.getSystemSound().takeLanePeak (take->lane);
        take->points.push_back ({ now, juce::jlimit (0.0f, 1.0f, level) });
    }
}

void TracksPanel::clearLiveTakes()
{
    // Each take's tap unregisters its client as it goes, whether or not the
    // device manager still lists the input.
    liveTakes.clear();
}

void TracksPanel::followPlayhead()
{
    // Must run before updatePlayheadDisplay: a scroll made here changes the content signature, and
    // that method then draws the playhead at its new x in the same tick.
    const auto transport = getTransportState();
    auto& model = session.getModel();
    const bool motion = Anim::motionAllowed();

    // Armed lanes' buttons animate while not recording. During recording updatePlayheadDisplay
    // repaints the whole panel on every tick, so the separate repaints would add nothing.
    if (motion && ! transport.recording)
        for (int i = 0; i < (int) model.lanes.size(); ++i)
            if (model.lanes[(size_t) i].armed)
                repaint (getArmButtonBounds (i).expanded (4));

    // Minus one stands for "not playing". It is stored below, so the first tick after a restart
    // has no earlier beat to compare with and cannot pass for a loop wrap.
    double b = -1.0;
    if (transport.playing)
    {
        b = transport.playheadBeats;
        const auto& playback = session.getPlayback();
        // A jump back of more than a quarter beat between two playing ticks counts as the loop
        // wrapping, for example from 15.9 to 0.1.
        if (lastPlayheadBeat >= 0.0 && b < lastPlayheadBeat - 0.25 && playback.loopEnabled && playback.playMode == PlayMode::arrangement && motion)
        {
            const auto range = session.getTransport().getLoopRangeSeconds();
            loopFlashStart = session.getTempo().timeToBeats (range.getStart());
            loopFlashEnd = session.getTempo().timeToBeats (range.getEnd());
            loopFlashTime = Anim::nowMs();
            // The ticker's callback can still be called after the panel is gone, so it holds a
            // SafePointer and ends itself by returning false. Otherwise it repaints until 380 ms
            // have passed since the latest wrap.
            juce::Component::SafePointer<TracksPanel> self (this);
            Anim::Ticker::instance().add (this, [self]
            {
                if (self == nullptr)
                    return false;
                self->repaint();
                return Anim::nowMs() - self->loopFlashTime < 380.0;
            });
        }
    }
    lastPlayheadBeat = b;

    const int mode = settings::getInt ("tracks.follow", 0);
    // Following pauses while a mouse button is down, so the view does not scroll away under a
    // drag.
    if (mode == 0 || ! transport.playing || mouseInteractionInProgress
        || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return;
    const double target = tracks::followTarget (mode, transport.playheadBeats, view.scrollBeats, view.getVisibleBeats());
    // Shifts under half a pixel are skipped to save a full repaint; at 40 pixels per beat that is
    // 0.0125 beat. Nothing is lost, since the next tick computes the target afresh.
    if (std::abs (target - view.scrollBeats) * view.pixelsPerBeat >= 0.5)
    {
        view.scrollBeats = target;
        repaint();
    }
}

void TracksPanel::refreshSettings()
{
    auto& model = session.getModel();
    // During a border drag the new width is not saved until the button is released. Without this
    // guard the next tick would put the old saved width back under the pointer.
    if (! draggingHeaderBorder && settings::appSettings != nullptr)
    {
        const int w = tracks::headerWidthFromSetting (settings::getInt ("tracks.headerWidth", tracks::defaultHeaderWidth),
                                                      model.routeToMixer);
        if (w != view.headerWidth && getWidth() > 0)
            setHeaderWidth (w);
    }

    // Insert levels and effect states are not part of the records signature, so they get their own
    // text signature. A lane on insert 3 at -6.0 dB with one enabled and one disabled effect adds
    // "3:-6.0+-;".
    if (model.routeToMixer)
    {
        juce::String text;
        for (const auto& lane : model.lanes)
        {
            if (lane.mixer <= 0)
                continue;
            text << lane.mixer << ":" << juce::String (session.getMixer().getInsertVolumeDb (lane.mixer), 1);
            for (auto* fx : session.getMixer().getEffects (lane.mixer))
                text << (fx != nullptr && fx->isEnabled() ? "+" : "-");
            text << ";";
        }
        if (text != insertSignature)
        {
            insertSignature = text;
            // Only the header column below the top strip is repainted, as the lanes area does not
            // depend on this text.
            repaint (0, tracks::markerStripTop, juce::jmax (0, view.headerWidth), juce::jmax (0, getHeight() - tracks::markerStripTop));
        }
    }
}

void TracksPanel::updatePlayheadDisplay()
{
    const auto transport = getTransportState();
    const bool moving = transport.playing || transport.recording;
    const float x = (float) beatToX (transport.playheadBeats);
    const auto signature = getContentSignature();

    auto fullRepaint = [this]
    {
        ++fullRepaintCount;
        idleTicks = 0;
        repaint();
    };
    // Three levels of repaint, dearest first: everything when recording, live takes or content ask
    // for it; everything again after 60 ticks without a full repaint, about 2 s, even during
    // playback; otherwise just the strips around the playhead.
    if (transport.recording || ! liveTakes.empty() || signature != contentSignature)
    {
        contentSignature = signature;
        fullRepaint();
    }
    else if (++idleTicks >= 60)
    {
        fullRepaint();
    }
    else if (moving || moving != wasMoving || std::abs (x - lastPlayheadX) > 0.01f)
    {
        // The old strip is repainted to erase the line and the new one to draw it, each reaching
        // 32 pixels to either side. A stored x of -1.0e8 or less means there is no old line to
        // erase.
        if (lastPlayheadX > -1.0e8f)
            repaint (juce::roundToInt (lastPlayheadX) - 32, 0, 64, getHeight());
        repaint (juce::roundToInt (x) - 32, 0, 64, getHeight());
    }
    lastPlayheadX = x;
    wasMoving = moving;
}

juce::uint64 TracksPanel::getContentSignature() const
{
    return computeContentSignature (true);
}

// Passing false leaves out the horizontal scroll alone, for a caller whose result stays valid when
// the view only moves along the time axis.
juce::uint64 TracksPanel::computeContentSignature (bool withScroll) const
{
    tracks::ValueHash s;
    if (withScroll)
        s.add (view.scrollBeats);
    s.add (view.pixelsPerBeat);
    s.add (view.verticalScroll);
    s.add (view.headerWidth);
    s.add (getWidth());
    s.add (getHeight());
    s.addBits (computeRecordsSignature());
    return s.h;
}

juce::uint64 TracksPanel::computeRecordsSignature() const
{
    const auto& model = session.getModel();
    tracks::ValueHash s;
    // Packs both counts into one number. With 12 undo and 3 redo entries it is 3000012, and one
    // undo step makes it 4000011, so the signature changes even if no field below does.
    s.add ((double) session.getUndo().getUndoEntries().size() + 1.0e6 * (double) session.getUndo().getRedoEntries().size());
    s.add (model.currentSequence);
    s.add (model.routeToMixer ? 1 : 0);
    s.add (session.getTempo().getBpm());
    for (const auto& lane : model.lanes)
    {
        // Each switch has its own bit, so no two combinations give the same number: muted and
        // armed is 1 + 4 = 5.
        s.add ((lane.mute ? 1 : 0) + 2 * (lane.solo ? 1 : 0) + 4 * (lane.armed ? 1 : 0) + 8 * (lane.parentSend ? 1 : 0));
        s.add (lane.height);
        s.add (lane.mixer);
        s.add (lane.input);
        s.add (lane.inputChannel);
        s.add ((double) lane.colour.getARGB());
        s.add (lane.name);
        s.add (lane.channels);
    }
    for (const auto& item : model.audioItems)
    {
        // Each item's own chain, folded in whole: chains of items one after
        // another overlap in the processor, one long chain would not.
        tracks::ValueHash one;
        for (double v : { item.start, item.length, item.offset, (double) item.lane, item.muted ? 1.0 : 0.0, item.fadeIn,
                          item.fadeOut, (double) item.edgeVolume, (double) item.waveVolume, (double) item.channel })
            one.add (v);
        one.add (item.file);
        s.addBits (one.h);
    }
    for (const auto& p : model.placements)
        for (double v : { p.start, p.length, p.offset, (double) p.lane, (double) p.seq, p.muted ? 1.0 : 0.0 })
            s.add (v);
    for (const auto& c : model.automationClips)
        for (double v : { c.start, c.length, (double) c.lane, c.muted ? 1.0 : 0.0, (double) c.points.size() })
            s.add (v);
    for (const auto& m : model.markers)
    {
        s.add (m.end);
        s.add (m.start);
        s.add (m.name);
        s.add ((double) m.colour.getARGB());
    }
    return s.h;
}

//==============================================================================
double TracksPanel::flashLifetimeMs (int kind) noexcept
{
    switch (kind)
    {
        case 0:  return 280.0;
        case 1:  return 240.0;
        case 2:  return 650.0;
        default: return 320.0;
    }
}

void TracksPanel::flashItem (int kind, bool isAudio, int lane, double start, juce::Rectangle<float> extra)
{
    if (! Anim::motionAllowed())
        return;
    // The flash refers to its item by lane and start rather than by index.
    flashes.push_back ({ kind, isAudio, lane, start, extra, Anim::nowMs() });
    startAnimating();
}

void TracksPanel::startAnimating()
{
    if (animating)
        return;
    // Set before registering, so several flashes in a row share one ticker callback. animationStep
    // clears it when it returns false, which lets the next flash register again.
    animating = true;
    juce::Component::SafePointer<TracksPanel> self (this);
    Anim::Ticker::instance().add (this, [self] { return self != nullptr && self->animationStep(); });
}

bool TracksPanel::animationStep()
{
    const double now = Anim::nowMs();
    // Expired flashes go before the repaint, so the last frame draws the lanes without them. The
    // ticker keeps calling while flashes remain or the snap glide is still moving.
    flashes.erase (std::remove_if (flashes.begin(), flashes.end(),
                                   [now] (const Flash& f) { return now - f.startMs >= flashLifetimeMs (f.kind); }),
                   flashes.end());
    const bool gliding = snapGlide.step (90.0f);
    repaint (getLanesArea());
    animating = ! flashes.empty() || gliding;
    return animating;
}

double TracksPanel::flashProgress (double startMs, double durationMs)
{
    // Returns 1, meaning finished, when motion is off. The negated comparison also catches a zero
    // or NaN duration before the division. A 280 ms flash that began 70 ms ago gives 0.25.
    if (! Anim::motionAllowed() || ! (durationMs > 0.0))
        return 1.0;
    return juce::jlimit (0.0, 1.0, (Anim::nowMs() - startMs) / durationMs);
}
