/*
 * Checks Consolidate by rendering items made from a known tone and comparing the resulting files
 * with that tone sample by sample. The entry function at the end writes the tone, opens a session
 * and hands both to the phases as one Bench; a phase adds items, consolidates them, reads the new
 * file back and looks at the model. The phases share one project and find their items by index or
 * lane, so leftovers from one would disturb the next. The two plug-in phases run only when the
 * outside test effect is found, and the envelope phase has to come last because it leaves its item
 * in place.
 */
#include "selftest/checks/ConsolidateCheck.h"

#include "selftest/SelfTestConsole.h"
#include "selftest/feature/CheckPictures.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/OutsidePlugins.h"
#include "selftest/feature/ProjectRenders.h"
#include "selftest/feature/TestAudioFiles.h"

#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionConsolidate.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "session/ops/SessionParameterTargets.h"
#include "ui/timeline/TracksPanel.h"

#include <cmath>
#include <functional>

namespace FeatureTests
{
namespace
{
    constexpr double rate = 48000.0;
    // Linear gains for -6 dB and -12 dB: 10^(-6/20) = 10^-0.3, about 0.501, and 10^(-12/20) =
    // 10^-0.6, about 0.251. The comparisons multiply the source by them to get the level expected
    // in the rendered file.
    const float g6 = std::pow (10.0f, -0.3f);
    const float g12 = std::pow (10.0f, -0.6f);

    using Item = SessionModel::AudioItem;

    /** What every step reads: the check folder, its source tone and the project. */
    struct Bench
    {
        // The project is held by reference, so a Bench must not be used once the session is gone;
        // the tone is also kept decoded in memory as the reference for the comparisons.
        juce::File folder, tone;
        juce::AudioBuffer<float> source;
        Session& project;

        // Where new files are expected: beside the project file, which the entry function places
        // directly in the check folder.
        juce::File consolidatedFolder() const   { return folder.getChildFile ("Consolidated"); }
        const std::vector<Item>& items() const  { return project.getModel().audioItems; }

        /** Adds the tone on the lane at the start, changes its fields and rebuilds; the item's index. */
        int addTone (int lane, double start, const std::function<void (Item&)>& change = {}) const
        {
            return addItem (tone, lane, start, change);
        }

        int addItem (const juce::File& file, int lane, double start, const std::function<void (Item&)>& change) const
        {
            // A negative index means the item was not added. It is returned unchanged and the edit
            // is skipped, so the phases test the index again before they use it on the item list.
            const int index = project.getItems().getAudio().addAudioItem (file, lane, start);
            if (index >= 0 && change)
                edit (index, change);
            return index;
        }

        // The index must be valid, as it is used on the model without a test. The edit itself
        // changes only the model's fields, so the rebuild has to follow it.
        void edit (int index, const std::function<void (Item&)>& change) const
        {
            project.applyEdit ({}, [index, &change] (SessionModel& m) { change (m.audioItems[(size_t) index]); });
            project.getItems().rebuildAllAudioItems();
        }

        /** The end of each phase: no items left. */
        void clearItems() const
        {
            project.applyEdit ({}, [] (SessionModel& m) { m.audioItems.clear(); });
            project.getItems().rebuildAllAudioItems();
        }

        // Returns the error text, which the checks expect to be empty on success. The indices
        // refer to the item list as it stands before the call; gluing can shorten that list.
        juce::String consolidate (std::vector<int> indices) const
        {
            return SessionConsolidate (project, project.getItems()).consolidate (indices);
        }

        /** The item's file as read back (empty when there is no such item or file). */
        juce::AudioBuffer<float> readItemFile (int index) const
        {
            // The file's own rate is read but not used: the checks compare frame counts directly,
            // taking 48000 frames as one second.
            double fileRate = 0.0;
            if (index < 0 || index >= (int) items().size())
                return {};
            return readAudioFile (juce::File (items()[(size_t) index].file), fileRate);
        }

        // Tells a newly written file from the original, since the tone lies one level higher, in
        // the check folder itself. An index outside the list gives false.
        bool inConsolidatedFolder (int index) const
        {
            return index >= 0 && index < (int) items().size()
                && juce::File (items()[(size_t) index].file).getParentDirectory() == consolidatedFolder();
        }
    };

    bool near (double a, double b, double tolerance) { return std::abs (a - b) < tolerance; }
    juce::String fixed (double v, int decimals) { return juce::String (v, decimals); }
    juce::String count (int n) { return juce::String (n); }

    //==============================================================================
    void oneItem (bool& pass, const Bench& bench)
    {
        // Half of these settings must end up in the file (offset, volume, channel swap, phase,
        // fades) and half must stay on the item (Gain knob, pan, the Tracks line). All are set to
        // unusual values so that a setting treated the wrong way shows up either in the samples or
        // in the fields.
        const int i = bench.addTone (0, 1.0, [] (Item& item)
        {
            item.offset = 0.5;
            item.length = 1.0;
            item.waveVolume = -6.0f;
            item.channelMode = 1;
            item.invertPhase = true;
            item.fadeIn = 0.1;
            item.fadeOut = 0.2;
            item.knobGain = 3.0f;
            item.pan = 0.5f;
            item.edgeVolume = -2.0f;
        });
        // The expected gain further down is -6 dB alone. If the 3 dB knob gain, the pan or the -2
        // dB line were rendered in as well, the sample comparison would fail.
        const auto e1 = bench.consolidate ({ i });

        const auto c = bench.readItemFile (i);
        const auto& s = bench.source;
        // 0.2 s to 0.7 s of the new file, between the fades: 0.7 s on in the
        // source (0.5 s offset), the channels swapped, inverted, 6 dB down.
        const float d0 = maxScaledDifference (c, 0, 9600, s, 1, 33600, 24000, -g6);
        // The second comparison takes the other source channel, so both halves of the swap are
        // proved. The stretch of 24000 frames from 9600 ends at 33600, clear of the fade-in that
        // ends at 4800 and the fade-out that starts at 38400.
        const float d1 = maxScaledDifference (c, 1, 9600, s, 0, 33600, 24000, -g6);
        const juce::String fileName = i >= 0 ? juce::File (bench.items()[(size_t) i].file).getFileName() : juce::String();
        check (pass, "consolidate one item: a new file with the window's changes in it (swap, invert, -6 dB)",
               e1.isEmpty() && bench.inConsolidatedFolder (i) && c.getNumChannels() == 2
                   && near (c.getNumSamples(), 48000, 4) && d0 < 0.001f && d1 < 0.001f,
               e1 + " " + fileName + " " + count (c.getNumChannels()) + " ch " + count (c.getNumSamples())
                   + " samples, diff " + fixed (d0, 5) + " / " + fixed (d1, 5));

        // Starting at 2 makes the check fail when the file has no samples or fewer than two
        // channels, because the real values are then not read.
        float a = 2.0f, b = 2.0f;
        if (c.getNumChannels() >= 2 && c.getNumSamples() > 0)
        {
            // The sums of both channels at the first and last frame must be close to zero, which
            // holds only if the fades were rendered into the file.
            const int last = c.getNumSamples() - 1;
            a = std::abs (c.getSample (0, 0)) + std::abs (c.getSample (1, 0));
            b = std::abs (c.getSample (0, last)) + std::abs (c.getSample (1, last));
        }
        check (pass, "...its fades are in the file", a < 0.001f && b < 0.01f, fixed (a, 4) + " " + fixed (b, 4));

        const bool exists = i >= 0 && i < (int) bench.items().size();
        // A copy, with a default item standing in when the index is not in the list; exists is
        // tested first in the check so that a default item cannot pass for a reset one.
        const auto item = exists ? bench.items()[(size_t) i] : Item();
        check (pass, "...the window is reset; place, length, Gain / Pan knobs and the Tracks line stay",
               exists && item.waveVolume == 0.0f && item.channelMode == 0 && ! item.invertPhase && item.fadeIn == 0.0
                   && item.fadeOut == 0.0 && item.offset == 0.0 && near (item.start, 1.0, 1.0e-9)
                   && near (item.length, 1.0, 1.0e-9) && item.knobGain == 3.0f && item.pan == 0.5f
                   && item.edgeVolume == -2.0f);

        // A single undo has to restore the file reference and the window's fields together; a
        // second undo step inside Consolidate would leave one of them changed here.
        bench.project.undo();
        const bool back = i >= 0 && i < (int) bench.items().size();
        check (pass, "...one undo step brings the item back as it was",
               back && juce::File (bench.items()[(size_t) i].file) == bench.tone && bench.items()[(size_t) i].channelMode == 1
                   && bench.items()[(size_t) i].invertPhase);
        bench.clearItems();
    }

    void reverseMonoSpeed (bool& pass, const Bench& bench)
    {
        // At speed 2 the 0.5 s on the Tracks use 1 s of source, from 1.0 s to 2.0 s. The new file
        // is therefore expected to hold 48000 frames, not 24000, with the speed still on the item.
        const int j = bench.addTone (0, 0.0, [] (Item& item)
        {
            item.offset = 1.0;
            item.length = 0.5;
            item.speed = 2.0;
            item.reverse = true;
            item.channelMode = 3;
        });
        const auto e2 = bench.consolidate ({ j });
        const auto c = bench.readItemFile (j);
        const auto& s = bench.source;

        // 1 s of source from 1.0 s, backwards: frame n holds source frame 95999 - n.
        float d = c.getNumChannels() > 0 ? 0.0f : 1.0f;
        // Samples 403 frames, 97 apart, instead of all of them. The two positions always add up to
        // 95999: k = 0 pairs 1000 with 94999, k = 402 pairs 39994 with 56005. A position outside
        // either buffer sets d to 1, which ends the loop and fails the check.
        for (int k = 0; k <= 402 && d < 1.0f; ++k)
        {
            const int n = 1000 + 97 * k, m = 94999 - 97 * k;
            if (c.getNumChannels() < 1 || n >= c.getNumSamples() || m >= s.getNumSamples() || s.getNumChannels() < 1)
                d = 1.0f;
            else
                d = std::max (d, std::abs (c.getSample (0, n) - s.getSample (0, m)));
        }

        const bool exists = j >= 0 && j < (int) bench.items().size();
        const auto item = exists ? bench.items()[(size_t) j] : Item();
        check (pass, "...reverse and a mono pick: a mono file, the source backwards; Speed stays live (1 s of source for 0.5 s on Tracks)",
               e2.isEmpty() && c.getNumChannels() == 1 && near (c.getNumSamples(), 48000, 4) && d < 0.002f && exists
                   && ! item.reverse && item.channelMode == 0 && near (item.speed, 2.0, 1.0e-9) && near (item.length, 0.5, 1.0e-9),
               e2 + " " + count (c.getNumChannels()) + " ch " + count (c.getNumSamples()) + " diff " + fixed (d, 5));
        bench.clearItems();
    }

    void glue (bool& pass, const Bench& bench)
    {
        // Places a from 0 to 1 s and b from 1.5 to 2.5 s on lane 0, so the glued item should be
        // 2.5 s (120000 frames) long with half a second of silence inside. The third item overlaps
        // a in time but lies on lane 1.
        const int a = bench.addTone (0, 0.0, [] (Item& item) { item.length = 1.0; });
        const int b = bench.addTone (0, 1.5, [] (Item& item)
        {
            item.length = 1.0;
            item.offset = 2.0;
            item.waveVolume = -6.0f;
        });
        const int other = bench.addTone (1, 0.0, [] (Item& item) { item.length = 0.5; });
        const int n = (int) bench.items().size();

        const auto e3 = bench.consolidate ({ a, b, other });
        // The old indices no longer hold after gluing, so the results are looked up by lane. If
        // two items were still on lane 0, g would be the later one and the item count would give
        // the failure away.
        int g = -1, o = -1;
        for (int k = 0; k < (int) bench.items().size(); ++k)
            (bench.items()[(size_t) k].lane == 0 ? g : o) = k;
        const auto c = bench.readItemFile (g);
        const auto& s = bench.source;

        // 1.05 s to 1.45 s lies in the empty stretch between the two items.
        float gap = c.getNumChannels() > 0 && c.getNumSamples() >= 69600 ? 0.0f : 1.0f;
        for (int k = 50400; k < 69600 && gap < 1.0f; ++k)
            gap = std::max (gap, std::abs (c.getSample (0, k)));
        // Compares 0.1 s to 0.9 s of the first item at unchanged level. Staying 0.1 s away from
        // the item's edges keeps the result independent of what happens at the joins.
        const float dA = maxScaledDifference (c, 0, 4800, s, 0, 4800, 38400, 1.0f);
        // The glued file's 1.6 s holds the second item's source at 2.1 s, 6 dB down.
        const float dB = maxScaledDifference (c, 0, 76800, s, 0, 100800, 38400, g6);

        // Three items went in and two should remain: the glued one and the one on the other lane,
        // which still gets a file of its own.
        const int after = (int) bench.items().size();
        const double glued = g >= 0 ? bench.items()[(size_t) g].length : -1.0;
        check (pass, "glue: two items on a Track become one from the first start to the last end, the gap silent, each with its own changes",
               e3.isEmpty() && after == n - 1 && g >= 0 && o >= 0 && near (bench.items()[(size_t) g].start, 0.0, 1.0e-9)
                   && near (glued, 2.5, 1.0e-9) && near (c.getNumSamples(), 120000, 4) && gap < 0.00001f && dA < 0.001f
                   && dB < 0.001f,
               e3 + " items " + count (after) + " len " + juce::String (glued) + " gap " + fixed (gap, 6) + " diffs "
                   + fixed (dA, 5) + " / " + fixed (dB, 5));
        check (pass, "...an item on another Track isn't glued to them",
               o >= 0 && near (bench.items()[(size_t) o].length, 0.5, 1.0e-9) && bench.inConsolidatedFolder (o));

        bench.project.undo();
        check (pass, "...undo brings both back", (int) bench.items().size() == n);
        bench.clearItems();
    }

    void fourChannels (bool& pass, const Bench& bench)
    {
        // The reference here is the quad file read back, not the shared tone, which has two
        // channels. Channel index 3 is compared because a render cut down to stereo would lose it;
        // with any other channel count d is 1 and the check fails.
        const auto quadFile = bench.folder.getChildFile ("quad.wav");
        writeTwoToneWav (rate, quadFile, 4, 1.0);
        const int q = bench.addItem (quadFile, 0, 0.0, [] (Item& item) { item.waveVolume = -6.0f; });
        const auto e4 = bench.consolidate ({ q });
        const auto c = bench.readItemFile (q);
        double quadRate = 0.0;
        const auto quad = readAudioFile (quadFile, quadRate);
        const float d = c.getNumChannels() == 4 ? maxScaledDifference (c, 3, 1000, quad, 3, 1000, 20000, g6) : 1.0f;
        check (pass, "...a 4-channel file stays 4 channels", e4.isEmpty() && c.getNumChannels() == 4 && d < 0.001f,
               e4 + " " + count (c.getNumChannels()) + " ch, diff " + fixed (d, 5));
        bench.clearItems();
    }

    void itemPlugin (bool& pass, const Bench& bench, const juce::PluginDescription& type)
    {
        // The outside effect lowers the level by 12 dB, so finding the tone at about a quarter of
        // its amplitude shows that the plug-in was rendered. The rebuild after adding it comes
        // before Consolidate.
        const int x = bench.addTone (0, 0.0, [] (Item& item) { item.length = 1.0; });
        const auto f = bench.project.getItems().getEffects().addItemEffect (x, type);
        bench.project.getItems().rebuildAllAudioItems();
        const auto e5 = bench.consolidate ({ x });
        const auto c = bench.readItemFile (x);
        const float d = maxScaledDifference (c, 0, 4800, bench.source, 0, 4800, 38400, g12);
        check (pass, "...an item plugin is rendered into the file and comes off the item (CPU saved)",
               f.isEmpty() && e5.isEmpty() && d < 0.002f && x >= 0 && x < (int) bench.items().size()
                   && bench.items()[(size_t) x].fx.isEmpty(),
               f + e5 + " diff " + fixed (d, 5));
        bench.clearItems();
    }

    using Points = std::vector<SessionRecords::EnvelopePoint>;

    // Replaces the points of the item's first envelope and then updates the item's envelopes from
    // the model. The item index must be valid; an item without envelopes keeps its model as it is.
    void setEnvelopePoints (const Bench& bench, int item, const Points& points)
    {
        bench.project.applyEdit ({}, [item, &points] (SessionModel& m)
        {
            auto& envelopes = m.audioItems[(size_t) item].envelopes;
            if (! envelopes.empty())
                envelopes.front().points = points;
        });
        bench.project.getItems().getEffects().updateItemEnvelopes (item);
    }

    // The difference is signed: the first level must be the louder one, so -10 / -34 dB passes and
    // -34 / -10 dB fails. The margin is 1.5 dB either way.
    bool differBy24 (std::pair<float, float> levels) { return std::abs (levels.first - levels.second - 24.0f) < 1.5f; }
    juce::String levelsText (std::pair<float, float> levels)
    {
        return fixed (levels.first, 1) + " / " + fixed (levels.second, 1);
    }

    /** The panel with the item's envelope drawn, for a person to look at. */
    void writeEnvelopePicture (const Bench& bench, int y, double t0, const Points& points)
    {
        // These points serve the drawing only. The caller's points are put back at the end,
        // because the Consolidate check that follows measures the step they describe.
        setEnvelopePoints (bench, y, { { t0, 0.8f }, { t0 + 0.25, 0.95f }, { t0 + 0.5, 0.35f }, { t0 + 0.8, 0.6f }, { t0 + 1.0, 0.6f } });
        bench.project.getLanes().setLaneHeight (0, 160);
        {
            TracksPanel panel (bench.project);
            panel.setSize (900, 420);
            panel.setPixelsPerBeat (120.0);
            panel.setScrollBeats (3.0);
            panel.repaint();

            juce::Image picture (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
            {
                // The graphics context lives in its own block so that drawing is finished before
                // the image is encoded.
                juce::Graphics g (picture);
                panel.paintEntireComponent (g, true);
            }
            const auto png = FeatureTests::pictureFile ("item_envelope.png");
            // A JUCE file stream appends to an existing file, so an old picture has to go first. A
            // stream that can't be opened just means no picture; the check's verdict does not
            // depend on it.
            png.deleteFile();
            juce::FileOutputStream stream (png, 16384);
            if (stream.openedOk())
                juce::PNGImageFormat().writeImageToStream (picture, stream);
        }
        setEnvelopePoints (bench, y, points);
    }

    /** Without an envelope made the checks after the first are not printed. */
    void itemEnvelope (bool& pass, const Bench& bench, const juce::PluginDescription& type)
    {
        auto& project = bench.project;
        auto& effects = project.getItems().getEffects();
        const int y = bench.addTone (0, 1.0, [] (Item& item) { item.length = 1.0; });
        effects.addItemEffect (y, type);
        project.getItems().rebuildAllAudioItems();

        juce::String target;
        int r = -1;
        // Looks for a parameter named "Gain" in any letter case and falls back on the first
        // automatable one. Without a plug-in or parameter, target stays empty and r stays -1,
        // which the first check reports as a failure.
        const auto plugins = effects.getItemEffects (y);
        if (! plugins.empty() && plugins.front() != nullptr && plugins.front()->getNumAutomatableParameters() > 0)
        {
            const auto& parameters = plugins.front()->getAutomatableParameters();
            auto* chosen = parameters.getFirst().get();
            for (auto* parameter : parameters)
                if (parameter->getParameterName().equalsIgnoreCase ("Gain"))
                    chosen = parameter;
            target = project.getTargets().getParameterTarget (*plugins.front(), chosen->paramID);
            r = effects.addItemTargetEnvelope (target);
        }
        // Reads the model anew at each call and returns a copy, so the result stays usable across
        // later edits; an item that is not there gives an empty list.
        const auto envelopes = [&bench, y]
        {
            return y >= 0 && y < (int) bench.items().size() ? bench.items()[(size_t) y].envelopes
                                                           : std::vector<SessionRecords::Envelope>();
        };
        check (pass, "item envelope: a plugin in an item gives an item: target, Automate makes an envelope across the item",
               target.startsWith ("item:") && r == 0 && envelopes().size() == 1 && envelopes().front().points.size() == 2,
               target);
        if (r != 0)
            return;

        const auto& item = bench.items()[(size_t) y];
        // Envelope times run from the item's offset as heard after Speed: an offset of 2.0 s at
        // speed 2 would give t0 = 1.0. The lower limit of 0.01 prevents a division by zero.
        const double t0 = item.offset / std::max (item.speed, 0.01);
        // A step from 1.0 down to 0.0 within half a millisecond in the middle of the 1-s item.
        // Levels are measured from 0.1 to 0.4 s and from 0.6 to 0.9 s of the item, well away from
        // the step.
        const Points halves { { t0, 1.0f }, { t0 + 0.5, 1.0f }, { t0 + 0.5005, 0.0f }, { t0 + 1.0, 0.0f } };
        setEnvelopePoints (bench, y, halves);

        const auto played = renderEnvelopeLevels (rate, project, bench.folder, 1.1, 1.4, 1.6, 1.9);
        check (pass, "...it plays: the first half at 0 dB, the second 24 dB down", differBy24 (played), levelsText (played) + " dB");

        // Only the start changes, not the points. The measuring windows move on by the same
        // second, so the 24 dB difference remains only if the envelope times belong to the item
        // and not to the timeline.
        bench.edit (y, [] (Item& moved) { moved.start = 2.0; });
        const auto moved = renderEnvelopeLevels (rate, project, bench.folder, 2.1, 2.4, 2.6, 2.9);
        check (pass, "...moving the item takes its automation along", differBy24 (moved), levelsText (moved) + " dB");

        ProjectDocument::SaveOptions options;
        options.adopt = true;
        const auto saved = bench.folder.getChildFile ("env.tlv");
        project.getDocument().saveProject (saved, options);
        {
            // A second session reads the saved file, in a block of its own so that it is closed
            // before the work on the first one goes on. Four points, not the two made by Automate,
            // show that the edited envelope was saved.
            Session reopened (project.engine, saved);
            const auto& items = reopened.getModel().audioItems;
            const auto& ours = envelopes();
            check (pass, "...saved with the project",
                   ! items.empty() && items.front().envelopes.size() == 1 && items.front().envelopes.front().points.size() == 4
                       && ! ours.empty() && items.front().envelopes.front().param == ours.front().param);
        }

        writeEnvelopePicture (bench, y, t0, halves);

        const auto e6 = bench.consolidate ({ y });
        const auto c = bench.readItemFile (y);
        // The new file begins at the item's start, so the windows are 0.1 to 0.4 s and 0.6 to 0.9
        // s here, where the project renders used 2.1 to 2.4 s and 2.6 to 2.9 s.
        const std::pair<float, float> rendered { bufferRmsDb (rate, c, 0.1, 0.4), bufferRmsDb (rate, c, 0.6, 0.9) };
        const bool exists = y >= 0 && y < (int) bench.items().size();
        check (pass, "...Consolidate renders the automation in and removes it with the plugin",
               e6.isEmpty() && differBy24 (rendered) && exists && bench.items()[(size_t) y].envelopes.empty()
                   && bench.items()[(size_t) y].fx.isEmpty(),
               e6 + " " + levelsText (rendered));
    }
} // namespace

bool consolidate (engine::Engine& engine)
{
    bool pass = true;
    const auto folder = temporaryFolder().getChildFile ("tolva consolidate test");
    // Removes what an interrupted run may have left, so that old files can't be taken for new
    // ones.
    folder.deleteRecursively();
    folder.createDirectory();
    const auto tone = folder.getChildFile ("tone.wav");
    // Four seconds cover the furthest source read by the phases, the glued item that runs from 2.0
    // s to 3.0 s.
    writeTwoToneWav (rate, tone, 2, 4.0);
    double toneRate = 0.0;
    auto source = readAudioFile (tone, toneRate);

    auto project = std::make_unique<Session> (engine);
    // Never written: it tells Consolidate where its files go.
    project->setProjectFile (folder.getChildFile ("test.tlv"));
    const Bench bench { folder, tone, std::move (source), *project };

    oneItem (pass, bench);
    reverseMonoSpeed (pass, bench);
    glue (pass, bench);
    fourChannels (pass, bench);

    // Without the effect the plug-in phases are reported as skipped and pass keeps the result of
    // the phases before.
    const auto type = findOutsideTestPlugin (engine, "TOLVA_TEST_EFFECT");
    if (! type)
        SelfTest::skipped ("consolidate with a plugin", missingOutsideTestPlugin ("TOLVA_TEST_EFFECT") + " (a -12 dB VST3)");
    else
    {
        itemPlugin (pass, bench, *type);
        itemEnvelope (pass, bench, *type);
    }

    folder.deleteRecursively();
    SelfTest::printLine (pass ? "PASS" : "FAIL");
    // From here on bench refers to a session that no longer exists, so nothing after this may use
    // it.
    project.reset();
    return pass;
}
} // namespace FeatureTests
