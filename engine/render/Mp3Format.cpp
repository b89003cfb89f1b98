/*
 * Encodes rendered sound to MP3 by piping it to an ffmpeg child process, which writes the
 * destination file itself. createWriterForFile() checks the channel count and the tool, builds the
 * command line and returns a writer only when the child has started. Each write() then interleaves
 * one block and sends it down the child's input, and finish() ends that input and waits for the
 * result. The child's messages are collected throughout, because the reason for a failure is taken
 * from them. The sample format in arguments() and the bytes write() sends must agree, as the raw
 * stream has no header.
 */
#include "engine/render/Mp3Format.h"

#include "engine/devices/CheckedFileStream.h"
#include "platform/ffmpeg/FFmpegProcess.h"

#include <csignal>
#include <cstring>
#include <vector>

namespace engine
{
namespace
{
    /** How long the encoder may take no sound before the render gives it up. */
    constexpr int stallMs = 60000;
    /** How long it may take to end once its input has ended. */
    constexpr double endingMs = 120000.0;

    class Mp3Writer : public ProcessEncoderWriter
    {
    public:
        // The base class gets no output stream, since the sound goes into the child's pipe.
        Mp3Writer (const juce::File& f, double rate, int channels)
            : ProcessEncoderWriter (nullptr, "MP3", rate, (unsigned int) channels, 32), file (f)
        {
            usesFloatingPointData = true;
        }

        bool start (const juce::StringArray& commandLine)  { return child.start (commandLine, true, true); }

        bool write (const int** samples, int numSamples) override
        {
            // A failure is final: later blocks are refused at once instead of waiting out the
            // stall time again.
            if (failed)
                return false;

            // With floating-point data the writer is handed floats behind int pointers.
            const auto channels = (int) numChannels;
            // One frame after another, channels side by side: in stereo, 512 frames make 1024
            // floats (4096 bytes), and frame 3's right sample lands at index 3 * 2 + 1 = 7.
            interleaved.resize ((size_t) (numSamples * channels));
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto* in = reinterpret_cast<const float*> (samples[ch]);
                // A null channel still takes its slots, as silence; leaving them out would shift
                // every later sample into the wrong channel.
                if (in == nullptr)
                    for (int i = 0; i < numSamples; ++i)
                        interleaved[(size_t) (i * channels + ch)] = 0.0f;
                else
                    for (int i = 0; i < numSamples; ++i)
                        interleaved[(size_t) (i * channels + ch)] = in[i];
            }

            failed = ! child.write (interleaved.data(), (int) (interleaved.size() * sizeof (float)), stallMs);
            // Still there but taking nothing: it is stopped, so that finding
            // out why does not wait for it as well.
            stalled = failed && child.isRunning();
            if (stalled)
                child.kill();
            collectOutput (0);
            return ! failed;
        }

        bool finish (juce::String& error) override
        {
            // Ending the input tells ffmpeg that the sound is complete. Without it the child would
            // go on waiting for more, and the loop below would run to its time limit.
            child.closeInput();
            const auto until = juce::Time::getMillisecondCounterHiRes() + endingMs;
            while (collectOutput (50) && juce::Time::getMillisecondCounterHiRes() < until) {}

            const auto code = child.waitForExit (2000);
            // An exit code of 0 is not enough; the file must be there too.
            if (code == 0 && file.existsAsFile())
                return true;

            // A negative code means no exit was seen in time, so the child is stopped rather than
            // left running.
            if (code < 0)
                child.kill();
            error = describe (code);
            return false;
        }

        juce::String failureReason() override
        {
            juce::String error;
            // finish() has to run first, as it fills in the error. The general message serves
            // where that error would mislead or is missing: after a stall the child was killed
            // here, and after a clean exit there is no error.
            if (finish (error) || stalled)
                return CheckedFileStream::describe (file, "the MP3 encoder stopped taking sound");
            return error;
        }

    private:
        juce::File file;
        FFmpeg::Process child;
        std::vector<float> interleaved;
        juce::MemoryOutputStream output;   // what ffmpeg said (errors only, at -v error)
        bool failed = false, stalled = false;

        /** Reads what ffmpeg wrote, so its pipe never fills; false once it has ended. */
        bool collectOutput (int waitMs)
        {
            char buffer[4096];
            for (;;)
            {
                const auto n = child.readAvailable (buffer, (int) sizeof (buffer), waitMs);
                if (n < 0)
                    return false;
                if (n == 0)
                    return true;
                output.write (buffer, (size_t) n);
                // Only the first read may wait; the rest take what is already there, so write(),
                // passing 0, is not held up.
                waitMs = 0;
            }
        }

        /** "Couldn't write <file>: <the system's reason>", from ffmpeg's last
            line ("Error writing trailer of file:...: No space left on device"). */
        juce::String describe (int code) const
        {
            juce::StringArray lines;
            lines.addLines (output.toString().trim());
            lines.removeEmptyStrings();
            auto reason = lines.isEmpty() ? juce::String() : lines[lines.size() - 1].trim();
            if (reason.contains (": "))
                reason = reason.fromLastOccurrenceOf (": ", false, false);

            if (reason.isEmpty())
            {
                if (code == 128 + SIGXFSZ)      // the system's file size limit ends a child so
                    reason = std::strerror (EFBIG);
                else if (code < 0)
                    reason = "the MP3 encoder did not end";
                else
                    reason = "the MP3 encoder failed (code " + juce::String (code) + ")";
            }
            return CheckedFileStream::describe (file, reason);
        }
    };
}

Mp3Format::Mp3Format() : ProcessEncoderFormat ("MP3", ".mp3") {}

juce::Array<int> Mp3Format::getPossibleSampleRates()
{
    return { 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400, 192000 };
}

int Mp3Format::fileRateFor (double sampleRate)
{
    // MP3 goes no higher than 48 kHz: 44100 stays 44100, while 88200 and 96000 both become 48000.
    return std::min (48000, juce::roundToInt (sampleRate));
}

juce::StringArray Mp3Format::arguments (const juce::File& output, double sampleRate, int numChannels, const RenderTags& tags)
{
    // ffmpeg applies options to the file that follows them, so the first -ar is the rate of the
    // incoming sound and the second that of the MP3. At 96000 they are 96000 and 48000, and ffmpeg
    // resamples.
    juce::StringArray a { "-f", "f32le", "-ar", juce::String (juce::roundToInt (sampleRate)), "-ac", juce::String (numChannels),
                          "-i", "pipe:0", "-codec:a", "libmp3lame", "-b:a", "320k", "-ar", juce::String (fileRateFor (sampleRate)) };

    const std::pair<const char*, juce::String> keys[] = { { "title", tags.title }, { "artist", tags.artist }, { "album", tags.project },
                                                          { "date", tags.date }, { "encoded_by", tags.software } };
    for (const auto& [key, value] : keys)
        if (value.isNotEmpty())
            a.addArray ({ "-metadata", juce::String (key) + "=" + value });

    a.addArray ({ "-f", "mp3", "file:" + output.getFullPathName() });
    return a;
}

std::unique_ptr<ProcessEncoderWriter> Mp3Format::createWriterForFile (const juce::File& file, double sampleRate, int numChannels,
                                                                      const RenderTags& tags, juce::String& error)
{
    if (numChannels < 1 || numChannels > 2)
    {
        error = "MP3 holds one or two channels, not " + juce::String (numChannels);
        return {};
    }

    const auto ffmpeg = FFmpeg::findTool ("ffmpeg");
    if (! ffmpeg.existsAsFile())
    {
        error = FFmpeg::notFoundMessage();
        return {};
    }

    // With -nostdin ffmpeg does not look for key commands in the input that carries the sound, and
    // -y replaces an existing file without asking.
    juce::StringArray commandLine { ffmpeg.getFullPathName(), "-nostdin", "-hide_banner", "-v", "error", "-xerror", "-y" };
    commandLine.addArray (arguments (file, sampleRate, numChannels, tags));

    auto writer = std::make_unique<Mp3Writer> (file, sampleRate, numChannels);
    if (! writer->start (commandLine))
    {
        error = "Could not start FFmpeg.";
        return {};
    }
    return writer;
}

} // namespace engine
