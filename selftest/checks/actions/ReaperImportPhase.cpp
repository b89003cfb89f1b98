// A REAPER project brought into a new project end to end: tracks, folders,
// colours, levels, sends, items with their takes, envelopes, markers and what
// was left out. The project text is written here so that every line it
// exercises is visible next to the check that reads its result.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ModelProbes.h"
#include "selftest/feature/TestAudioFiles.h"

#include "session/Session.h"
#include "session/ops/SessionAutomation.h"
#include "session/ops/SessionTempo.h"
#include "interchange/reaper/ReaperImport.h"

#include "engine/hosting/AutomatableParameter.h"

namespace FeatureTests::actionsPhases
{
namespace
{
    /** The project: nesting by two blanks a level, blocks closed by ">" alone. */
    juce::String reaperProjectText()
    {
        juce::StringArray lines;
        int depth = 0;
        auto line = [&] (const juce::String& text) { lines.add (juce::String::repeatedString ("  ", depth) + text); };
        // The opener is written at the current depth before the step inwards, and close steps back
        // first, so that ">" lines up with its opener. Each open needs its own close, or
        // everything after it nests one level too deep.
        auto open = [&] (const juce::String& text) { line ("<" + text); ++depth; };
        auto close = [&] { --depth; line (">"); };

        open ("REAPER_PROJECT 0.1 \"7.27/win64\" 1733500000");
        line ("TEMPO 100 3 4");
        line ("MASTER_VOLUME 0.5 0 -1 -1 1");
        // Number 2 appears twice: the named line starts a region at 6 s and the unnamed one ends
        // it at 9 s, so these three lines come to one marker and one region.
        line ("MARKER 1 4 \"Scene 1\" 0 0 1");
        line ("MARKER 2 6 \"Reel\" 1 0 1");
        line ("MARKER 2 9 \"\" 1");
        open ("TEMPOENVEX");
        line ("ACT 1 -1");
        // The point at 0 s repeats the project's own tempo, so one tempo change is expected, not
        // two. At 100 bpm, 12 s is 12 * 100 / 60 = beat 20.
        line ("PT 0 100 1");
        line ("PT 12 120 1");
        close();

        auto wave = [&] (const juce::String& file)
        {
            open ("SOURCE WAVE");
            line ("FILE \"" + file + "\"");
            close();
        };

        open ("TRACK {1}");
        line ("NAME \"Dialogue\"");
        // PEAKCOL 16777471 is 0x010000FF with red in the lowest byte, hence 0xffff0000 in the
        // check. ISBUS 1 1 opens the folder that ISBUS 2 -1 on DX 2 closes. Volumes are factors:
        // 0.5 is 20 * log10 (0.5) = -6.02 dB.
        for (auto* l : { "PEAKCOL 16777471", "VOLPAN 0.5 -0.25 -1 -1 1", "MUTESOLO 0 0 0", "ISBUS 1 1", "NCHAN 2", "MAINSEND 1 0" })
            line (l);
        close();

        open ("TRACK {2}");
        line ("NAME \"DX 1\"");
        for (auto* l : { "PEAKCOL 16576", "VOLPAN 1 0 -1 -1 1", "MUTESOLO 0 1 0", "ISBUS 0 0", "MAINSEND 1 0" })
            line (l);
        open ("ITEM");
        // The item's volume of 0.5 has to arrive as edgeVolume, with knobGain left at 0 dB. Fade
        // shapes are renumbered on the way: 1 is expected as type 2, and 5 as type 4.
        for (auto* l : { "POSITION 2", "LENGTH 3", "LOOP 0", "FADEIN 1 0.5 0 1 0 0", "FADEOUT 5 0.25 0 1 0 0", "MUTE 0 0",
                         "NAME \"a\"", "VOLPAN 0.5 0 1 -1", "SOFFS 1", "PLAYRATE 1 1 0 -1 0 0.0025" })
            line (l);
        wave ("media/a.wav");
        close();
        close();

        open ("TRACK {3}");
        line ("NAME \"DX 2\"");
        for (auto* l : { "VOLPAN 1 0 -1 -1 1", "ISBUS 2 -1", "MAINSEND 1 0" })
            line (l);
        open ("ITEM");
        // The ordinary fade-out length is 0; the third value, 0.1, is the automatic crossfade, and
        // that is the length expected as fadeOut.
        for (auto* l : { "POSITION 6", "LENGTH 2", "LOOP 1", "FADEIN 0 0 0 1 0 0", "FADEOUT 0 0 0.1 1 0 0", "MUTE 1 0",
                         "VOLPAN 1 0 1 -1", "SOFFS 0", "PLAYRATE 1 1 0 -1 0 0.0025" })
            line (l);
        wave ("media/a.wav");
        // TAKE SEL makes this second take the active one, so its values count and not those of the
        // first. TAKEVOLPAN has the pan (0.3) before the volume (0.5). In PLAYRATE, 1.5 is the
        // speed, 0 is expected as stretch 0, and 2 is the pitch.
        for (auto* l : { "TAKE SEL", "NAME \"b reversed\"", "TAKEVOLPAN 0.3 0.5 -1", "SOFFS 0.5", "PLAYRATE 1.5 0 2 -1 0 0.0025" })
            line (l);
        open ("SOURCE SECTION");
        for (auto* l : { "LENGTH 10", "STARTPOS 0", "OVERLAP 0", "MODE 3" })
            line (l);
        // reaperImport writes b.wav only into the media folder, so this absolute path leads
        // nowhere and the import has to go by the file name.
        wave ("C:\\gone\\b.wav");
        close();
        close();
        open ("ITEM");
        for (auto* l : { "POSITION 9", "LENGTH 1", "VOLPAN 1 0 1 -1" })
            line (l);
        // No file of this name is written, so the item counts as missing and must leave nothing in
        // the model; otherwise lastItemOn would return it in place of the reversed take.
        wave ("D:\\nowhere\\missing.wav");
        close();
        close();

        open ("TRACK {4}");
        line ("NAME \"Music\"");
        for (auto* l : { "VOLPAN 1 0 -1 -1 1", "ISBUS 0 0", "MAINSEND 1 0" })
            line (l);
        open ("VOLENV2");
        // The last value of the middle point makes it square: 0.5 has to hold from 4 s right up to
        // 8 s instead of sliding back to 1.
        for (auto* l : { "ACT 1 -1", "VOLTYPE 0", "PT 0 1 0", "PT 4 0.5 1", "PT 8 1 0" })
            line (l);
        close();
        open ("PANENV2");
        for (auto* l : { "ACT 1 -1", "PT 0 0 0", "PT 2 -1 0" })
            line (l);
        close();
        open ("FXCHAIN");
        open ("VST \"VST3: Pro-Q 3 (FabFilter)\" \"FabFilter Pro-Q 3.vst3\" 0 \"\" 123");
        line ("ZmFrZQ==");
        close();
        close();
        open ("ITEM");
        line ("POSITION 0");
        line ("LENGTH 4");
        open ("SOURCE MIDI");
        // A MIDI item is expected in the notes alone, so it is not one of the 3 audio items
        // counted.
        for (auto* l : { "HASDATA 1 960 QN", "E 0 90 3c 60", "E 960 80 3c 00" })
            line (l);
        close();
        close();
        open ("ITEM");
        for (auto* l : { "POSITION 1", "LENGTH 2", "VOLPAN 1 0 1 -1" })
            line (l);
        wave ("c.wav");
        close();
        close();

        open ("TRACK {5}");
        line ("NAME \"Reverb\"");
        // A send is written on the track that receives it. The leading 1 is the sender's index
        // counted from zero, so it means DX 1, and 0.5 is the level. MAINSEND 0 takes this track
        // off the Master.
        for (auto* l : { "VOLPAN 1 0 -1 -1 1", "ISBUS 0 0", "MAINSEND 0 0", "AUXRECV 1 0 0.5 0 0 0 0 0 0 -1:U 0 -1 ''" })
            line (l);
        close();
        close();

        // The last line gets its line end too, since joining only puts them between lines.
        return lines.joinIntoString ("\r\n") + "\r\n";
    }

    // The comparison is strict, so a NaN or a difference equal to the tolerance fails.
    bool near (double a, double b, double tolerance)     { return std::abs (a - b) < tolerance; }

    /** The last audio item on the Track of that name; null when none. */
    const SessionRecords::AudioItem* lastItemOn (const Session& s, const juce::String& laneName)
    {
        // A negative lane means the name wasn't found; the test in the loop then keeps any item
        // from matching. The pointer returned leads into the model, so it holds only while the
        // Session lives and its items stay as they are.
        const int lane = laneIndex (s, laneName);
        const SessionRecords::AudioItem* found = nullptr;
        for (const auto& item : s.getModel().audioItems)
            if (lane >= 0 && item.lane == lane)
                found = &item;
        return found;
    }

    /** The automation clips on the Track whose target ends so. */
    std::vector<const SessionRecords::AutomationClip*> clipsOn (const Session& s, const juce::String& laneName,
                                                                 const juce::String& targetEnd)
    {
        // Comparing only the end, such as ":vol" or ":pan", spares the caller the part of the
        // target before it. An unknown Track gives an empty list.
        const int lane = laneIndex (s, laneName);
        std::vector<const SessionRecords::AutomationClip*> found;
        for (const auto& clip : s.getModel().automationClips)
            if (lane >= 0 && clip.lane == lane && clip.target.endsWith (targetEnd))
                found.push_back (&clip);
        return found;
    }

    // Reads the imported Session without changing its content. Lookups can fail, so each pointer
    // is tested first in its condition: a Track or item that didn't come in then fails its check
    // instead of being dereferenced.
    void checkImport (bool& pass, Session& s, const ReaperImportResult& r, int lanesBefore)
    {
        const auto& model = s.getModel();
        const int lanes = (int) model.lanes.size();
        const auto firstName = lanes > 0 ? model.lanes[0].name : juce::String();
        // lanesBefore has to be at least 1, or there would have been no default Tracks to replace
        // and the check would prove nothing.
        check (pass, "rpp: into an empty project the default Tracks make way",
               lanesBefore >= 1 && lanes == 5 && firstName == "Dialogue",
               juce::String (lanesBefore) + " -> " + juce::String (lanes) + " " + firstName);

        check (pass, "rpp: read, 5 tracks", r.error.isEmpty() && r.tracks == 5 && lanes == 5, r.error);

        const auto changes = s.getTempoChanges();
        const auto signature = s.getTempo().getTimeSignatureText();
        const double bpm = s.getTempo().getBpm();
        check (pass, "...tempo 100, 3/4, a tempo change at 12 s (beat 20) to 120",
               near (bpm, 100.0, 0.01) && signature.startsWith ("3") && changes.size() == 1
                   && near (changes[0].first, 20.0, 0.01) && near (changes[0].second, 120.0, 0.01),
               juce::String (bpm) + " " + signature);

        // Mixer track 0 is the Master, so a Track's own one is 1 or higher; the >= 1 tests below
        // also catch names that weren't found.
        const int dialogue = laneMixer (s, "Dialogue"), dx1 = laneMixer (s, "DX 1"), dx2 = laneMixer (s, "DX 2");
        const int music = laneMixer (s, "Music"), reverb = laneMixer (s, "Reverb");
        check (pass, "...each track its own Mixer track, named",
               dialogue >= 1 && dx1 >= 1 && dialogue != dx1 && model.getInsertName (dialogue) == "Dialogue" && model.routeToMixer);

        const float volume = s.getMixer().getInsertVolumeDb (dialogue);
        check (pass, "...volume / pan of the track",
               dialogue >= 1 && near (volume, -6.02, 0.05) && near (s.getMixer().getInsertPan (dialogue), -0.25, 0.01),
               juce::String (volume));

        const int dialogueLane = laneIndex (s, "Dialogue"), dx1Lane = laneIndex (s, "DX 1");
        const auto colour = dialogueLane >= 0 ? model.lanes[(size_t) dialogueLane].colour : juce::Colour();
        check (pass, "...its own colour (red), solo",
               colour == juce::Colour (0xffff0000) && dx1Lane >= 0 && model.lanes[(size_t) dx1Lane].solo,
               colour.toString().toUpperCase());

        // -2 stands for a Track that wasn't found. It has to differ from -1, which means
        // unplugged, or a missing Reverb would pass the check for having no master send.
        auto destination = [&s] (int insert) { return insert >= 1 ? s.getMixer().getInsertDestination (insert) : -2; };
        check (pass, "...folder: its children play into its Mixer track",
               dialogue >= 1 && destination (dx1) == dialogue && destination (dx2) == dialogue
                   && destination (dialogue) == 0 && destination (music) == 0);
        check (pass, "...no master send: unplugged", destination (reverb) == -1);

        const auto sends = dx1 >= 1 ? s.getMixer().getInsertSends (dx1) : std::vector<std::pair<int, float>>();
        check (pass, "...send DX 1 -> Reverb at -6 dB",
               r.sends == 1 && sends.size() == 1 && reverb >= 1 && sends[0].first == reverb && near (sends[0].second, -6.02, 0.1),
               sends.empty() ? juce::String ("none") : juce::String (sends[0].second));

        check (pass, "...Master volume", near (s.getMixer().getMasterVolumeDb(), -6.02, 0.05));

        // The three are a.wav, b.wav and c.wav.
        check (pass, "...items: 3 in, 1 missing (b.wav found by name next to the project's media)",
               r.audioItems == 3 && r.missingItems == 1 && r.missingMedia.contains ("missing.wav"),
               juce::String (r.audioItems) + " / " + juce::String (r.missingItems) + " " + r.missingMedia.joinIntoString (","));

        const auto* a = lastItemOn (s, "DX 1");
        check (pass, "...item: position, length, offset, fades and shapes, trim",
               a != nullptr && near (a->start, 2.0, 1e-6) && near (a->offset, 1.0, 1e-6) && near (a->length, 3.0, 1e-6)
                   && near (a->fadeIn, 0.5, 1e-6) && a->fadeInType == 2 && near (a->fadeOut, 0.25, 1e-6) && a->fadeOutType == 4
                   && near (a->edgeVolume, -6.02, 0.05) && near (a->knobGain, 0.0, 0.01));

        const auto* b = lastItemOn (s, "DX 2");
        check (pass, "...the active take: reversed, its volume / pan / rate / pitch, loop, muted, auto-crossfade length",
               b != nullptr && b->reverse && juce::File (b->file).getFileName() == "b.wav" && near (b->knobGain, -6.02, 0.05)
                   && near (b->pan, 0.3, 0.01) && near (b->speed, 1.5, 1e-6) && b->stretch == 0 && near (b->pitch, 2.0, 0.01)
                   && b->loop && b->muted && near (b->fadeOut, 0.1, 1e-6));

        const auto* e = lastItemOn (s, "Music");
        check (pass, "...relative path next to the project", e != nullptr && juce::File (e->file).getFileName() == "c.wav");

        const auto volumeClips = clipsOn (s, "Music", ":vol"), panClips = clipsOn (s, "Music", ":pan");
        check (pass, "...volume and pan envelopes: automation clips on the track",
               r.envelopes == 2 && volumeClips.size() == 1 && panClips.size() == 1);

        // Beats are the clip's start plus the point's position. The next point, at 8 s, is at 8 *
        // 100 / 60 = beat 13.33, so a point between 13.0 and 13.34 must still carry the value of
        // points[1], set at 4 s. A plain ramp would have no such point.
        bool held = false;
        if (! volumeClips.empty() && volumeClips.back()->points.size() >= 2)
        {
            const auto& clip = *volumeClips.back();
            for (const auto& point : clip.points)
            {
                const double beat = clip.start + point.position;
                held = held || (beat > 13.0 && beat < 13.34 && near (point.value, clip.points[1].value, 1e-4));
            }
        }
        check (pass, "...a square point holds until the next one", held);

        // -999 lies outside any pan, so an envelope or parameter that isn't found can't pass.
        // Points hold values from 0 to 1, which the parameter's own range turns back into a pan.
        // The sign is turned round for envelopes only: the track's VOLPAN of -0.25 stays -0.25.
        double panValue = -999.0;
        const engine::AutomatableParameter* panParameter = nullptr;
        if (! panClips.empty() && ! panClips.back()->points.empty())
            if ((panParameter = s.getAutomation().resolveParameterTarget (panClips.back()->target)) != nullptr)
                panValue = panParameter->getValueRange().convertFrom0to1 ((float) panClips.back()->points.back().value);
        check (pass, "...pan envelope: REAPER's +1 is left (the file's -1 = right)",
               panParameter != nullptr && near (panValue, 1.0, 0.01), juce::String (panValue));

        const auto& markers = model.markers;
        check (pass, "...markers and regions come in",
               r.markers == 1 && r.regions == 1 && markers.size() == 2 && markers[0].name == "Scene 1"
                   && near (markers[0].start, 4.0, 1e-9) && markers[1].end > markers[1].start && markers[1].name == "Reel"
                   && near (markers[1].end, 9.0, 1e-9));

        // Both markers and regions came in, so the notes must not mention them. The note on takes
        // comes from the DX 2 item, which has two.
        const auto notes = r.notes.joinIntoString ("\n");
        check (pass, "...what's left out is listed: MIDI, plugins, takes",
               ! notes.contains ("marker") && notes.contains ("MIDI item") && notes.contains ("active take")
                   && r.pluginsNotLoaded.contains ("Music: Pro-Q 3 (FabFilter) - not installed as VST3"),
               notes);
    }
}

// Puts the project and its media on disk, imports them into a new Session and hands the result to
// checkImport. Leftovers of an earlier run are deleted first, since an old file could satisfy a
// lookup that should fail.
void reaperImport (bool& pass, engine::Engine& engine)
{
    const auto folder = temporaryFolder().getChildFile ("tolva-rpp-test");
    folder.deleteRecursively();
    folder.getChildFile ("media").createDirectory();
    for (auto* name : { "media/a.wav", "media/b.wav", "c.wav" })
        writeQuietSineWav (folder.getChildFile (name), 10.0);
    const auto rpp = folder.getChildFile ("test.rpp");
    // A null line ending leaves the text's own CR LF as they are; the file is UTF-8 without a byte
    // order mark.
    rpp.replaceWithText (reaperProjectText(), false, false, nullptr);

    {
        // The inner scope ends the Session before the folder is deleted, because Windows refuses
        // to delete files that are still open. The Tracks are counted before the import replaces
        // them.
        auto session = std::make_unique<Session> (engine);
        const int lanesBefore = (int) session->getModel().lanes.size();
        const auto result = session->importReaperProject (rpp);
        checkImport (pass, *session, result, lanesBefore);
    }
    folder.deleteRecursively();
}
} // namespace FeatureTests::actionsPhases
