// The key of the Tracks panel's kept picture (TracksPanelDrawing.cpp): a hash
// of everything the picture shows but the sideways scroll, so that a paint
// whose key is unchanged copies the picture; and what makes it draw every
// layer instead, whatever the key. Message thread (inside paint).

#include "ui/timeline/TracksPanel.h"
#include "ui/timeline/ValueHash.h"

#include "session/Session.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "settings/Settings.h"
#include "engine/model/Engine.h"

juce::uint64 TracksPanel::backBufferSignature (juce::uint64* withoutZoom) const
{
    // Everything the kept picture shows but the sideways scroll: the view,
    // the records as the ticks see them and what else of them is drawn, the
    // selection and the hover, the loop and tempo, the headers' mixer state.
    // The records (what the scene's fades and copy counts follow too), by
    // far the most to hash, are hashed once for both keys.
    tracks::ValueHash r;
    r.add (computeRecordsSignature());
    r.add (getBeatsPerBar());
    r.add (settings::getInt ("ui.waveColour", 0));
    const auto& model = session.getModel();
    // Each record's own chain, folded in whole: the chains of records one
    // after another overlap in the processor, one long chain would not.
    for (const auto& item : model.audioItems)
    {
        tracks::ValueHash one;
        one.add (item.fadeInType);
        one.add (item.fadeOutType);
        one.add (item.knobGain);
        one.add (item.speed);
        one.add (item.stretch);
        one.add (item.channelMode);
        one.add (item.invertPhase);
        one.add (item.reverse);
        one.add (item.locked);
        one.add (item.loop);
        one.add (item.followTempo);
        one.add (item.tempoBpm);
        one.add (item.video);
        one.add (item.uid);
        one.add (item.fx.size());
        for (const auto& fx : item.fx)
            one.add (fx);
        one.add ((int) item.envelopes.size());
        for (const auto& env : item.envelopes)
        {
            one.add (env.name);
            one.add (env.visible);
            one.add ((int) env.points.size());
            for (const auto& p : env.points)
            {
                one.add (p.time);
                one.add (p.value);
            }
        }
        r.add (one.h);
    }
    r.add (model.currentSequence);
    for (const auto& seq : model.sequences)
    {
        r.add (seq.name);
        for (const auto& channel : seq.notes)
        {
            r.add ((int) channel.size());
            for (const auto& n : channel)
            {
                r.add (n.note);
                r.add (n.start);
                r.add (n.length);
                r.add (n.velocity);
            }
        }
        for (const auto& [channel, lanes] : seq.controllerLanes)
        {
            r.add (channel);
            for (const auto& [controller, points] : lanes)
            {
                r.add (controller);
                r.add ((int) points.size());
                for (const auto& [beat, value] : points)
                {
                    r.add (beat);
                    r.add (value);
                }
            }
        }
    }
    for (const auto& c : model.automationClips)
    {
        r.add (c.name);
        r.add (c.target);
        for (const auto& p : c.points)
        {
            r.add (p.position);
            r.add (p.value);
        }
    }
    for (const auto& lane : model.lanes)
    {
        r.add (lane.systemSound);
        if (model.routeToMixer && lane.mixer > 0)
        {
            r.add (session.getMixer().getInsertVolumeDb (lane.mixer));
            for (auto* fx : session.getMixer().getEffects (lane.mixer))
                r.add (fx != nullptr && fx->isEnabled());
        }
    }
    r.add (session.engine.getDeviceManager().getNumWaveInputDevices());
    for (const auto& file : session.getItems().getAudio().getMissingItemFiles())
        r.add (file);

    for (const auto& [beat, bpm] : session.getTempoChanges())
    {
        r.add (beat);
        r.add (bpm);
    }
    const auto& playback = session.getPlayback();
    r.add (playback.loopEnabled);
    r.add ((int) playback.playMode);
    r.add (playback.loopRangeSet);
    const auto loop = session.getTransport().getLoopRangeSeconds();
    r.add (session.getTempo().timeToBeats (loop.getStart()));
    r.add (session.getTempo().timeToBeats (loop.getEnd()));
    backBufferRecordsKey = r.h;

    const auto keyOf = [&] (bool withZoom)
    {
        tracks::ValueHash k;
        if (withZoom)
            k.add (view.pixelsPerBeat);
        k.add (view.verticalScroll);
        k.add (view.headerWidth);
        k.add (getWidth());
        k.add (getHeight());
        k.add (tool);
        k.add (Anim::motionAllowed());
        k.add (scene.getWaveColourMode());
        k.add (scene.getAccent().getARGB());

        k.add (selectedItemIsAudio);
        k.add (selectedItemIndex);
        for (const auto* set : { &selectedLanes, &selectedBlocks, &selectedItems, &selectedClips })
        {
            k.add ((int) set->size());
            for (int v : *set)
                k.add (v);
        }

        const auto& m = *mouse;
        k.add (m.hoverItem);
        k.add ((int) m.hoverZone);
        k.add (m.hoverEnvelope.item);
        k.add (m.hoverEnvelope.envelope);
        k.add (m.hoverEnvelope.point);
        k.add ((int) m.dragMode);

        k.add (r.h);
        return k.h;
    };
    if (withoutZoom != nullptr)
        *withoutZoom = keyOf (false);
    return keyOf (true);
}

bool TracksPanel::backBufferVolatile() const
{
    // Whatever runs on a clock, or changes under a drag without telling.
    return ! flashes.empty() || animating || ! liveTakes.empty() || mouseInteractionInProgress
        || getTransportState().recording || waveforms->getThumbnails().pending() > 0
        || mouse->dragMode != tracks::TracksMouse::None;
}
