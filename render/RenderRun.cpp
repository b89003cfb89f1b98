/*
 * Names, checks and carries out one press of the render window: the master or a set of stems, with
 * a video beside the master when asked. plannedFiles, findFreeSuffix and existingFilesMessage
 * serve the question about files already there, before anything is rendered; run then does the
 * work with the suffix that was settled on. Names in both halves go through makeFileName and
 * RenderNames::fileIn, and they have to stay in step, or the question would be about other files
 * than the ones written. Sound comes from RenderJob, while MP3 and video go through the functions
 * in Exports, either of which may be unset.
 */
#include "render/RenderRun.h"

#include "render/RenderNames.h"

#include "builtin/effects/strip/TolvaStripPlugin.h"
#include "session/Session.h"
#include "session/ops/SessionSends.h"
#include "session/ops/SessionTransport.h"
#include "engine/model/Edit.h"

namespace
{
    // The endings findFreeSuffix takes for a speaker. They must cover the names
    // TolvaStripPlugin::speakerNames gives plannedFiles: with one missing here, the number would
    // be tried after the speaker, on a name the run doesn't write.
    const juce::StringArray speakerParts { "L", "R", "C", "LFE", "Ls", "Rs", "Lrs", "Rrs" };

    juce::String filesText (int n)
    {
        return juce::String (n) + (n == 1 ? " file" : " files");
    }
}

// The suffix is passed on apart from the pattern, so it lands at the end whatever the pattern
// holds: "$project_$part" for project Song, part Master and suffix "_2" gives "Song_Master_2". A
// project without a file counts as "Untitled".
juce::String RenderRun::makeFileName (const juce::String& pattern, const Session& session, const juce::String& part,
                                      const juce::String& suffix, juce::Time today)
{
    const auto& projectFile = session.getProjectFile();
    const auto project = projectFile != juce::File() ? projectFile.getFileNameWithoutExtension() : juce::String ("Untitled");
    return RenderNames::fileName (pattern, project, part, suffix, today);
}

// The insert's number comes first, so two inserts both named Bass still give different parts, "3
// Bass" and "5 Bass".
juce::String RenderRun::stemPart (const Session& session, int insert)
{
    return juce::String (insert) + " " + session.getModel().getInsertName (insert);
}

// Empty means nothing stands in the way. Otherwise the first obstacle is the one told, so a
// missing FFmpeg hides the other two.
juce::String RenderRun::videoBlockedReason (const RenderChoices& choices, const Session& session, bool ffmpegAvailable)
{
    if (! ffmpegAvailable)
        return "Needs FFmpeg (GET-FFMPEG.bat)";
    const auto& video = session.getModel().video.file;
    // The path test comes before a juce::File is made from the text, since JUCE asserts on a path
    // that isn't absolute.
    if (video.isEmpty() || ! juce::File::isAbsolutePath (video) || ! juce::File (video).existsAsFile())
        return "No video in this project (open one in the Video window)";
    if (choices.what == RenderChoices::stems)
        return "With Master only";
    return {};
}

juce::Array<juce::File> RenderRun::plannedFiles (const RenderChoices& choices, const Session& session,
                                                 const juce::File& folder, const juce::String& suffix, bool videoCanBeMade)
{
    juce::Array<juce::File> files;
    const auto extension = choices.extension();
    auto addPart = [&] (const juce::String& part, int c)
    {
        const auto base = makeFileName (choices.pattern, session, part, suffix);
        // A one-channel part stays one file even when splitting is chosen, as RenderJob splits
        // only above one channel. The speaker goes between the name and the extension, the same
        // place RenderJob puts it.
        if (choices.splits() && c >= 2)
            for (const auto& s : TolvaStripPlugin::speakerNames (c))
                files.add (RenderNames::fileIn (folder, base + "." + s + extension));
        else
            files.add (RenderNames::fileIn (folder, base + extension));
    };

    if (choices.what == RenderChoices::stems)
    {
        for (auto n : session.getSends().getInsertsWithInputs())
            addPart (stemPart (session, n), session.getMixer().getInsertEffectiveFormat (n));
    }
    else
    {
        addPart ("Master", session.getModel().getInsertFormat (0));
        if (videoCanBeMade && choices.videoOn)
            files.add (RenderNames::fileIn (folder, makeFileName (choices.pattern, session, "Master", suffix)
                                                        + (choices.container == RenderChoices::mov ? ".mov" : ".mp4")));
    }
    return files;
}

// Finds one number that is free for the whole set, so the files of a run share it: if only one of
// five stems has a "_2" already, all five move on to 3. `planned` holds the names without a
// suffix.
int RenderRun::findFreeSuffix (const juce::Array<juce::File>& planned)
{
    for (int i = 2; i < 10000; ++i)
    {
        bool taken = false;
        for (const auto& f : planned)
        {
            auto name = f.getFileNameWithoutExtension();
            juce::String speaker;
            // The run adds the speaker after the suffix, so the number has to go before it here
            // too: "Song_Master.L.wav" is parted into "Song_Master" and ".L", and the name tried
            // is "Song_Master_2.L.wav".
            const int dot = name.lastIndexOfChar ('.');
            if (dot > 0 && speakerParts.contains (name.substring (dot + 1)))
            {
                speaker = name.substring (dot);
                name = name.substring (0, dot);
            }
            if (f.getSiblingFile (name + "_" + juce::String (i) + speaker + f.getFileExtension()).exists())
            {
                taken = true;
                break;
            }
        }
        if (! taken)
            return i;
    }
    return 10000;
}

juce::String RenderRun::existingFilesMessage (const juce::File& folder, const juce::StringArray& existing, int suffix)
{
    juce::String message = existing.size() == 1 ? juce::String ("This file is already in ")
                                                : juce::String (existing.size()) + " of the files are already in ";
    message << folder.getFullPathName() << ":";
    // Names four files at most, which keeps the message short: of six, four are listed and the
    // last line says "and 2 more".
    for (int i = 0; i < std::min (4, existing.size()); ++i)
        message << "\n    " << existing[i];
    if (existing.size() > 4)
        message << "\n    and " << (existing.size() - 4) << " more";
    message << "\n\nOverwrite, or add _" << suffix << " to the new names?";
    return message;
}

//==============================================================================
RenderRun::Outcome RenderRun::run (Session& session, const RenderChoices& choices, const juce::File& folder,
                                   const juce::String& suffix, bool videoCanBeMade, const Exports& exports)
{
    Outcome out;
    // For the ways out before any rendering; later failures are counted in `out` instead, and the
    // run goes on.
    auto fail = [&out] (const juce::String& status)
    {
        out.status = status;
        out.succeeded = false;
        return out;
    };

    if (! folder.createDirectory())
        return fail ("Can't create the folder " + folder.getFullPathName());

    const auto [start, end] = choices.timeRange (session);
    auto& formats = session.getEdit().engine.getAudioFileFormatManager();
    // For an MP3 the options carry the WAV format, because encodeMp3 does the encoding and no
    // writer for ".mp3" is asked for here.
    auto* format = formats.getFormatForWriting (choices.isMp3() ? juce::String (".wav") : choices.extension());
    if (format == nullptr)
        return fail ("This format isn't available on this computer.");

    auto options = choices.toOptions (start, end);
    options.format = format;
    // The graph runs at the rate the project plays at, and only the finished
    // sound is converted to the chosen rate: the render sounds as the mix did.
    options.processingRate = RenderJob::playingRate (session);

    session.getEdit().getTransport().stop (false, false);

    juce::String lastError;
    const auto extension = choices.extension();

    // Renders one part and books the result in `out`. A failure is only counted, so the next stem
    // still gets its turn; a cancel sets out.cancelled, which the callers below check.
    auto renderOne = [&] (const juce::File& file, int insert)
    {
        if (choices.isMp3())
        {
            juce::String error;
            const auto result = exports.encodeMp3 ? exports.encodeMp3 (session, insert, file, options, error)
                                                  : RenderJob::Ending::failed;
            if (! exports.encodeMp3)
                error = "MP3 needs FFmpeg";
            if (result == RenderJob::Ending::written)
            {
                ++out.written;
                out.files.add (file);
            }
            else if (result == RenderJob::Ending::cancelled)
            {
                out.cancelled = true;
            }
            else
            {
                ++out.failed;
                if (error.isNotEmpty())
                    lastError = error;
            }
            return;
        }

        juce::String error;
        RenderJob::Ending ending {};
        const auto written = RenderJob::renderAudio (session, insert, file, options, error, ending);
        // Counts files, not parts: a split 5.1 master adds six.
        out.written += written.size();
        out.files.addArray (written);
        // Tested before the empty list, because a cancelled render returns an empty list too and
        // would otherwise count as a failure.
        if (ending == RenderJob::Ending::cancelled)
            out.cancelled = true;
        else if (written.isEmpty())
        {
            ++out.failed;
            lastError = error;
        }
    };

    if (choices.what == RenderChoices::stems)
    {
        for (auto n : session.getSends().getInsertsWithInputs())
        {
            if (out.cancelled)
                break;
            renderOne (RenderNames::fileIn (folder, makeFileName (choices.pattern, session, stemPart (session, n), suffix) + extension), n);
        }
        // Nothing was written or failed, so the summary further down leaves this status alone, and
        // the run doesn't count as succeeded.
        if (out.written == 0 && out.failed == 0 && ! out.cancelled)
            out.status = "Nothing is routed to a mixer track yet, so there are no stems. Route channels to inserts first.";
    }
    else
    {
        const auto masterName = makeFileName (choices.pattern, session, "Master", suffix);
        const auto masterFile = RenderNames::fileIn (folder, masterName + extension);
        renderOne (masterFile, -1);

        if (out.written > 0 && ! out.cancelled && videoCanBeMade && choices.videoOn)
        {
            // The picture takes an interleaved PCM sound: a separate one when the
            // render is compressed or split.
            auto sound = masterFile;
            juce::File temporary;
            // The split has to be tested by itself: its files carry speaker names, and a file at
            // masterFile could be left from an earlier run and hold another sound.
            if (choices.format == RenderChoices::mp3 || choices.format == RenderChoices::ogg
                || choices.channels == RenderChoices::splitMono || ! masterFile.existsAsFile())
            {
                temporary = RenderNames::fileIn (folder, masterName + ".tmp-video.wav");
                // A copy, so the range, rates, normalising and fold-down stay as chosen and the
                // video sounds like the master.
                auto soundOptions = options;
                soundOptions.format = formats.getWavFormat();
                soundOptions.bitDepth = 24;
                soundOptions.dither = false;
                soundOptions.splitMono = false;
                juce::String error;
                RenderJob::Ending ending {};
                const auto rendered = RenderJob::renderAudio (session, -1, temporary, soundOptions, error, ending);
                sound = rendered.isEmpty() ? juce::File() : rendered.getFirst();
                out.cancelled = ending == RenderJob::Ending::cancelled;
            }

            const auto video = RenderNames::fileIn (folder, masterName + (choices.container == RenderChoices::mov ? ".mov" : ".mp4"));
            juce::String error;
            if (! exports.muxVideo)
                error = "needs FFmpeg";
            else if (sound.existsAsFile())
                error = exports.muxVideo (session, sound, start, end, video, choices.picture());
            else
                error = "the sound for the video didn't render";

            // Only after muxVideo has returned, as it reads this file. An empty `temporary` means
            // the master itself was used, which must stay.
            if (temporary != juce::File())
                temporary.deleteFile();

            if (out.cancelled)
            {
                // Nothing was muxed: the video of an earlier run stays.
            }
            else if (error.isEmpty() && video.existsAsFile())
            {
                ++out.written;
                out.files.add (video);
            }
            else
            {
                ++out.failed;
                lastError = "video: " + error;
            }
        }
    }

    if (out.written + out.failed > 0)
    {
        out.status = filesText (out.written) + " rendered to " + folder.getFullPathName();
        if (out.failed >= 1)
        {
            out.status << " (" << out.failed << " failed";
            // An error can run over several lines; the status takes the first.
            if (lastError.isNotEmpty())
                out.status << ": " << juce::StringArray::fromLines (lastError)[0];
            out.status << ")";
        }
    }

    // One failed part is enough to make the whole run unsuccessful, though the files that were
    // finished stay.
    out.succeeded = out.written >= 1 && out.failed == 0 && ! out.cancelled;

    // Comes last so that a cancel replaces any status set above, while still telling how many
    // files were finished.
    if (out.cancelled)
    {
        out.status = "Render cancelled";
        if (out.written >= 1)
            out.status << " (" << filesText (out.written) << " finished before it are in " << folder.getFullPathName() << ")";
    }
    return out;
}
