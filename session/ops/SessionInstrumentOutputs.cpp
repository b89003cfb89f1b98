// The instruments' output buses: which bus goes to which insert, inserts for
// all of them, re-reading them after a reload, and the timer's watch.

#include "session/ops/SessionInstrumentOutputs.h"
#include "session/Session.h"
#include "session/ops/SessionRouting.h"
#include "session/ops/SessionTransport.h"
#include "session/SessionWriteAccess.h"

#include "builtin/common/MultiOutInstrument.h"
#include "builtin/instruments/outside/TolvaInstrumentPlugin.h"

#include "engine/model/Track.h"
#include "engine/model/Edit.h"

// Keys in the map are 1-based first channels of an output, so anything below 1 is refused along
// with an unknown channel index.
void SessionInstrumentOutputs::setChannelOutputInsert (int channel, int firstChannel, std::optional<int> insert)
{
    auto& channels = session.editModel().channels;
    if (! juce::isPositiveAndBelow (channel, (int) channels.size()) || firstChannel < 1)
        return;

    // An insert number, 0 included, is stored as an explicit route. No value removes the entry
    // altogether, which is not the same as storing 0.
    auto& map = channels[(size_t) channel].outputChannels;
    if (insert.has_value())
        map[firstChannel] = *insert;
    else
        map.erase (firstChannel);

    // The map is only the record; the rebuild must follow the change to make the routing match it.
    routingPart.rebuildRouting();
    session.applyChange (Session::UndoRule::noStep);
}

// Gives consecutive inserts to the outputs, beginning at the channel's own, and returns how many
// were routed. That can be fewer than asked for when no more inserts can be made.
int SessionInstrumentOutputs::createInsertsForOutputs (int channel, const std::vector<NamedOutput>& outputs)
{
    auto& model = session.editModel();
    if (! juce::isPositiveAndBelow (channel, (int) model.channels.size()) || outputs.empty())
        return 0;

    int routed = 0;
    session.applyEdit ({}, [&] (SessionModel&)
    {
        // A channel on insert 5 with three outputs takes inserts 5, 6 and 7. One on the master (0)
        // starts at insert 1.
        const int start = model.channels[(size_t) channel].mixer > 0 ? model.channels[(size_t) channel].mixer : 1;

        // The names' common start, cut after its last space ("Kit " of "Kit Kick",
        // "Kit Snare"); one without a space stays whole.
        auto prefix = outputs.front().name;
        // Each name shortens the prefix until it fits: "Kit Kick" against "Kit Snare" ends at "Kit
        // ". With nothing in common it becomes empty and the names stay whole.
        for (const auto& o : outputs)
            while (prefix.isNotEmpty() && ! o.name.startsWith (prefix))
                prefix = prefix.dropLastCharacters (1);
        if (const int space = prefix.lastIndexOfChar (' '); space >= 0)
            prefix = prefix.substring (0, space + 1);

        static constexpr float hues[] { 40.0f, 18.0f, 150.0f, 200.0f, 280.0f, 320.0f, 95.0f, 240.0f };

        for (int j = 0; j < (int) outputs.size(); ++j)
        {
            const int i = start + j;
            // Existing inserts are reused and only the gap up to i is filled. The limit is tested
            // here because appendInsert has none.
            while ((int) model.inserts.size() < i && (int) model.inserts.size() < SessionRecords::maxInserts)
            {
                const int count = (int) model.inserts.size();
                // The hue goes by the number of inserts already there, so the ninth (count 8) is
                // back at 40 degrees.
                const auto colour = juce::Colour::fromHSV (hues[count % 8] / 360.0f, 0.45f, 0.78f, 1.0f).withMultipliedSaturation (0.6f);
                if (insertTracks.appendInsert ("Insert " + juce::String (count + 1), colour) == 0)
                    break;
            }
            // Later outputs would need still higher numbers, so the loop ends instead of skipping
            // one.
            if ((int) model.inserts.size() < i)
                break;

            auto& ch = model.channels[(size_t) channel];
            if (j == 0)
            {
                // The first output follows the channel's own mixer number and gets no entry in
                // outputChannels; the others are found there by first channel.
                ch.mixer = i;
                if (ch.track != nullptr)
                    routingPart.routeTrackToInsert (*ch.track, i);
            }
            else
            {
                ch.outputChannels[outputs[(size_t) j].firstChannel] = i;
            }

            auto& insert = model.inserts[(size_t) i - 1];
            const auto name = outputs[(size_t) j].name.substring (prefix.length()).trim();
            // Only an insert still carrying its default name is renamed, so "Insert 6" may become
            // "Snare" but a name given by the user stays. An output whose name is all prefix
            // leaves nothing to use.
            if (insert.name == "Insert " + juce::String (i) && name.isNotEmpty())
            {
                insert.name = name;
                if (insert.track != nullptr)
                    insert.track->setName (name);
            }
            ++routed;
        }

        routingPart.rebuildRouting();
    });
    return routed;
}

int SessionInstrumentOutputs::refreshInstrumentOutputs (int channel, bool reload)
{
    auto* instrument = routingPart.getMultiOutInstrument (channel);
    if (instrument == nullptr)
        return 0;

    if (reload)
    {
        session.describeOutputs (channel, "before Refresh outputs");

        if (auto* host = routingPart.getInstrumentHost (channel); host != nullptr && host->getAudioPluginInstance() != nullptr)
        {
            const bool showing = host->isWindowShowing();
            if (showing)
                host->closeWindowExplicitly();

            // The instance is let go and made again from its state, which then
            // holds its present settings; without "layout" it reads its buses anew.
            host->flushPluginStateToValueTree();
            host->state.removeProperty ("layout", nullptr);
            host->setProcessingEnabled (false);
            host->setProcessingEnabled (true);

            // The instance is asked for again, since making it anew may have failed.
            if (showing && host->getAudioPluginInstance() != nullptr)
                host->showWindowExplicitly();
        }
    }

    const auto outputs = instrument->getOutputs();

    // With fewer than two outputs, as after a failed load, the stored routes are kept. The test
    // also keeps begin() + 1 below within the list.
    if (reload && outputs.size() >= 2)
    {
        auto& map = session.editModel().channels[(size_t) channel].outputChannels;
        for (auto it = map.begin(); it != map.end();)
        {
            // The first output is left out because it goes by the mixer number. With buses
            // starting at 1 and 3, a route for 3 stays and one for 5 is erased.
            const bool present = std::any_of (outputs.begin() + 1, outputs.end(),
                                              [first = it->first] (const MultiOutInstrument::Output& o) { return o.firstChannel == first; });
            it = present ? std::next (it) : map.erase (it);
        }
    }

    routingPart.rebuildRouting();
    session.getEdit().restartPlayback();
    session.applyChange (Session::UndoRule::noStep);

    if (reload)
    {
        session.describeOutputs (channel, "after Refresh outputs");
        // By the time this runs the session may be gone or have fewer channels, hence the weak
        // pointer and the second index check.
        juce::Timer::callAfterDelay (4000, [living = std::weak_ptr<bool> (session.alive), s = &session, channel]
        {
            if (living.lock() != nullptr && juce::isPositiveAndBelow (channel, (int) s->editModel().channels.size()))
                s->describeOutputs (channel, "4 s after Refresh outputs");
        });
    }

    return (int) outputs.size();
}

int SessionInstrumentOutputs::checkInstrumentOutputs()
{
    auto& model = session.editModel();
    int changed = 0;

    for (int c = 0; c < (int) model.channels.size(); ++c)
    {
        if (model.channels[(size_t) c].control)
            continue;

        auto* instrument = routingPart.getMultiOutInstrument (c);
        auto* plugin = instrument != nullptr ? instrument->asPlugin() : nullptr;
        if (plugin == nullptr)
            continue;

        const auto text = instrument->describeOutputs();
        // Texts are kept by plug-in ID, not channel index, so a moved channel is not taken for a
        // changed plug-in. A new ID starts with an empty text.
        auto& seen = lastOutputs[plugin->itemID];

        // The first sighting only stores the text; a rebuild needs an earlier one that differs.
        if (seen.isNotEmpty() && seen != text)
        {
            session.describeOutputs (c, "the plugin's outputs changed");
            routingPart.rebuildRouting();
            session.applyChange (Session::UndoRule::noStep);
            ++changed;
        }

        seen = text;
    }

    // For a short while after playback starts, what the routed outputs play is logged.
    const bool playing = session.getEdit().getTransport().isPlaying();
    // Only the step from stopped to playing starts a new count of passes.
    if (playing && ! wasPlaying)
        passesSincePlay = 0;
    wasPlaying = playing;

    if (! playing || passesSincePlay >= 6)
        return changed;

    // Every fifth call that gets this far logs, so six passes take about thirty calls. The counter
    // is not reset at play, so the first pass can come one to five calls in.
    if (++ticks % 5 != 0)
        return changed;

    bool wrote = false;
    for (int c = 0; c < (int) model.channels.size(); ++c)
    {
        if (! model.channels[(size_t) c].outputChannels.empty() && routingPart.getInstrumentHost (c) != nullptr)
        {
            session.describeLevels (c);
            wrote = true;
        }
    }
    // Passes that found no routed outputs are not counted, so routes made during playback still
    // get their log.
    if (wrote)
        ++passesSincePlay;

    return changed;
}
