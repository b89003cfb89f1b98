#pragma once

// How the Sequencer panel, the channel window and the audio-item window take
// media in: the hand-over of chosen or dropped files to the project's media
// (which may convert or copy them first). It is a seam: the hand-over goes to
// the project's media import unless a test puts its own in. (The file a drag
// carries is read by DraggedFile, ui/kit.) Message thread.

#include <juce_core/juce_core.h>

#include <functional>

class Session;

namespace SequencerMedia
{
/** Brings files into the project (mode as the media import's modes) and calls
    `done` on the message thread with the files to use. */
using BringIn = std::function<void (Session&, const juce::Array<juce::File>&, int mode,
                                    std::function<void (const juce::Array<juce::File>&)> done)>;
extern BringIn bringIn;

/** Where the project media import's refusals are said (empty: a message box). */
extern std::function<void (const juce::StringArray&)> refused;

/** Calls bringIn, or, when it is empty, the project media import, which calls
    `done` (inside one edit of the Session) with the files it let in. */
void bring (Session&, const juce::Array<juce::File>&, int mode, std::function<void (const juce::Array<juce::File>&)> done);
} // namespace SequencerMedia
