/*
 * Makes the metronome's click sounds and applies its settings. A chosen sound is synthesized once
 * into an accent and a normal WAV file, later reused from the sounds folder, and the two paths go
 * into the engine's property storage before playback restarts. Accent, recording-only and gain are
 * written both to the open edit and to the SessionEnvironment settings, while the click's on/off
 * switch goes to the edit alone. The sound's number and the user's own file are read back from the
 * environment, the switches from the edit.
 */
#include "session/ops/SessionMetronome.h"

#include "session/Session.h"
#include "engine/model/Engine.h"
#include "engine/util/PropertyStorage.h"
#include "platform/SafeFileWriter.h"
#include "engine/model/Edit.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
    const char* const soundNames[] = { "Classic", "Woodblock", "Beep", "Stick", "Cowbell", "Soft" };

    // Length in seconds, which sets the buffer size: sound 4 at 48000 Hz gives 12000 samples.
    // Numbers below 1 and above 5 have a length too, so synthesizeClick accepts any number.
    double durationOf (int sound)
    {
        switch (sound)
        {
            case 1: return 0.12;
            case 2: return 0.09;
            case 3: return 0.06;
            case 4: return 0.25;
            case 5: return 0.15;
            default: return sound < 1 ? 0.12 : 0.15;
        }
    }

    /** Writes the click through "<file>.saving"; a failure leaves no file. */
    void writeClick (const juce::File& file, const juce::AudioBuffer<float>& click)
    {
        // The caller tests only whether the file exists, so a half-written click under the final
        // name would be kept for good. The real name therefore appears only after a complete
        // write.
        const auto temporary = platform::SafeFileWriter::temporaryFor (file);
        // FileOutputStream appends to an existing file, so a leftover from an interrupted write
        // has to go first.
        temporary.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (temporary, 32768);
        if (! stream->openedOk())
            return;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 1, 24, {}, 0));
        if (writer == nullptr)
        {
            // Without a writer the stream is still owned here; it is closed before the delete
            // because an open file cannot be deleted on every platform.
            stream.reset();
            temporary.deleteFile();
            return;
        }
        // The writer owns the stream from here on; keeping it in both pointers would delete it
        // twice.
        stream.release();
        const bool ok = writer->writeFromAudioSampleBuffer (click, 0, click.getNumSamples());
        // Destroying the writer completes the WAV header and closes the file, which must happen
        // before it is moved into place.
        writer.reset();

        if (! ok || ! platform::SafeFileWriter::replace (temporary, file))
            temporary.deleteFile();
    }
}

juce::String SessionMetronome::getSoundName (int sound)
{
    return juce::isPositiveAndBelow (sound, numSounds) ? juce::String (soundNames[sound]) : juce::String();
}

juce::File SessionMetronome::getSoundsFolder()
{
    auto folder = SessionEnvironment::current().metronomeFolder;
    if (folder == juce::File())
        folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                     .getChildFile ("Tolva").getChildFile ("TolvaDAW").getChildFile ("Metronome");
    folder.createDirectory();
    return folder;
}

std::pair<juce::File, juce::File> SessionMetronome::getMetronomeSoundFiles (int sound)
{
    // Sound 0 and the negative numbers have no generated files and give two empty File objects.
    if (sound < 1 || sound > 5)
        return {};

    const auto folder = getSoundsFolder();
    const auto name = getSoundName (sound);
    const auto accent = folder.getChildFile (name + " accent v1.wav");
    const auto normal = folder.getChildFile (name + " v1.wav");

    // Existing files are never rewritten, so a change to the synthesis is heard only by those
    // without the files unless the file names change as well.
    for (auto [file, accented] : { std::pair { accent, true }, std::pair { normal, false } })
        if (! file.existsAsFile())
            writeClick (file, synthesizeClick (sound, accented, 48000.0));

    return { accent, normal };
}

juce::AudioBuffer<float> SessionMetronome::synthesizeClick (int sound, bool accent, double rate)
{
    const auto n = std::max (0, (int) (rate * durationOf (sound)));
    juce::AudioBuffer<float> out (1, n);
    // A fixed seed for each sound makes the noise repeat exactly, so a click comes out the same on
    // every run, and accent and normal share their noise.
    juce::Random random (1234 + sound);
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    double previousNoise = 0.0, smoothed = 0.0;

    for (int k = 0; k < n; ++k)
    {
        const double t = k / rate;
        double y = 0.0;

        switch (sound)
        {
            case 1:
            {
                const double w = twoPi * (accent ? 1250.0 : 900.0);
                y = (0.5 * std::sin (2.6 * w * t) + std::sin (w * t)) * std::exp (-t / 0.018);
                // Noise in the first millisecond only, about 48 samples at 48000 Hz, gives the
                // strike its edge; the mapping turns 0..1 into -1..1.
                if (t < 0.001)
                    y += (2.0 * random.nextDouble() - 1.0) * 0.3;
                break;
            }
            case 2:
            {
                const double f = accent ? 1600.0 : 1000.0;
                // A 2 ms rise avoids a click at the start, and the last factor closes the final 10
                // ms: at 0.085 s it is 0.5.
                y = std::sin (twoPi * f * t) * std::min (t / 0.002, 1.0) * std::exp (-t / 0.04)
                    * juce::jlimit (0.0, 1.0, (0.09 - t) / 0.01);
                break;
            }
            case 3:
            {
                const double x = 2.0 * random.nextDouble() - 1.0;
                const double f = accent ? 2800.0 : 2200.0;
                // Subtracting the previous noise value thins out the low frequencies, leaving a
                // bright tick that dies away faster than the tone.
                y = std::exp (-t / 0.004) * (x - previousNoise) * 0.6 + std::sin (twoPi * f * t) * std::exp (-t / 0.01);
                previousNoise = x;
                break;
            }
            case 4:
            {
                const double s = accent ? 1.25 : 1.0;
                auto square = [t, twoPi] (double f)
                {
                    // The first three odd harmonics of a square wave, at 1, 1/3 and 1/5 of the
                    // strength.
                    return std::sin (twoPi * f * t) + std::sin (3.0 * twoPi * f * t) / 3.0 + std::sin (5.0 * twoPi * f * t) / 5.0;
                };
                // A one-pole low-pass moving 35 % of the way to each new value. Its state must
                // outlive the iteration, so it is declared outside the loop.
                smoothed += (square (845.0 * s) + square (560.0 * s) - smoothed) * 0.35;
                y = (0.6 * std::exp (-t / 0.008) + 0.4 * std::exp (-t / 0.06)) * smoothed;
                break;
            }
            default:
            {
                const double f = accent ? 780.0 : 520.0;
                // The pitch starts 15 % high and settles within some tens of milliseconds: the
                // accent begins near 897 Hz and falls towards 780.
                y = std::sin ((1.0 + 0.15 * std::exp (-t / 0.01)) * f * twoPi * t) * std::min (t / 0.003, 1.0)
                    * std::exp (-t / 0.03);
                break;
            }
        }

        out.setSample (0, k, (float) y);
    }

    if (n > 0)
    {
        const auto peak = out.getMagnitude (0, 0, n);
        // Every click is brought to the same peak of 0.89, whatever its recipe adds up to; a
        // silent buffer is left alone to avoid dividing by zero.
        if (peak > 0.0f)
            out.applyGain (0.89f / peak);

        // The last 2 ms ramp down so that the cut end does not click: 96 samples at 48000 Hz, with
        // the gain falling from 1 to 1/96. A shorter buffer is faded over its whole length.
        const auto fade = std::min ((int) (rate * 0.002), n);
        for (int j = 0; j < fade; ++j)
            out.setSample (0, n - fade + j, out.getSample (0, n - fade + j) * (float) (1.0 - (double) j / fade));
    }

    return out;
}

void SessionMetronome::setMetronomeSound (int sound, const juce::File& ownFile)
{
    auto& env = SessionEnvironment::current();
    std::pair<juce::File, juce::File> files;

    // A negative number asks for the user's own file, used for accent and normal alike. When that
    // file is missing the choice falls back to 0, and the path stored earlier stays.
    if (sound < 0)
    {
        if (ownFile.existsAsFile())
        {
            files = { ownFile, ownFile };
            env.put ("metronome.ownFile", ownFile.getFullPathName());
        }
        else
        {
            sound = 0;
        }
    }
    else if (sound > 0)
    {
        files = getMetronomeSoundFiles (sound);
    }

    // Stored after the branches, so a fallback is remembered as 0 and not as the negative number
    // asked for.
    env.put ("metronome.sound", sound);

    auto& storage = session.engine.getPropertyStorage();
    auto pathOf = [] (const juce::File& f) { return f == juce::File() ? juce::String() : f.getFullPathName(); };
    // Both paths are written even when empty, so choosing sound 0 clears those of the previous
    // sound.
    storage.setProperty (engine::SettingIDs::clickTrackSampleBig, pathOf (files.first));
    storage.setProperty (engine::SettingIDs::clickTrackSampleSmall, pathOf (files.second));

    session.getEdit().restartPlayback();
    session.sendChangeMessage();
}

int SessionMetronome::getMetronomeSound()
{
    return (int) SessionEnvironment::current().get ("metronome.sound", 0);
}

juce::File SessionMetronome::getMetronomeOwnFile()
{
    const auto path = SessionEnvironment::current().get ("metronome.ownFile", juce::String()).toString();
    // juce::File expects an absolute path, so an empty or relative setting gives an empty File
    // instead.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

void SessionMetronome::setMetronomeAccent (bool on)
{
    session.getEdit().clickTrackEmphasiseBars = on;
    SessionEnvironment::current().put ("metronome.accent", on);
    session.applyChange (Session::UndoRule::noStep);
}

void SessionMetronome::setMetronomeRecordingOnly (bool on)
{
    session.getEdit().clickTrackRecordingOnly = on;
    SessionEnvironment::current().put ("metronome.recordingOnly", on);
    session.applyChange (Session::UndoRule::noStep);
}

void SessionMetronome::setMetronomeGainDb (float dB)
{
    // NaN fails every comparison and would pass through the limits below into the edit and the
    // settings.
    if (std::isnan (dB))
        return;
    // From -59.9 dB down the gain is exactly 0. Above that, 0 dB gives 1.0, -20 dB gives 0.1, and
    // +12 dB (about 3.98) is held at 2.0.
    const double gain = dB <= -59.9f ? 0.0 : juce::jlimit (0.0, 2.0, std::pow (10.0, dB / 20.0));
    session.getEdit().setClickTrackVolume ((float) gain);
    SessionEnvironment::current().put ("metronome.gain", gain);
    // Unlike the switches, a gain change asks for no change message.
    session.applyChange (Session::UndoRule::noStep, {}, Session::Message::none);
}

void SessionMetronome::setClickEnabled (bool on)
{
    auto& click = session.getEdit().clickTrackEnabled;
    if (click.get() == on)
        return;
    click = on;
    session.applyChange (Session::UndoRule::noStep);
}

bool SessionMetronome::isClickEnabled() const
{
    return session.getEdit().clickTrackEnabled.get();
}

bool SessionMetronome::isMetronomeAccentOn() const
{
    return session.getEdit().clickTrackEmphasiseBars.get();
}

bool SessionMetronome::isMetronomeRecordingOnly() const
{
    return session.getEdit().clickTrackRecordingOnly.get();
}
