/*
 * Declares the recording settings as rows of a form, which ties each choice or number to its
 * settings key, so the page needs no painting or layout code here.
 */
#include "ui/settings/RecordingPage.h"

// Minus signs come from the number itself, so only the plus is added: 12.5 gives "+12.5 ms", -3
// gives "-3.0 ms" and 0 gives "0.0 ms".
juce::String RecordingPage::offsetText (double ms)
{
    return (ms > 0.0 ? "+" : "") + juce::String (ms, 1) + " ms";
}

RecordingPage::RecordingPage()
{
    form.section ("Recorded files", "Every recording is a WAV with a BWF chunk (Tracks, system sound, mono inputs)");
    // Labels and values pair up by position, and the default of 24 is one of the values, not an
    // index.
    form.choice ("Bit depth", "32-bit float never clips in the file", "record.bitDepth",
                 { "16-bit", "24-bit", "32-bit float" }, { 16, 24, 32 }, 24, 330);
    form.choice ("Time stamp (BWF)", "So takes land in the right place in Pro Tools or an editor's timeline",
                 "record.bwfStamp", { "Session timecode", "Timeline position" }, { 0, 1 }, 0, 330);
    form.note ([] { return juce::String ("Session timecode = the Video window's start timecode at the session start, "
                                         "plus where the take starts."); });
    form.section ("Timing", {});
    // The range is -200 to 200 ms in steps of 0.1, which the text's single decimal can show.
    form.number ("Recording offset",
                 "Takes land late? A + value moves them earlier, - later (drivers that report their delay wrongly)",
                 "record.offsetMs", -200, 200, 0, 0.1, offsetText);
    form.choice ("Pre-count", "How long the count-in is (the pre-count button next to the metronome turns it on)",
                 "record.precountLength", { "1 beat", "2 beats", "1 bar", "2 bars", "4 bars" }, {}, 2, 420);
    form.section ("Takes", {});
    form.choice ("Record mode", "Replace: what's under a new take on its Track is cut away", "record.mode",
                 { "New take on top", "Replace what's under it" }, { 0, 1 }, 0, 380);
    form.refreshAll();
}
