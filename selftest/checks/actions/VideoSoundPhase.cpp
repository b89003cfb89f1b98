// The level and mute of a video's sound: a level set while the video has no
// sound waits for it, -60 dB is off, the knob reads the channel it drives (so
// an undo of the channel's fader shows), the mute light mutes the channel
// without moving the knob, and both are saved with the project.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/TestAudioFiles.h"

#include "session/SessionWriteAccess.h"

#include "engine/hosting/VolumeAndPanPlugin.h"
#include "engine/model/Track.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionVideoLane.h"

namespace FeatureTests::actionsPhases
{
namespace
{
    bool near (double a, double b, double tolerance)     { return std::abs (a - b) < tolerance; }

    /** One second of silence on two channels, 48000 Hz, 24 bits. */
    bool writeSilence (const juce::File& file)
    {
        file.deleteFile();
        juce::AudioBuffer<float> silence (2, 48000);
        silence.clear();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), 48000.0, 2, 24, {}, 0));
        return writer != nullptr && writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
    }

    /** The track of the audio channel that carries the video's sound; null when none. */
    engine::AudioTrack* soundTrack (const Session& s)
    {
        const auto& model = s.getModel();
        const int channel = model.video.audioChannel;
        return juce::isPositiveAndBelow (channel, (int) model.audioChannels.size()) ? model.audioChannels[(size_t) channel].track
                                                                                  : nullptr;
    }

    bool isMuted (const Session& s)
    {
        auto* track = soundTrack (s);
        return track != nullptr && track->isMuted (false);
    }
}

void videoSound (bool& pass, engine::Engine& engine)
{
    const auto soundFile = temporaryFolder().getChildFile ("tolva_video_volume.wav");
    const auto projectFile = temporaryFolder().getChildFile ("tolva_video_volume.tlv");

    {
        auto v = std::make_unique<Session> (engine);
        v->getVideoLane().setVideoSoundVolumeDb (-9.0);
        check (pass, "video volume: kept before any sound is imported", near (v->getVideoSoundVolumeDb(), -9.0, 0.01));

        const int item = writeSilence (soundFile) ? v->getItems().getAudio().addAudioItem (soundFile, 0, 0.0) : -1;
        const double stored = v->getModel().video.volume;
        v->editModel().video.audioChannel = item >= 0 ? v->getModel().audioItems[(size_t) item].channel : -1;
        v->getVideoLane().setVideoSoundVolumeDb (stored);
        auto* track = soundTrack (*v);
        auto* volume = track != nullptr ? track->getVolumePlugin() : nullptr;
        check (pass, "...applied to the imported sound's channel", volume != nullptr && near (volume->getVolumeDb(), -9.0, 0.05));

        v->getVideoLane().setVideoSoundVolumeDb (-60.0);
        check (pass, "...-60 = off",
               volume != nullptr && volume->getVolumeDb() < -90.0f && v->getVideoSoundVolumeDb() <= -59.9f);

        v->getVideoLane().setVideoSoundVolumeDb (4.5);
        if (volume != nullptr)
            volume->setVolumeDb (3.0f);     // what an undo of the channel's fader does
        check (pass, "...the knob reads the channel (follows Undo)", near (v->getVideoSoundVolumeDb(), 3.0, 0.05));

        v->getVideoLane().setVideoSoundVolumeDb (4.5);
        v->getVideoLane().setVideoSoundMuted (true);
        check (pass, "...the mute light mutes the channel, the knob keeps its value",
               isMuted (*v) && near (v->getVideoSoundVolumeDb(), 4.5, 0.05));

        v->getDocument().saveToFile (projectFile);
    }

    {
        auto w = std::make_unique<Session> (engine, projectFile);
        check (pass, "...saved with the project",
               near (w->getVideoSoundVolumeDb(), 4.5, 0.05) && near (w->getModel().video.volume, 4.5, 0.01));
        check (pass, "...muted, saved too", w->getModel().video.muted && isMuted (*w));
        w->getVideoLane().setVideoSoundMuted (false);
        check (pass, "...unmuted again", soundTrack (*w) != nullptr && ! isMuted (*w));
    }
    projectFile.deleteFile();
    soundFile.deleteFile();
}
} // namespace FeatureTests::actionsPhases
