/*
 * Turns the open session into the JSON text the companion page shows, and into the limits that go
 * with its commands. buildStateJson reads the model, transport, mixer and plugins afresh on each
 * call, and leaves out properties that don't apply rather than sending them empty. Both it and
 * limitsOf take the timeline length from timelineEndOf, so the two agree on it. Two things outlast
 * a call: the hash and repeat counter of the video pieces, and the meter clients, which
 * buildStateJson registers as it meets each insert. isLiveMeasurer and releaseMeterTaps later
 * decide which of those clients can still be unregistered and which must be set aside.
 */
#include "companion/CompanionServerParts.h"

#include "builtin/instruments/pads/TolvaPadsPlugin.h"
#include "builtin/midi/control/TolvaMidiControlPlugin.h"
#include "session/Session.h"
#include "session/ops/SessionInserts.h"
#include "session/ops/SessionSolo.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "session/ops/SessionVcas.h"
#include "session/ops/SessionVideoLane.h"
#include "session/ops/SessionMidiControl.h"
#include "engine/model/Edit.h"

namespace
{
    using Object = juce::DynamicObject;

    // Drops the alpha byte and pads to six digits, as a small value would otherwise give too short
    // a hex text: 0xff00804a becomes "#00804a", not "#804a".
    juce::String colourText (juce::Colour c)
    {
        return "#" + juce::String::toHexString ((int) (c.getARGB() & 0xffffffu)).paddedLeft ('0', 6).toLowerCase();
    }

    juce::var array (std::initializer_list<juce::var> items = {})
    {
        juce::Array<juce::var> a;
        for (auto& v : items)
            a.add (v);
        return juce::var (a);
    }

    /** The selected channel when it is a MIDI-control channel, else the one last
        chosen while it still is one, else the first, else -1. */
    int omniControlChannel (const Session& s)
    {
        const auto& channels = s.getModel().channels;
        // The range test comes first and also turns away -1, so stored selections can be passed in
        // unchecked.
        auto isControl = [&] (int c) { return juce::isPositiveAndBelow (c, (int) channels.size()) && channels[(size_t) c].control; };

        const int selected = s.getSelection().selectedChannel;
        if (isControl (selected))
            return selected;

        // A remembered channel may since have been removed or changed its kind, so it goes through
        // the same test as the selected one.
        const int last = s.getSelection().lastSelectedMidiControlChannel;
        if (isControl (last))
            return last;

        for (int c = 0; c < (int) channels.size(); ++c)
            if (isControl (c))
                return c;

        return -1;
    }
}

namespace
{
    /** The length the page's timeline strip covers: the project, the film's
        end on the timeline and every marker, at least a minute. */
    double timelineEndOf (Session& session)
    {
        const auto& model = session.getModel();
        const auto& link = model.video;
        // juce::File expects an absolute path, so an empty or relative link becomes a null File,
        // which the test below treats as no video.
        const juce::File videoFile = link.file.isNotEmpty() && juce::File::isAbsolutePath (link.file) ? juce::File (link.file) : juce::File();
        double end = std::max (60.0, session.getProjectLength());
        if (videoFile != juce::File() && videoFile.existsAsFile() && link.duration > 0.0)
            end = std::max (end, link.toVideoTime (link.duration));
        // The later of start and end counts, whichever way round a marker holds them, so a marker
        // without a later end still counts with its start.
        for (auto& m : model.markers)
            end = std::max (end, std::max (m.start, m.end));
        return end;
    }
}

// The insert count leaves out the master, so with 1-based insert numbers it is also the highest
// valid one. Channel numbers are indices into model.channels, not display positions.
CompanionServer::CommandLimits CompanionServer::limitsOf (Session& session)
{
    const auto& model = session.getModel();
    CommandLimits l;
    l.hasProject = true;
    l.inserts = (int) model.inserts.size();
    l.vcas = (int) model.vcas.size();
    l.channels = (int) model.channels.size();
    // The channel's flag alone is not enough: its plugin must be there and of the right class.
    // buildStateJson lists a channel under "controls" on the same two conditions, so the page is
    // offered the same channels that are allowed here.
    for (int c = 0; c < l.channels; ++c)
        if (model.channels[(size_t) c].control && dynamic_cast<TolvaMidiControlPlugin*> (session.findMidiControlPlugin (c)) != nullptr)
            l.controlChannels.push_back (c);
    l.endSeconds = timelineEndOf (session);
    return l;
}

// Message thread only, and not a pure read: it takes and clears meter levels, registers and
// retires meter clients and advances the counter that decides when the video pieces are sent. An
// additional call therefore changes what the next one reports.
juce::String CompanionServer::buildStateJson (Session& session)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto& model = session.getModel();
    auto& transport = session.getEdit().getTransport();
    const auto& link = model.video;
    juce::DynamicObject::Ptr doc (new Object());

    // 1-2
    const auto& file = session.getProjectFile();
    doc->setProperty ("project", file == juce::File() ? juce::String ("Untitled") : file.getFileNameWithoutExtension());
    doc->setProperty ("playing", transport.isPlaying());
    doc->setProperty ("recording", transport.isRecording());
    doc->setProperty ("loop", session.getPlayback().loopEnabled);
    // Read once and used for both "pos" and the film frame below, so the two describe the same
    // instant even while the transport runs.
    const double p = transport.getPosition();
    doc->setProperty ("pos", p);

    // 3
    if (transport.isPlaying())
        if (auto* driver = transport.getPlaybackDriver())
            doc->setProperty ("apos", driver->getPosition());

    if (transport.looping)
    {
        const auto r = transport.getLoopRange();
        // The smaller bound goes out as the start, so the receiver never gets a reversed range.
        doc->setProperty ("loopS", std::min (r.getStart(), r.getEnd()));
        doc->setProperty ("loopE", std::max (r.getStart(), r.getEnd()));
    }

    // 4
    doc->setProperty ("tc", session.getTransport().getPositionText (5));
    doc->setProperty ("bars", session.getTransport().getPositionText (0));
    doc->setProperty ("bpm", session.getTempo().getBpm());
    {
        juce::DynamicObject::Ptr scale (new Object());
        scale->setProperty ("r", model.scaleRoot);
        scale->setProperty ("t", model.scaleType);
        doc->setProperty ("scale", juce::var (scale.get()));
    }
    doc->setProperty ("sig", session.getTempo().getTimeSignatureText());

    // 5
    const juce::File videoFile = link.file.isNotEmpty() && juce::File::isAbsolutePath (link.file) ? juce::File (link.file) : juce::File();
    const bool videoExists = videoFile != juce::File() && videoFile.existsAsFile();
    doc->setProperty ("end", timelineEndOf (session));

    // 6
    doc->setProperty ("fps", link.fps);
    // Stricter than videoExists: without FFmpeg this is false, while the name, duration and frame
    // number below are still sent for a file that exists.
    doc->setProperty ("hasVideo", videoExists && video.available());

    // 7
    if (videoExists)
    {
        doc->setProperty ("videoName", videoFile.getFileName());
        // The project's own duration wins; the proxy's value fills in only when the link has none,
        // and 0 means that neither knows it yet.
        double duration = link.duration > 0.0 ? link.duration : (proxy != nullptr ? proxy->duration.load() : 0.0);
        doc->setProperty ("videoDuration", duration);
        const double v = link.fromVideoTime (p);
        // The small addition keeps a rounding error from showing the previous frame: a product of
        // 6.9999999 still gives frame 7. Floor rather than truncation gives -1, not 0, just before
        // the film starts: -0.02 s at 25 fps is -0.5.
        doc->setProperty ("frame", (juce::int64) std::floor (v * link.fps + 0.000001));

        if (v >= 0.0 && ! link.cuts.empty())
        {
            // Counts the cuts at or before v, which is the zero-based shot index and needs no
            // sorted list. With cuts at 4 and 9 seconds, v = 5 gives 1, so shotNames[1] or else
            // "Shot 02"; v = 4 already belongs to that second shot.
            int count = 0;
            for (auto c : link.cuts)
                count += (v + 0.000001 >= c) ? 1 : 0;
            const auto stored = link.shotNames[count];
            doc->setProperty ("shot", stored.isNotEmpty() ? stored : "Shot " + juce::String (count + 1).paddedLeft ('0', 2));
        }
    }

    // 8
    if (frameHolder != nullptr && frameHolder->info.ok)
        doc->setProperty ("aspect", frameHolder->info.height < 1 ? 16.0 / 9.0 : (double) frameHolder->info.width / frameHolder->info.height);
    else if (proxy != nullptr && proxy->aspect.load() > 0.0)
        doc->setProperty ("aspect", proxy->aspect.load());
    doc->setProperty ("ms", juce::Time::getMillisecondCounterHiRes());

    // 9-10
    if (videoExists)
    {
        juce::DynamicObject::Ptr pmap (new Object());
        pmap->setProperty ("offset", link.offset);
        // The two factors are reciprocals, 1 / 1.001 = 0.999000999..., so pull 2 undoes pull 1;
        // other values mean no change of speed.
        pmap->setProperty ("pull", link.pull == 1 ? 1.001 : link.pull == 2 ? 0.9990009990009991 : 1.0);
        // Unlike the raw "fps" above, this one can be relied on as a divisor: a rate of 1 or less
        // is sent as 25.
        pmap->setProperty ("fps", link.fps > 1.0 ? link.fps : 25.0);
        const bool edited = session.getVideoLane().getVideoLaneIndex() >= 0;
        pmap->setProperty ("edit", edited);

        if (edited)
        {
            juce::Array<juce::var> pieces;
            for (int index : session.getVideoLane().getVideoEditItems())
            {
                // The edit list holds indices into audioItems; one that no longer fits is skipped,
                // not read out of bounds.
                if (! juce::isPositiveAndBelow (index, (int) model.audioItems.size()))
                    continue;
                const auto& item = model.audioItems[(size_t) index];
                // The order is fixed, as the values have no names: start, end, offset, fade-in,
                // fade-out. The second is an end time, not a length: an item at 10 lasting 4 sends
                // 10, 14.
                pieces.add (array ({ item.start, item.start + item.length, item.offset, item.fadeIn, item.fadeOut }));
            }

            const auto h = textHash (juce::JSON::toString (juce::var (pieces), true));
            // The list goes out when it changes and then with every 25th unchanged state: repeats
            // 1 to 24 omit it, the 25th sends it and resets the counter. A receiver that missed
            // the list thus gets it again without every state carrying it.
            if (h == piecesHash && ++piecesRepeats < 25)
            {}
            else
            {
                piecesHash = h;
                piecesRepeats = 0;
                pmap->setProperty ("pieces", juce::var (pieces));
            }
            // Sent each time, even without the pieces, so the receiver can tell whether the list
            // it holds is current. It is text because a JavaScript number cannot hold every 64-bit
            // value exactly.
            pmap->setProperty ("piecesId", juce::String ((juce::int64) h));
        }

        doc->setProperty ("pmap", juce::var (pmap.get()));

        // A failed proxy matches neither branch, so the page gets no address and no progress for
        // it.
        if (proxy != nullptr && proxy->state.load() == Proxy::Ready)
        {
            doc->setProperty ("proxy", "/picture?k=" + proxy->key);
            doc->setProperty ("proxyType", proxy->getMimeType());
        }
        else if (proxy != nullptr && proxy->state.load() == Proxy::Working)
        {
            doc->setProperty ("proxyProgress", proxy->progress.load());
        }
    }

    // 11
    {
        juce::Array<juce::var> markers;
        for (auto& m : model.markers)
        {
            juce::DynamicObject::Ptr o (new Object());
            o->setProperty ("t", m.start);
            if (m.isRegion())
                o->setProperty ("e", m.end);
            o->setProperty ("n", m.name);
            markers.add (juce::var (o.get()));
        }
        doc->setProperty ("markers", markers);
    }

    {
        juce::Array<juce::var> mixer;
        const int n = (int) model.inserts.size();
        const auto& queries = session.getMixer();

        // Number 0 is the master and inserts count from 1, hence the i - 1 wherever the model's
        // own list is read.
        for (int i = 0; i <= n; ++i)
        {
            juce::DynamicObject::Ptr o (new Object());
            o->setProperty ("i", i);
            o->setProperty ("name", i == 0 ? juce::String ("Master") : model.inserts[(size_t) i - 1].name);
            o->setProperty ("colour", colourText (i == 0 ? juce::Colour (0xffe8b84a) : model.inserts[(size_t) i - 1].colour));
            o->setProperty ("db", queries.getInsertVolumeDb (i));
            o->setProperty ("pan", queries.getInsertPan (i));
            o->setProperty ("on", session.getInserts().isInsertOn (i));
            o->setProperty ("solo", session.getSolo().isInsertSoloed (i));
            o->setProperty ("sp", session.getInserts().isInsertSurroundPanned (i));

            juce::Array<juce::var> level;
            auto* m = i == 0 ? queries.getMasterLevelMeasurer() : queries.getInsertLevelMeasurer (i);

            if (m != nullptr)
            {
                // A changed measurer means the old one may be gone, so its client is not
                // unregistered but moved to retiredTaps. The move leaves tap null, and the next
                // test then makes a new one. The tap is on the heap, so its client keeps its
                // address for an old measurer that still knows it.
                auto& tap = meterTaps[i];
                if (tap != nullptr && tap->measurer != m)
                    retiredTaps.push_back (std::move (tap));
                if (tap == nullptr)
                {
                    tap = std::make_unique<MeterTap>();
                    tap->measurer = m;
                    m->addClient (tap->client);
                }

                const int c = tap->client.getNumChannelsUsed();
                // At least two and at most eight levels: 0 or 1 channels give 2, 6 give 6 and 12
                // give 8.
                const int count = c < 1 ? 2 : std::max (2, std::min (c, 8));
                for (int j = 0; j < count; ++j)
                {
                    const auto db = tap->client.getAndClearAudioLevel (std::min (j, std::max (std::min (c, 8), 1) - 1));
                    // Rounds to a tenth of a decibel: -12.34 is sent as -12.3.
                    level.add (std::round (db * 10.0f) / 10.0f);
                }
            }

            o->setProperty ("level", level);
            mixer.add (juce::var (o.get()));
        }
        doc->setProperty ("mixer", mixer);
    }

    // 12
    {
        juce::Array<juce::var> vcas;
        for (int g = 0; g < (int) model.vcas.size(); ++g)
        {
            const auto& vca = model.vcas[(size_t) g];
            // A VCA without members starts as on, so that only its own mute decides; otherwise at
            // least one member insert must be on.
            bool anyOn = vca.members.empty();
            for (int member : vca.members)
                anyOn = anyOn || session.getInserts().isInsertOn (member);

            juce::DynamicObject::Ptr o (new Object());
            o->setProperty ("name", vca.name);
            o->setProperty ("colour", colourText (vca.colour));
            o->setProperty ("db", session.getVcas().getVcaLevelDb (g));
            o->setProperty ("on", ! vca.mute && anyOn);
            o->setProperty ("tracks", (int) vca.members.size());
            vcas.add (juce::var (o.get()));
        }
        doc->setProperty ("vcas", vcas);
    }

    juce::Array<juce::var> channels, controls;
    for (int c : model.getChannelDisplayOrder())
    {
        // The display order is a list of its own, so each entry is checked before it is used as an
        // index.
        if (! juce::isPositiveAndBelow (c, (int) model.channels.size()))
            continue;

        const auto& ch = model.channels[(size_t) c];
        juce::DynamicObject::Ptr o (new Object());
        o->setProperty ("c", c);
        o->setProperty ("n", ch.name);
        o->setProperty ("col", colourText (ch.colour));
        // The control flag is tested first, so a channel with both flags set is reported as "c".
        o->setProperty ("k", ch.control ? "c" : ch.instrument ? "i" : "s");
        o->setProperty ("on", ch.enabled);
        if (dynamic_cast<TolvaPadsPlugin*> (session.getPadsPlugin (c)) != nullptr)
            o->setProperty ("ps", 1);
        channels.add (juce::var (o.get()));

        if (auto* control = ch.control ? dynamic_cast<TolvaMidiControlPlugin*> (session.findMidiControlPlugin (c)) : nullptr)
        {
            juce::DynamicObject::Ptr k (new Object());
            k->setProperty ("c", c);
            k->setProperty ("n", ch.name);
            k->setProperty ("col", colourText (ch.colour));
            k->setProperty ("plays", session.getMidiControl().getControlTargetText (c));
            juce::Array<juce::var> values, ccs;
            for (int i = 0; i < TolvaMidiControlPlugin::numControls; ++i)
            {
                values.add (juce::roundToInt (control->getControlParameter (i).getCurrentValue()));
                ccs.add (TolvaMidiControlPlugin::ccName (control->getControlCc (i)));
            }
            k->setProperty ("v", values);
            k->setProperty ("cc", ccs);
            controls.add (juce::var (k.get()));
        }
    }
    doc->setProperty ("channels", channels);

    // 13
    const int sel = session.getSelection().selectedChannel;
    doc->setProperty ("sel", sel);

    // The cast gives null for a missing plugin or one of another class, and the state then has no
    // "sampler" at all.
    if (auto* pads = dynamic_cast<TolvaPadsPlugin*> (session.getPadsPlugin (sel)))
    {
        juce::DynamicObject::Ptr o (new Object());
        o->setProperty ("c", sel);
        o->setProperty ("kit", pads->getKitName());
        juce::Array<juce::var> names, hits;
        for (int pad = 0; pad < 64; ++pad)
        {
            names.add (pads->getPadSoundName (pad));
            // The mask keeps the count from turning negative when it passes 31 bits: after
            // 0x7fffffff comes 0. A new hit therefore shows as a changed number, not always as a
            // larger one.
            hits.add ((int) ((juce::uint32) pads->padHits[(size_t) pad].load() & 0x7fffffffu));
        }
        o->setProperty ("names", names);
        o->setProperty ("hits", hits);
        doc->setProperty ("sampler", juce::var (o.get()));
    }

    doc->setProperty ("controls", controls);
    doc->setProperty ("omni", omniControlChannel (session));
    doc->setProperty ("midiIn", holdsMidiInput());

    // One line, with up to 15 decimal places so that positions and times keep their precision.
    return juce::JSON::toString (juce::var (doc.get()), true, 15);
}

// Compares addresses only and never follows m, so it may be asked about a measurer that has been
// deleted.
bool CompanionServer::isLiveMeasurer (const engine::LevelMeasurer* m) const
{
    auto* s = currentSession;
    // The order matters: the session pointer may dangle, so the expired test must come before
    // hasEdit() is called through it.
    if (m == nullptr || s == nullptr || currentSessionAlive.expired() || ! s->hasEdit())
        return false;

    const auto& queries = s->getMixer();
    if (m == queries.getMasterLevelMeasurer())
        return true;
    for (int i = 1; i <= (int) s->getModel().inserts.size(); ++i)
        if (m == queries.getInsertLevelMeasurer (i))
            return true;
    return false;
}

// With sessionGone set, no measurer is looked up or touched and every client is retired. Otherwise
// each is unregistered if its measurer still belongs to the current session.
void CompanionServer::releaseMeterTaps (bool sessionGone)
{
    for (auto& [insert, tap] : meterTaps)
    {
        if (tap == nullptr)
            continue;

        const bool known = ! sessionGone && isLiveMeasurer (tap->measurer);

        // Unregistering must come before the clear() below, which destroys the client; a measurer
        // still holding it would be left with a dangling one.
        if (known)
            tap->measurer->removeClient (tap->client);
        else
            retiredTaps.push_back (std::move (tap));  // its measurer may be gone: never touched again
    }

    // Destroys the taps just unregistered; the retired ones have been moved out and live on in
    // retiredTaps. The next buildStateJson registers new clients.
    meterTaps.clear();
}
