#pragma once

#include <juce_core/juce_core.h>

/** What the installed ffmpeg can encode, asked once per run: render chooses
    its MP3 and H.264 encoders from it, the companion server its proxy's.
    Listing encoders starts a process, so the answer is kept for the rest of
    the run; an ffmpeg installed later is seen after a restart. Any thread:
    the first caller runs the listing, a second caller at the same time waits
    for it and never sees a half-filled list. */
namespace FFmpeg
{

/** The encoders of one listing of "ffmpeg -hide_banner -encoders". */
struct EncoderListing
{
    bool listed = false;                // ffmpeg was there and answered
    juce::StringArray names;
    bool mentionsMp3 = false;           // "libmp3lame" appears anywhere in the listing

    /** The listing's lines: after the legend, each encoder is a line of a
        6-character capability column, a space and its name. */
    static EncoderListing parse (const juce::String& listingText);
    /** Runs ffmpeg now (at most 20 s); not listed when it is missing or fails to start. */
    static EncoderListing read();

    bool has (const juce::String& name) const           { return names.contains (name); }
};

/** The listing of this run, read on first use. */
const EncoderListing& installedEncoders();

/** The name is an encoder of the installed ffmpeg (exact, case-sensitive). */
bool hasEncoder (const juce::String& name);

/** The first H.264 encoder ffmpeg offers, software first, then the hardware
    ones; empty when it has none. */
juce::String chooseH264Encoder (const EncoderListing& = installedEncoders());

/** The video-stream arguments for that encoder: "-c:v" and its name, its
    quality setting, then "-pix_fmt yuv420p" for players that take nothing else. */
juce::StringArray h264QualityArgs (const juce::String& encoder);

/** ffmpeg can encode MP3 (LAME is part of it). */
bool hasMp3Encoder();

} // namespace FFmpeg
