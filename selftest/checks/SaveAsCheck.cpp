/*
 * Saves, copies, moves and reopens real projects in a temporary folder and checks where the files
 * end up, what the projects point to and which project stays open. Media goes through three steps
 * in a fixed order: planMediaCopy lists the copies, they are carried out, and the plan's relink
 * map is given to saveProject. The steps build on each other: later plans depend on the files
 * earlier ones left in the same folders, and the import checks on the names already taken in the
 * project's folder. The first block covers saving and moving, the second the project's own folder
 * and imports.
 */
#include "selftest/checks/SaveAsCheck.h"

#include "builtin/instruments/sampler/TolvaSamplerPlugin.h"
#include "engine/model/Engine.h"
#include "engine/model/EngineBehaviour.h"
#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/ModelProbes.h"
#include "selftest/feature/ProjectFixtures.h"
#include "selftest/feature/TestAudioFiles.h"
#include "session/ProjectDocument.h"
#include "session/Session.h"
#include "session/import/MediaImport.h"
#include "session/media/MediaCopy.h"
#include "session/media/ProjectMedia.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionLanes.h"
#include "settings/Settings.h"
#include "ui/main/SaveAsWindow.h"

namespace FeatureTests
{
namespace
{
using SaveOptions = ProjectDocument::SaveOptions;

// With adopt the session moves on to the written file; without it the session stays in the project
// it had. The map leads from old to new media paths, and an empty one changes none. For ownFolder
// the callers pass 1 to give the project its own folder, 0 to take it away and -1 to leave that as
// it is.
SaveOptions options (bool adopt, bool withoutMedia, std::map<juce::File, juce::File> relocated, int ownFolder)
{
    SaveOptions o;
    o.adopt = adopt;
    o.withoutMedia = withoutMedia;
    o.relocated = std::move (relocated);
    o.ownFolder = ownFolder;
    return o;
}

// Every planned copy made the plain way (the plan's own folders made first).
void carryOut (const MediaCopy::Plan& plan)
{
    for (const auto& [source, destination] : plan.copies)
    {
        destination.getParentDirectory().createDirectory();
        source.copyFileTo (destination);
    }
}

// Lanes that are already there count towards the total. A negative answer from addLane ends the
// loop, which would otherwise never finish.
void ensureLanes (Session& session, int count)
{
    while ((int) session.getModel().lanes.size() < count)
        if (session.getLanes().addLane() < 0)
            return;
}

// Without items the answer is an empty File, which equals none of the expected paths, so a
// comparison fails instead of reading past the end.
juce::File firstItemFile (const Session& session)
{
    const auto& items = session.getModel().audioItems;
    return items.empty() ? juce::File() : juce::File (items.front().file);
}

// Gives the first channel that has a sample, or -1. Callers must rule out -1 before using it as an
// index, since cast to size_t it becomes a huge number.
int sampleChannelIndex (const Session& session)
{
    const auto& channels = session.getModel().channels;
    for (size_t i = 0; i < channels.size(); ++i)
        if (channels[i].sample.isNotEmpty())
            return (int) i;
    return -1;
}

// The tone is written under toneName and then copied to the wanted place, so different sounds can
// share one file name in different folders. The path comes back whether or not the copy worked.
juce::File copyTone (const juce::String& toneName, int channels, double seconds, float amplitude, const juce::File& to)
{
    to.getParentDirectory().createDirectory();
    writeTone (toneName, channels, seconds, amplitude).copyFileTo (to);
    return to;
}

// The callback fills a local array by reference and the array is returned straight after, so this
// relies on bring giving its answer before it returns.
juce::Array<juce::File> bringAll (Session& session, const juce::Array<juce::File>& files, int kind)
{
    juce::Array<juce::File> brought;
    MediaImport::bring (session, files, (MediaImport::Kind) kind,
                        [&brought] (const MediaImport::Brought& answer) { brought.addArray (answer.usable()); },
                        std::numeric_limits<juce::int64>::max());
    return brought;
}

// Compares paths only: a file at any depth below the folder counts, the folder itself doesn't, and
// nothing has to exist on disk.
bool inside (const juce::File& file, const juce::File& folder)
{
    return file.isAChildOf (folder);
}

// The project-wide import settings this check changes, put back at the end.
struct KeptImportSettings
{
    // Both values are read when the object is made, so it must be made before the settings are
    // changed. An empty text stands for a setting that had no value.
    juce::String audio = settings::getString ("import.copyAudio", {});
    juce::String video = settings::getString ("import.copyVideo", {});
    ~KeptImportSettings()
    {
        // A setting that had no value gets true for audio and false for video, so after the check
        // both keys are written.
        settings::set ("import.copyAudio", audio.isEmpty() ? juce::var (true) : juce::var (audio));
        settings::set ("import.copyVideo", video.isEmpty() ? juce::var (false) : juce::var (video));
    }
};
} // namespace

bool saveAs (engine::Engine& engine)
{
    bool pass = true;
    const auto work = temporaryFolder().getChildFile ("tolva_saveas_test");
    // Leftovers of an interrupted run would take names such as Dialogue.wav and upset the checks
    // for new names and absent files.
    work.deleteRecursively();
    work.createDirectory();
    const auto at = [&work] (const juce::String& path) { return work.getChildFile (path); };

    const auto elsewhere = at ("Elsewhere");
    elsewhere.createDirectory();
    const auto dialogue = copyTone ("tolva_saveas_tone.wav", 2, 1.0, 0.25f, at ("Elsewhere/Dialogue.wav"));

    {
        Session s1 (engine);
        // Lanes 0 and 1 take the same file twice, lane 2 is for the second Dialogue.wav further
        // down.
        ensureLanes (s1, 3);
        s1.getItems().getAudio().addAudioItem (dialogue, 0, 0.0);
        s1.getItems().getAudio().addAudioItem (dialogue, 1, 2.0);

        const auto v3 = at ("A/Show v3.tlv");
        auto error = s1.getDocument().saveProject (v3, options (true, false, {}, -1));
        check (pass, "Save as a project: written, and you're in it",
               error.isEmpty() && v3.existsAsFile() && s1.getProjectFile() == v3);

        // The plan counts files and not items: two items on one file make one copy and one entry
        // in the relink map.
        auto plan = SaveAsComponent::planMediaCopy (s1, at ("B"));
        check (pass, "plan: one file to copy (used twice), none inside",
               plan.fileCount == 1 && plan.copies.size() == 1 && plan.insideCount == 0,
               juce::String ((int) plan.copies.size()) + " copies");
        carryOut (plan);
        const auto copyFile = at ("B/Show copy.tlv");
        // Without adopt the new paths go into the written file only. The open session must still
        // be in v3 with its item on the file in Elsewhere, which the next check looks at.
        error = s1.getDocument().saveProject (copyFile, options (false, false, plan.relink, -1));
        check (pass, "Save a copy: written", error.isEmpty() && copyFile.existsAsFile());
        check (pass, "...you stay in the project you had", s1.getProjectFile() == v3 && firstItemFile (s1) == dialogue);
        const auto copied = audioItemFiles (copyFile);
        check (pass, "...the copy points to the copied audio",
               copied.size() == 2 && juce::File (copied[0]) == at ("B/Audio/Dialogue.wav")
                   && at ("B/Audio/Dialogue.wav").existsAsFile(),
               copied.joinIntoString (", "));
        // B/Audio/Dialogue.wav is there from the copy before, so it is used again. The relink
        // entry is still needed, or a project saved in B would point back to Elsewhere.
        plan = SaveAsComponent::planMediaCopy (s1, at ("B"));
        check (pass, "...again into the same folder: nothing to copy", plan.copies.empty() && plan.relink.size() == 1);

        // This one is mono and half as long. The first Dialogue.wav already has its copy in B, so
        // the only copy planned is the new file, under the next free name.
        const auto otherDialogue = copyTone ("tolva_saveas_tone2.wav", 1, 0.5, 0.25f, at ("Other/Dialogue.wav"));
        s1.getItems().getAudio().addAudioItem (otherDialogue, 2, 0.0);
        plan = SaveAsComponent::planMediaCopy (s1, at ("B"));
        const auto firstName = plan.copies.empty() ? juce::String() : plan.copies.front().second.getFileName();
        check (pass, "...a different file of the same name gets its own name",
               plan.copies.size() == 1 && firstName == "Dialogue 2.wav", firstName);

        // C is still empty, so this time both files have to be copied. Adopting with the relink
        // map changes the paths in the open model too, not just in the saved file.
        plan = SaveAsComponent::planMediaCopy (s1, at ("C"));
        carryOut (plan);
        const auto v4 = at ("C/Show v4.tlv");
        error = s1.getDocument().saveProject (v4, options (true, false, plan.relink, -1));
        check (pass, "Save as a project with the media copied: written", error.isEmpty() && s1.getProjectFile() == v4);
        {
            const auto& items = s1.getModel().audioItems;
            const bool bothInside = items.size() >= 2 && inside (juce::File (items[0].file), at ("C"))
                                    && inside (juce::File (items[1].file), at ("C"));
            check (pass, "...the open project uses the copies", bothInside, firstItemFile (s1).getFullPathName());
        }
        // The items now point into C, so planning for C again must count each file as inside and
        // copy none.
        plan = SaveAsComponent::planMediaCopy (s1, at ("C"));
        check (pass, "...and they're all inside now", plan.insideCount == plan.fileCount && plan.copies.empty());

        const auto kick = copyTone ("tolva_saveas_kick.wav", 1, 0.2, 0.5f, at ("Elsewhere/Kick.wav"));
        {
            auto s2 = std::make_unique<Session> (engine);
            s2->getItems().getAudio().addAudioItem (dialogue, 0, 0.0);
            s2->getChannels().addSampleChannel (kick, "Kick");

            const auto ownAnswer = SaveAsComponent::projectFileFor (at ("Projects"), "Show v5", true);
            const auto plainAnswer = SaveAsComponent::projectFileFor (at ("Projects"), "Show v5", false);
            check (pass, "Project folder: Projects/Show v5/Show v5.tlv; file only: Projects/Show v5.tlv",
                   ownAnswer == at ("Projects/Show v5/Show v5.tlv") && plainAnswer == at ("Projects/Show v5.tlv"),
                   ownAnswer.getFullPathName());

            const auto showFolder = at ("Projects/Show v5");
            const auto showFile = showFolder.getChildFile ("Show v5.tlv");
            plan = SaveAsComponent::planMediaCopy (*s2, showFolder);
            juce::int64 total = 0;
            bool copiedAll = true;
            for (const auto& [source, destination] : plan.copies)
            {
                destination.getParentDirectory().createDirectory();
                // An empty answer means the copy worked. The progress callback adds up the bytes
                // in total, which must end equal to the plan's bytesToCopy; the first failure
                // stops the loop and, through copiedAll, the save as well.
                if (MediaCopy::copyFileThroughPart (source, destination, copyProgress (total)).isNotEmpty())
                {
                    copiedAll = false;
                    break;
                }
            }
            // The sample is one of the two files counted: fileCount 2 is Dialogue.wav and
            // Kick.wav, sampleCount 1 is Kick.wav alone.
            bool sixOk = copiedAll && plan.fileCount == 2 && plan.sampleCount == 1
                         && showFolder.getChildFile ("Audio/Dialogue.wav").existsAsFile()
                         && showFolder.getChildFile ("Samples/Kick.wav").existsAsFile() && total == plan.bytesToCopy;
            // Saved only once both files are in place, as the relink map would otherwise lead the
            // project to files that aren't there.
            if (sixOk)
            {
                error = s2->getDocument().saveProject (showFile, options (true, false, plan.relink, -1));
                const int channel = sampleChannelIndex (*s2);
                sixOk = error.isEmpty() && firstItemFile (*s2) == showFolder.getChildFile ("Audio/Dialogue.wav")
                        && channel >= 0
                        && juce::File (s2->getModel().channels[(size_t) channel].sample)
                               == showFolder.getChildFile ("Samples/Kick.wav");
            }
            check (pass, "...the audio into Audio/, the sample into Samples/, with progress (" + juce::String (total)
                             + " bytes)", sixOk);

            // The data goes into a ".part" file until the copy is complete, so a cancelled copy
            // must leave neither that one nor the final name.
            const auto stopped = MediaCopy::copyFileThroughPart (dialogue, at ("Stop/Dialogue.wav"), refuseCopy());
            check (pass, "...Cancel during a copy leaves no file",
                   stopped == "Cancelled" && ! at ("Stop/Dialogue.wav").exists() && ! at ("Stop/Dialogue.wav.part").exists());

            // The new parent folder has to exist before the project folder can be moved into it.
            at ("Other machine").createDirectory();
            const auto moved = showFolder.moveFileTo (at ("Other machine/Show v5"));
            check (pass, "...the folder moved", moved);

            // With the source files out of the way, a project that still pointed to Elsewhere
            // would find nothing there, so the checks can't pass by way of the old paths. The
            // folder gets its name back below, because the import checks use Dialogue.wav again.
            const auto hidden = at ("Elsewhere hidden");
            elsewhere.moveFileTo (hidden);
            {
                Session opened (engine, at ("Other machine/Show v5/Show v5.tlv"));
                const auto movedAudio = at ("Other machine/Show v5/Audio/Dialogue.wav");
                const auto movedKick = at ("Other machine/Show v5/Samples/Kick.wav");
                const auto& model = opened.getModel();
                const int channel = sampleChannelIndex (opened);
                juce::String samplerFile;
                // The sampler plug-in keeps a source path of its own beside the channel's sample
                // path. Both must follow the move, or the channel would name one file and play
                // another.
                if (channel >= 0)
                    if (auto* sampler = dynamic_cast<TolvaSamplerPlugin*> (opened.getSamplerPlugin (channel)))
                        samplerFile = sampler->source.get();
                int sampleChannels = 0;
                for (const auto& c : model.channels)
                    sampleChannels += c.sample.isNotEmpty() ? 1 : 0;
                const auto missing = opened.getMedia().listMissingFiles();
                // The order matters: exactly one channel, and that one with a sample, means
                // channel is 0 by the time it is used as an index.
                const bool ok = model.audioItems.size() == 1 && juce::File (model.audioItems[0].file) == movedAudio
                                && model.channels.size() == 1 && sampleChannels == 1
                                && juce::File (model.channels[(size_t) channel].sample) == movedKick
                                && juce::File (samplerFile) == movedKick && missing.isEmpty();
                check (pass, "...opened from its new place: the audio item, the sample and the Sampler use the files in the folder",
                       ok,
                       (model.audioItems.empty() ? juce::String ("no items") : model.audioItems[0].file) + " | "
                           + samplerFile + (missing.isEmpty() ? juce::String() : " | missing: " + missing.joinIntoString ("; ")));
            }
            hidden.moveFileTo (elsewhere);
        }

        // Leaving the media out applies to the written file only: the template has no audio items,
        // while the open session keeps its own and stays in v4.
        const auto templateFile = at ("Templates/Film mix.tlv");
        error = s1.getDocument().saveProject (templateFile, options (false, true, {}, -1));
        check (pass, "Save as a template: written, you stay where you were",
               error.isEmpty() && templateFile.existsAsFile() && s1.getProjectFile() == v4);
        check (pass, "...without the audio", audioItemFiles (templateFile).isEmpty() && ! s1.getModel().audioItems.empty());
    }

    // "SC12 score v3" holds two numbers, and only the one at the end may go up; the 12 stays.
    check (pass, "Next version: v3 -> v4", SaveAsComponent::nextVersionName ("SC12 score v3") == "SC12 score v4");
    check (pass, "...keeps zeros: 09 -> 10, 007 -> 008",
           SaveAsComponent::nextVersionName ("Mix 09") == "Mix 10" && SaveAsComponent::nextVersionName ("Take 007") == "Take 008");
    const auto trailer = SaveAsComponent::nextVersionName ("Trailer");
    check (pass, "...no number yet: adds v2", trailer == "Trailer v2", trailer);

    {
        // Made first in this block, so it reads the settings before the next two lines change them
        // and puts them back after the sessions below have closed.
        KeptImportSettings kept;
        settings::set ("import.copyAudio", true);
        settings::set ("import.copyVideo", false);
        {
            Session s3 (engine);
            // Copying is switched on here, yet this unsaved project has no folder to copy into, so
            // the import must hand back the very path it was given.
            const auto added = addFileToSession (s3, dialogue, 0);
            check (pass, "a new project has no folder of its own: recordings go to Settings > Recordings, imports stay where they are",
                   ! s3.isOwnFolderProject() && s3.getRecordingFolder() == settings::folders::recordings()
                       && juce::File (added) == dialogue);
        }

        Session s4 (engine);
        const auto folder = at ("Own/Score");
        const auto scoreFile = folder.getChildFile ("Score.tlv");
        auto error = s4.getDocument().saveProject (scoreFile, options (true, false, {}, 1));
        check (pass, "saved with its own folder",
               error.isEmpty() && s4.isOwnFolderProject() && s4.getProjectFile().getParentDirectory() == folder);
        const auto recordings = folder.getChildFile ("Audio/Recordings");
        check (pass, "...recordings go to <folder>\\Audio\\Recordings", s4.getRecordingFolder() == recordings);
        // Asks through the engine's behaviour object, as a recording would, instead of through the
        // session. That works only if forEdit leads from the Edit back to s4. The check never
        // makes the Recordings folder itself, so finding it there shows that the calls did.
        const auto engineFolder = engine.getEngineBehaviour().getDefaultFolderForAudioRecordings (s4.getEdit());
        check (pass, "...the engine asks by Edit and gets that folder (made)",
               Session::forEdit (s4.getEdit()) == &s4 && engineFolder == recordings && recordings.isDirectory(),
               engineFolder.getFullPathName() + (Session::forEdit (s4.getEdit()) == &s4 ? "" : " (another owner)"));

        auto added = juce::File (addFileToSession (s4, dialogue, 0));
        // An empty File means the import failed. No item is added then, and the -1 makes the next
        // check fail.
        const int item = added == juce::File() ? -1 : s4.getItems().getAudio().addAudioItem (added, 0, 0.0);
        check (pass, "imported audio is copied into <folder>\\Audio",
               added == folder.getChildFile ("Audio/Dialogue.wav") && added.existsAsFile() && added.getSize() == dialogue.getSize()
                   && item >= 0,
               added.getFullPathName());
        const auto again = juce::File (addFileToSession (s4, dialogue, 0));
        check (pass, "...the same file again: that copy is used (no second copy)",
               again == added && ! folder.getChildFile ("Audio/Dialogue 2.wav").exists());

        // Same name but other audio, so the existing copy can't be used again. Audio/Dialogue.wav
        // is taken and the file becomes Dialogue 2.wav.
        const auto otherName = copyTone ("tolva_saveas_other.wav", 1, 0.5, 0.25f, at ("Elsewhere/Other/Dialogue.wav"));
        check (pass, "...another file of that name: Dialogue 2.wav",
               juce::File (addFileToSession (s4, otherName, 0)) == folder.getChildFile ("Audio/Dialogue 2.wav"));
        const auto own = folder.getChildFile ("Audio/Dialogue.wav");
        check (pass, "...a file already in the folder stays", juce::File (addFileToSession (s4, own, 0)) == own);

        // Kind 1 goes to Samples, where the name Dialogue.wav is still free although Audio already
        // has two of them.
        const auto sample = juce::File (addFileToSession (s4, dialogue, 1));
        check (pass, "...a Sequencer sample goes to <folder>\\Samples",
               sample == folder.getChildFile ("Samples/Dialogue.wav") && sample.existsAsFile());

        const auto picture = at ("Elsewhere/Picture.mov");
        // Plain text will do, as only the place of the file is checked and not its picture.
        picture.replaceWithText ("not really a movie\r\n");
        check (pass, "video stays linked by default",
               juce::File (addFileToSession (s4, picture, 2)) == picture && ! folder.getChildFile ("Video").exists());
        // Changed while s4 is open: the next import of the same file must follow the new value
        // without the project being opened again.
        settings::set ("import.copyVideo", true);
        const auto video = juce::File (addFileToSession (s4, picture, 2));
        check (pass, "...copied into <folder>\\Video when switched on",
               video == folder.getChildFile ("Video/Picture.mov") && video.existsAsFile());

        settings::set ("import.copyAudio", false);
        const auto third = at ("Elsewhere/Third.wav");
        writeTone ("tolva_saveas_tone.wav", 2, 1.0, 0.25f).copyFileTo (third);
        check (pass, "audio switched off: it stays where it is",
               juce::File (addFileToSession (s4, third, 0)) == third && ! folder.getChildFile ("Audio/Third.wav").exists());
        // Back on, as the batch below has to be copied.
        settings::set ("import.copyAudio", true);

        // Two files of one name arrive in a single import, so the second must see the name the
        // first has just taken. The first holds the same tone as Dialogue.wav, yet it must come in
        // under its own name.
        const auto takeA = copyTone ("tolva_saveas_tone.wav", 2, 1.0, 0.25f, at ("Elsewhere/Batch/A/Take.wav"));
        const auto takeB = copyTone ("tolva_saveas_take.wav", 1, 0.3, 0.25f, at ("Elsewhere/Batch/B/Take.wav"));
        const auto takes = bringAll (s4, { takeA, takeB }, 0);
        // The answers come in the order of the input; the size shows that Take 2.wav really is the
        // file from folder B.
        check (pass, "...several files: Take.wav and Take 2.wav",
               takes.size() == 2 && takes[0] == folder.getChildFile ("Audio/Take.wav")
                   && takes[1] == folder.getChildFile ("Audio/Take 2.wav") && takes[1].getSize() == takeB.getSize());

        // Saved with -1, so the own folder must come from what s4 already had. Opening the file in
        // a second session shows that it was written down and not just kept in memory.
        error = s4.getDocument().saveProject (scoreFile, options (true, false, {}, -1));
        {
            Session opened (engine, scoreFile);
            check (pass, "...saved: opening it keeps its own folder", error.isEmpty() && opened.isOwnFolderProject());
        }
        const auto loose = at ("Loose/Score v2.tlv");
        // The 0 takes the own folder away, both in the adopted session and in the file. Recordings
        // then go back to the folder from the settings.
        error = s4.getDocument().saveProject (loose, options (true, false, {}, 0));
        {
            Session opened (engine, loose);
            check (pass, "Save as > Project file only elsewhere: no folder of its own any more",
                   error.isEmpty() && ! s4.isOwnFolderProject() && s4.getRecordingFolder() == settings::folders::recordings()
                       && ! opened.isOwnFolderProject());
        }
        const auto ownTemplate = at ("Templates/Own.tlv");
        // Asks for an own folder with the 1 on purpose; for a file saved without media that wish
        // must be ignored.
        error = s4.getDocument().saveProject (ownTemplate, options (false, true, {}, 1));
        {
            Session opened (engine, ownTemplate);
            check (pass, "a template never has its own folder", error.isEmpty() && ! opened.isOwnFolderProject());
        }
    }

    // Both blocks have ended, so their sessions are closed before the files they used are deleted.
    work.deleteRecursively();
    return pass;
}
} // namespace FeatureTests
