#pragma once

// Keeps the X server's events reaching the plug-in's copy of JUCE (7.0.5,
// X11) while one of its editors is open.
//
// JUCE reads the display's events only when its connection has data waiting.
// Every call that waits for an answer from the X server reads whatever events
// came meanwhile into Xlib's queue, where nothing looks at them until more
// data reaches the connection, and an editor's tooltip window has JUCE ask
// where the pointer is ten times a second. The pointer leaving the editor, a
// click, or the completion of the editor's last picture that JUCE waits for
// before it draws again, arriving at such a moment, waits unseen for the next
// event: a tip stays up after the pointer left, a repaint stays undone. On a
// loaded machine the answers take longer and this happens often.
//
// From the first editor opened until the last closed, a short timer looks at
// the queue (no call to the server) and, when events wait there, has the
// server send an empty message to JUCE's own hidden window: that wakes JUCE's
// reader (through the host's run loop, which watches the connection), which
// reads the queue out and ignores the message. Nothing without an X display.
// Message thread.

namespace tolva::eventflow
{
/** An editor of ours was made. */
void editorOpened();

/** An editor of ours went; the check stops with the last. */
void editorClosed();
} // namespace tolva::eventflow
