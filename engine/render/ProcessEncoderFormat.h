#pragma once

#include "engine/render/RenderTags.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace engine
{

/** A writer whose encoder is a program of its own, fed the sound as it is
    rendered and writing the file itself (FFmpeg's LAME for MP3): no working
    copy of the whole render is kept anywhere.

    The writer takes floats (usesFloatingPointData), so nothing is quantised
    before the encoder. Render thread: write() waits while the encoder is busy,
    finish() until it has ended; neither is ever called on the message thread
    by the renderer (its passes run on the progress window's thread). */
class ProcessEncoderWriter : public juce::AudioFormatWriter
{
public:
    using juce::AudioFormatWriter::AudioFormatWriter;

    /** Ends the encoder's input and waits for it to end: true when it wrote
        the whole file; else false with the reason in `error`. Once only; a
        writer destroyed unfinished stops its encoder (a cancelled render). */
    virtual bool finish (juce::String& error) = 0;

    /** Why the last write() failed, as far as the encoder said (after it has
        ended); the renderer asks when write() returns false. */
    virtual juce::String failureReason() = 0;
};

/** The kind of format whose writer is such a program: it is given the file to
    write rather than a stream. Its stream-based writer and its reader are
    none (a render reads no MP3 back; the formats' own readers do). */
class ProcessEncoderFormat : public juce::AudioFormat
{
public:
    using juce::AudioFormat::AudioFormat;

    /** Starts the encoder writing `file`; null, with the reason in `error`,
        when it cannot be started. */
    virtual std::unique_ptr<ProcessEncoderWriter> createWriterForFile (const juce::File&, double sampleRate, int numChannels,
                                                                       const RenderTags&, juce::String& error) = 0;

    juce::AudioFormatReader* createReaderFor (juce::InputStream*, bool) override         { return nullptr; }

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override  { return nullptr; }
};

} // namespace engine
