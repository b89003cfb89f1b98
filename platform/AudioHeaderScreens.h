#pragma once

// Looks at the chunks of a WAV or AIFF stream before JUCE's reader is given
// it, for the figures JUCE's readers act on before anyone can check them:
//  - a channel count beyond what the workstation reads (JUCE's WAV reader
//    names every channel of an extensible header first, with channel kinds
//    past the last it has for a hundred or so);
//  - AIFF comment and marker chunks counting more entries than their bytes
//    hold (JUCE reads every one counted, past the end, so 60 bytes that
//    claim 65,535 comments cost seconds);
//  - metadata chunks claiming gigabytes the stream does not hold (JUCE
//    allocates the claim first: 71 bytes of WAV asked for 4 GB).
//  - WAV sampler and cue chunks counting thousands of loops or cue points
//    beyond the stream's end (JUCE walks each one within the claim).
//  - an AIFF Apple Loops category chunk ending in the start of a tag (JUCE
//    reads up to two bytes past its copy of the chunk looking for the rest).
// A stream that is not of the kind, or whose chunks end early, passes: JUCE's
// reader refuses it or reads what there is. The stream is left where it was.

#include <juce_core/juce_core.h>

namespace platform
{

/** False when a RIFF or RF64 WAVE stream's format chunk declares no channel
    or more than `maxChannels`, its bext, smpl, inst or cue chunk claims
    more than 1 MB and more than the stream holds, or its smpl or cue chunk
    counts more than a thousand entries past the stream's end. */
bool wavHeaderIsReadable (juce::InputStream&, int maxChannels);

/** False when an AIFF or AIFF-C stream's COMM chunk declares no channel or
    more than `maxChannels`, a COMT or MARK chunk counts more entries than
    the chunk (or the stream) can hold, its INST chunk claims more than
    1 MB and more than the stream holds, or its cate chunk's bytes end in a
    capital letter or in a capital and a small letter. */
bool aiffHeaderIsReadable (juce::InputStream&, int maxChannels);

} // namespace platform
