// The Tracks view's Make unique on two blocks that share a Sequence, then its
// own clipboard: copy (the playhead to the copied range's end), paste at the
// playhead twice and its undo, cut and paste back. One project and view for
// both, kept until the check has printed its verdict.

#include "selftest/checks/actions/ActionsPhases.h"

#include "selftest/feature/FeatureChecks.h"
#include "selftest/feature/TestAudioFiles.h"

#include "session/Session.h"
#include "session/ops/SessionAudioItems.h"
#include "session/ops/SessionChannels.h"
#include "session/ops/SessionItems.h"
#include "session/ops/SessionTempo.h"
#include "session/ops/SessionTransport.h"
#include "ui/timeline/TracksPanel.h"

namespace FeatureTests::actionsPhases
{
namespace
{
    /** Two 4-beat blocks of sequence 0 (Track 0 at beat 0, Track 1 at beat 4)
        whose sequence holds one note on channel 0, and the tone on Track 2 at 0 s. */
    std::unique_ptr<Session> sharedSequenceProject (engine::Engine& engine, const juce::File& tone)
    {
        auto project = std::make_unique<Session> (engine);
        project->applyEdit ({}, [] (SessionModel& m)
        {
            for (int b = 0; b < 2; ++b)
            {
                SessionRecords::Placement block;
                block.seq = 0;
                block.lane = b;
                block.start = 4.0 * b;
                block.length = 4.0;
                m.placements.push_back (block);
            }
            // Notes are kept per channel, so the list needs an entry for channel 0 before notes[0]
            // is assigned. The assignment replaces what the channel held, which the later check
            // for exactly one note relies on.
            auto& notes = m.sequences[0].notes;
            if (notes.empty())
                notes.resize (1);
            SessionRecords::Note note;
            note.note = 60;
            note.start = 0.0;
            note.length = 0.25;
            note.velocity = 100;
            note.release = 0.5f;
            notes[0] = { note };
        });
        project->getChannels().refreshAllChannels();
        project->getItems().getAudio().addAudioItem (tone, 2, 0.0);
        return project;
    }
} // namespace

void makeUniqueAndClipboard (bool& pass, engine::Engine& engine)
{
    const auto tone = writeTone ("tolva_clip_tone.wav", 2, 1.0, 0.25f);
    auto project = sharedSequenceProject (engine, tone);
    auto& c = *project;
    auto panel = std::make_unique<TracksPanel> (c);
    auto& view = *panel;
    view.setSize (1200, 600);

    const auto& model = c.getModel();
    const auto& blocks = model.placements;
    const auto& items = model.audioItems;
    const auto& sequences = model.sequences;
    const auto about = [] (double a, double b) { return juce::approximatelyEqual (a, b); };
    // A missing block reads as -1. Two missing ones would thus compare as equal, which is why the
    // undo check below also asks for at least two blocks.
    const auto seqOf = [&blocks] (size_t b) { return b < blocks.size() ? blocks[b].seq : -1; };
    const auto startOf = [&blocks] (size_t b) { return b < blocks.size() ? blocks[b].start : -1.0; };
    const auto playhead = [&c] { return c.getPlayheadBeats(); };

    // --- Make unique ------------------------------------------------------------
    view.selectAll();
    check (pass, "Make unique: possible when a block shares its Sequence", view.selectionCanBeMadeUnique());

    const auto s = sequences.size();
    view.clearSelection();
    view.selectAll();
    view.makeUniqueSelected();
    // Two blocks shared one Sequence, so a single new one is enough: one block keeps the old
    // Sequence and the other gets the copy, hence s + 1 and not s + 2.
    check (pass, "...each selected block gets its own Sequence",
           sequences.size() == s + 1 && seqOf (1) != seqOf (0),
           juce::String ((int) sequences.size()) + " sequences");
    {
        // These references stay in a scope of their own, since the undo further down takes the new
        // Sequence out of the vector again. The new one is expected last, the shared one first.
        const auto& last = sequences.back();
        const auto& first = sequences.front();
        check (pass, "...a real copy (same notes, its own name)",
               last.notes.size() == first.notes.size() && ! last.notes.empty() && last.notes[0].size() == 1
                   && last.name != first.name,
               last.name);
    }
    check (pass, "...then nothing more to make unique", ! view.selectionCanBeMadeUnique());

    c.undo();
    check (pass, "...undo", blocks.size() >= 2 && seqOf (0) == seqOf (1));

    // --- Copy / Paste / Cut --------------------------------------------------------
    view.clearSelection();
    view.selectAll();
    // Starts at 0, so a playhead at 8 can only come from the copy: the later block begins at beat
    // 4 and is 4 beats long.
    c.getTransport().setPlayheadBeats (0.0);
    view.copySelected();
    check (pass, "Copy: the playhead goes to the end of what was copied", about (playhead(), 8.0),
           juce::String (playhead()));

    // Counts before the paste, and so also the indices of the first pasted block and item: with b
    // = 2 and i = 1, the copies are blocks 2 and 3 and item 1.
    const auto b = blocks.size();
    const auto i = items.size();
    view.pasteAtPlayhead();
    const auto itemBeat = [&] (size_t n) { return n < items.size() ? c.getTempo().timeToBeats (items[n].start) : -1.0; };
    // Everything shifts by the playhead's 8 beats: the blocks from 0 and 4 to 8 and 12, the item
    // from 0 to 8. The item's start is stored in seconds, so it is converted to beats first.
    check (pass, "Paste: copies at the playhead",
           blocks.size() == 2 * b && items.size() == 2 * i && about (startOf (b), 8.0) && about (startOf (b + 1), 12.0)
               && about (itemBeat (i), 8.0),
           juce::String (startOf (b)) + " / " + juce::String (itemBeat (i)));
    check (pass, "...on the same Tracks",
           b + 1 < blocks.size() && blocks[b + 1].lane == 1 && i < items.size() && items[i].lane == 2);
    check (pass, "...the playhead to their end", about (playhead(), 16.0), juce::String (playhead()));

    // The playhead was left at 16 by the first paste, so the last block now lands at 16 + 4 = 20
    // without being placed by hand.
    view.pasteAtPlayhead();
    const double lastStart = blocks.empty() ? -1.0 : blocks.back().start;
    check (pass, "...paste again: the next one follows", about (lastStart, 20.0), juce::String (lastStart));

    c.undo();
    // One undo takes back the whole second paste, leaving the four blocks of the originals and the
    // first paste.
    check (pass, "...undo", blocks.size() == 2 * b);

    view.clearSelection();
    view.selectAll();
    const auto k = blocks.size();
    view.cutSelected();
    // The k > 0 keeps this line from passing on a project that had no blocks to cut.
    check (pass, "Cut: copied and gone", blocks.empty() && items.empty() && k > 0);

    // The originals are gone by now, so the blocks that come back must be from the clipboard.
    // Their number is compared, not their positions.
    c.getTransport().setPlayheadBeats (2.0);
    view.pasteAtPlayhead();
    check (pass, "...and pasted back", blocks.size() == k, juce::String ((int) blocks.size()));

    keepUntilTheEnd (std::move (project), std::move (panel));
}
} // namespace FeatureTests::actionsPhases
