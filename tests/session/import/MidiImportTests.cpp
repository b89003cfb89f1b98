/*
 * Builds MIDI files in memory, sound or damaged, and follows them through the import.
 * StandardMidiFile::read turns bytes into tracks, a tempo map and a list of problems, or refuses
 * with a reason; MidiFileNotes::fromFile turns that into notes and controller lanes in beats.
 * readMidiFileNotes does both from disk and fills in the messages, and addMidiFileNotes puts the
 * outcome into a session model. Expected beats follow from the tick deltas divided by the ticks
 * per quarter note.
 */
#include "session/import/MidiImport.h"

#include <gtest/gtest.h>

namespace
{
    /** Builds Standard MIDI files byte by byte, so tests control running
        status, time formats and every kind of damage. */
    struct Bytes
    {
        std::vector<juce::uint8> b;

        Bytes& add (std::initializer_list<int> bytes) { for (auto x : bytes) b.push_back ((juce::uint8) x); return *this; }
        Bytes& text (const char* t)                   { while (*t) b.push_back ((juce::uint8) *t++); return *this; }
        // Big-endian, as MIDI files store their numbers: be (6, 4) gives 0, 0, 0, 6. Bytes of v
        // above the lowest n are dropped, and n may be at most 8.
        Bytes& be (juce::uint64 v, int n)             { for (int i = n - 1; i >= 0; --i) b.push_back ((juce::uint8) (v >> (8 * i))); return *this; }
        Bytes& vlq (juce::uint32 v)
        {
            // Groups of 7 bits are collected from the lowest up and then written in reverse, with
            // the top bit set on all but the last. 480 gives 0x60 and then 0x83, written as 0x83
            // 0x60. Five groups hold 35 bits, enough for any 32-bit value.
            juce::uint8 tmp[5]; int n = 0;
            tmp[n++] = v & 0x7f;
            while ((v >>= 7) != 0) tmp[n++] = (juce::uint8) (0x80 | (v & 0x7f));
            while (n > 0) b.push_back (tmp[--n]);
            return *this;
        }
        Bytes& append (const Bytes& o) { b.insert (b.end(), o.b.begin(), o.b.end()); return *this; }
    };

    // The methods added here return Track, while those of Bytes return Bytes, so a chain can't go
    // back to ev or end after add or vlq.
    struct Track : Bytes
    {
        Track& ev (juce::uint32 delta, std::initializer_list<int> bytes) { vlq (delta); add (bytes); return *this; }
        Track& tempo (juce::uint32 delta, int bpm)
        {
            // Microseconds per quarter note in three bytes: 120 BPM gives 500000, or 07 A1 20. The
            // division cuts, so 90 BPM becomes 666666.
            const int micros = 60000000 / bpm;
            return ev (delta, { 0xff, 0x51, 3, (micros >> 16) & 0xff, (micros >> 8) & 0xff, micros & 0xff });
        }
        Track& end() { return ev (0, { 0xff, 0x2f, 0 }); }
    };

    Bytes smf (int format, int division, std::initializer_list<Track> tracks, int declaredTracks = -1)
    {
        // A negative declaredTracks means the true number of tracks; another value lets the header
        // disagree with the content. Chunk lengths are always the true ones here, so tests of
        // wrong lengths build or trim their own bytes.
        Bytes f;
        f.text ("MThd").be (6, 4).be ((juce::uint64) format, 2)
         .be ((juce::uint64) (declaredTracks >= 0 ? declaredTracks : (int) tracks.size()), 2).be ((juce::uint64) division, 2);
        for (auto& t : tracks)
            f.text ("MTrk").be (t.b.size(), 4).append (t);
        return f;
    }

    std::optional<StandardMidiFile> read (const Bytes& f, juce::String* whyOut = nullptr)
    {
        juce::String why;
        auto result = StandardMidiFile::read (f.b.data(), f.b.size(), why);
        if (whyOut != nullptr) *whyOut = why;
        return result;
    }

    // A refused file fails the test but returns empty notes, so the caller's own checks go on
    // without reading an empty optional.
    MidiFileNotes notesOf (const Bytes& f, double atBeat = 0.0, double tempo = 120.0)
    {
        auto file = read (f);
        EXPECT_TRUE (file.has_value());
        return file ? MidiFileNotes::fromFile (*file, atBeat, tempo) : MidiFileNotes {};
    }

    std::vector<std::pair<int, double>> noteStarts (const MidiFileNotes& n)
    {
        std::vector<std::pair<int, double>> r;
        for (auto& note : n.notes) r.push_back ({ note.note, note.start });
        return r;
    }

    // The file lives as long as the caller's TemporaryFile, which has to stay in scope while the
    // path is used.
    juce::File writeTemp (const juce::TemporaryFile& tmp, const Bytes& f)
    {
        EXPECT_TRUE (tmp.getFile().replaceWithData (f.b.data(), f.b.size()));
        return tmp.getFile();
    }
}

TEST (MidiFileImport, FormatZeroWithRunningStatus)
{
    // One status byte, then note-ons and velocity-0 note-offs by running status.
    Track t;
    // In ticks the notes run from 0 to 240, 240 to 720 and 720 to 1680. At 480 per beat that gives
    // starts of 0, 0.5 and 1.5 and lengths of 0.5, 1 and 2.
    t.ev (0, { 0x90, 60, 100 }).ev (240, { 60, 0 }).ev (0, { 64, 90 }).ev (480, { 64, 0 })
     .ev (0, { 0xff, 0x01, 1, 'x' })     // files that keep running status across a meta event are read too
     .ev (0, { 67, 80 }).ev (960, { 67, 0 }).end();

    const auto n = notesOf (smf (0, 480, { t }));
    ASSERT_EQ (n.notes.size(), 3u);
    EXPECT_EQ (noteStarts (n), (std::vector<std::pair<int, double>> { { 60, 0.0 }, { 64, 0.5 }, { 67, 1.5 } }));
    EXPECT_DOUBLE_EQ (n.notes[0].length, 0.5);
    EXPECT_DOUBLE_EQ (n.notes[1].length, 1.0);
    EXPECT_DOUBLE_EQ (n.notes[2].length, 2.0);
    EXPECT_EQ (n.notes[1].velocity, 90);
}

TEST (MidiFileImport, FormatOneNotesStayOnTheirBeatsAcrossTempoChanges)
{
    // Tempo track: 120, then 60 at beat 2, then 90 at beat 3. The notes are
    // placed by beats, so the tempo map must not move them.
    Track tempo;
    // The times are deltas, so the changes fall on ticks 0, 960 and 960 + 480 = 1440.
    tempo.tempo (0, 120).tempo (960, 60).tempo (480, 90).end();
    Track melody;   // MIDI channel 1
    // Notes start at ticks 480 and 1920, beats 1 and 4; the drums below start at 0 and 1440, beats
    // 0 and 3.
    melody.ev (480, { 0x90, 72, 100 }).ev (480, { 0x80, 72, 0 }).ev (960, { 0x90, 74, 100 }).ev (240, { 0x80, 74, 0 }).end();
    Track drums;    // MIDI channel 10
    drums.ev (0, { 0x99, 36, 120 }).ev (120, { 0x89, 36, 0 }).ev (1320, { 0x99, 38, 110 }).ev (120, { 0x89, 38, 0 }).end();

    const auto file = read (smf (1, 480, { tempo, melody, drums }));
    ASSERT_TRUE (file.has_value());
    EXPECT_EQ (file->format, 1);
    EXPECT_TRUE (file->problems.isEmpty()) << file->problems.joinIntoString (" ");
    ASSERT_EQ (file->tempoMap.size(), 3u);
    EXPECT_EQ (file->tempoMap[1].tick, 960);
    // 60 BPM is one second per quarter note.
    EXPECT_EQ (file->tempoMap[1].microsecondsPerQuarter, 1000000);
    EXPECT_EQ (file->tempoMap[2].tick, 1440);

    // 140 BPM matches no tempo in the file. With ticks per quarter note it must have no effect, so
    // a use of it would show in the starts below.
    const auto n = MidiFileNotes::fromFile (*file, 0.0, 140.0);
    // Both tracks and both MIDI channels in one list, sorted by start.
    EXPECT_EQ (noteStarts (n), (std::vector<std::pair<int, double>> { { 36, 0.0 }, { 72, 1.0 }, { 38, 3.0 }, { 74, 4.0 } }));
    EXPECT_DOUBLE_EQ (n.notes[3].length, 0.5);
    EXPECT_DOUBLE_EQ (n.notes[0].length, 0.25);
}

TEST (MidiFileImport, SmpteTimeIsPlacedByTheProjectTempo)
{
    struct Case { int fps; int ticksPerFrame; double ticksPerSecond; };
    // Ticks per second are frames times ticks per frame, 25 * 40 = 1000. The value 29 stands for
    // 29.97 frames: 30000 / 1001 * 100 is about 2997.003.
    const Case cases[] { { 25, 40, 1000.0 }, { 24, 4, 96.0 }, { 30, 80, 2400.0 }, { 29, 100, 2997.002997 } };

    for (auto& c : cases)
    {
        // At 29.97 fps this is 4495.5 rounded to 4496. The error of about 0.0003 beat is the
        // reason for the tolerance of 0.001 below.
        const auto tick = (juce::uint32) std::llround (1.5 * c.ticksPerSecond);   // 1.5 s
        Track t;
        t.ev (tick, { 0x90, 60, 100 }).ev (tick, { 0x80, 60, 0 }).end();
        // The high byte holds the negative frame rate in two's complement: 25 becomes 231 or 0xE7,
        // and with 40 ticks the division is 0xE728. The set top bit marks SMPTE time.
        const int division = ((256 - c.fps) << 8) | c.ticksPerFrame;

        // At 120 BPM, 1.5 s is 3 beats; at 90 BPM 2.25.
        for (auto [bpm, beats] : { std::pair { 120.0, 3.0 }, std::pair { 90.0, 2.25 } })
        {
            // The notes are placed from beat 4, which shows that the offset is added to the start
            // but not to the length.
            const auto n = notesOf (smf (0, division, { t }), 4.0, bpm);
            ASSERT_EQ (n.notes.size(), 1u);
            EXPECT_NEAR (n.notes[0].start, 4.0 + beats, 1.0e-3) << c.fps << " fps at " << bpm;
            EXPECT_NEAR (n.notes[0].length, beats, 1.0e-3) << c.fps << " fps at " << bpm;
        }
    }
}

TEST (MidiFileImport, NoteLengthsAndPairing)
{
    Track t;
    t.ev (0,   { 0x90, 60, 100 })                 // never ends: 0.25 beat
     .ev (0,   { 0x90, 62, 100 }).ev (1, { 0x80, 62, 64 })   // 1/480 beat: raised to 1/64
     .ev (479, { 0x90, 64, 100 }).ev (240, { 0x90, 64, 100 })  // the same note twice, then two note-offs
     .ev (240, { 0x80, 64, 0 }).ev (480, { 0x80, 64, 0 })
     .ev (0,   { 0x91, 65, 100 }).ev (240, { 0x80, 65, 0 })  // a note-off on another MIDI channel does not end it
     .end();

    const auto n = notesOf (smf (0, 480, { t }));
    ASSERT_EQ (n.notes.size(), 5u);
    EXPECT_DOUBLE_EQ (n.notes[0].length, MidiFileNotes::lengthWithoutNoteOff);
    EXPECT_DOUBLE_EQ (n.notes[1].length, MidiFileNotes::shortestNote);
    EXPECT_DOUBLE_EQ (n.notes[2].start, 1.0);
    // The two notes begin at ticks 480 and 720 and the note-offs come at 960 and 1440. First in,
    // first out gives lengths of 1 and 1.5; pairing the latest note first would give 2 and 0.5.
    EXPECT_DOUBLE_EQ (n.notes[2].length, 1.0);     // the first note-off ends the first of the two
    EXPECT_DOUBLE_EQ (n.notes[3].start, 1.5);
    EXPECT_DOUBLE_EQ (n.notes[3].length, 1.5);
    EXPECT_EQ (n.notes[4].note, 65);
    EXPECT_DOUBLE_EQ (n.notes[4].length, MidiFileNotes::lengthWithoutNoteOff);
}

TEST (MidiFileImport, ControllersKeptAndLeftOut)
{
    Track t;
    // Controller cc lands on tick 10 * (cc + 1) with the value cc / 2, so each lane can be
    // recognised by time and value.
    for (int cc = 0; cc < 128; ++cc)
        t.ev (10, { 0xb0, cc, cc / 2 });
    // The low seven bits come first: 0x00 0x40 is 64 * 128 = 8192, the centre, and 0x7f 0x7f is
    // 16383, the top. The second bend is on another MIDI channel and still joins the same lane.
    t.ev (0, { 0xe0, 0x00, 0x40 }).ev (10, { 0xe3, 0x7f, 0x7f }).ev (10, { 0xe0, 0x00, 0x00 });
    t.ev (0, { 0xc0, 5 }).ev (0, { 0xd0, 40 }).ev (0, { 0xa0, 60, 30 });    // programme, pressure: ignored
    t.end();

    const auto n = notesOf (smf (0, 480, { t }));
    EXPECT_TRUE (n.notes.empty());

    std::vector<int> lanes;
    for (auto& [id, points] : n.lanes) lanes.push_back (id);

    // Left out are bank select, data entry, volume and pan, the parameter-number controllers 96 to
    // 101 and the channel mode messages from 120. The pitch bend lane goes last because the lanes
    // are compared in order and its id sorts behind the controllers.
    std::vector<int> expected;
    for (int cc = 0; cc < 128; ++cc)
        if (cc != 0 && cc != 6 && cc != 7 && cc != 10 && cc != 32 && cc != 38 && (cc < 96 || (cc >= 102 && cc <= 119)))
            expected.push_back (cc);
    expected.push_back (MidiFileNotes::pitchBendLane);
    EXPECT_EQ (lanes, expected);

    EXPECT_EQ (n.lanes.at (64).front().value, 32);
    // Controller 1 is the second event, 10 + 10 = 20 ticks in.
    EXPECT_DOUBLE_EQ (n.lanes.at (1).front().beat, 20.0 / 480.0);

    const auto& bend = n.lanes.at (MidiFileNotes::pitchBendLane);
    ASSERT_EQ (bend.size(), 3u);
    EXPECT_EQ (bend[0].value, 8192);
    EXPECT_EQ (bend[1].value, 16383);
    EXPECT_EQ (bend[2].value, 0);
}

TEST (MidiFileImport, RiffWrappedFileIsRead)
{
    Track t;
    t.ev (0, { 0x90, 60, 100 }).ev (480, { 0x80, 60, 0 }).end();
    const auto inner = smf (0, 96, { t });

    Bytes riff;
    riff.text ("RIFF");
    // Counts "RMID" (4), the header of the data chunk (8) and the MIDI file itself: 4 + 8 + 35 =
    // 47.
    const auto riffSize = 4 + 8 + inner.b.size();
    // RIFF sizes are little-endian, unlike those inside the MIDI file. Two bytes are enough for a
    // file this small, so the upper two are 0.
    riff.add ({ (int) (riffSize & 0xff), (int) ((riffSize >> 8) & 0xff), 0, 0 }).text ("RMID");
    riff.text ("data").add ({ (int) (inner.b.size() & 0xff), (int) ((inner.b.size() >> 8) & 0xff), 0, 0 }).append (inner);

    const auto n = notesOf (riff);
    ASSERT_EQ (n.notes.size(), 1u);
    // The division is 96 here, so 480 ticks are 5 beats.
    EXPECT_DOUBLE_EQ (n.notes[0].length, 5.0);
}

TEST (MidiFileImport, FilesThatAreNoMidiFileAreRefused)
{
    Track ok;
    ok.ev (0, { 0x90, 60, 100 }).end();

    // Six bytes of fields follow whatever length is declared, so each case breaks one value while
    // the track behind it stays valid. The lambda returns by value, so the chain on the local f
    // hands back a copy.
    auto withHeader = [&] (juce::uint64 headerLength, int format, int division)
    {
        Bytes f;
        f.text ("MThd").be (headerLength, 4).be ((juce::uint64) format, 2).be (1, 2).be ((juce::uint64) division, 2);
        return f.text ("MTrk").be (ok.b.size(), 4).append (ok);
    };

    struct Case { const char* what; Bytes file; };
    const Case cases[] {
        { "empty", Bytes {} },
        { "text", Bytes().text ("This is a text file, not MIDI at all.") },
        { "header cut off", Bytes().text ("MThd").be (6, 4).be (0, 2) },
        { "header length 5", withHeader (5, 0, 480) },
        { "header length past the end", withHeader (0xffffffffu, 0, 480) },
        { "format 3", withHeader (6, 3, 480) },
        { "zero ticks per quarter", withHeader (6, 0, 0) },
        { "SMPTE 23 fps", withHeader (6, 0, ((256 - 23) << 8) | 40) },
        { "SMPTE zero ticks per frame", withHeader (6, 0, ((256 - 25) << 8)) },
        { "header and nothing else", smf (0, 480, {}) },
    };

    for (auto& c : cases)
    {
        // A refusal has to bring a reason, since that text is what can be shown to the user.
        juce::String why;
        EXPECT_FALSE (read (c.file, &why).has_value()) << c.what;
        EXPECT_FALSE (why.isEmpty()) << c.what;
    }
}

TEST (MidiFileImport, DamagedTracksKeepWhatCameBeforeTheDamage)
{
    // One sound note of exactly one beat. Each damaged file begins with it, so its survival can be
    // checked the same way throughout.
    auto start = [] { Track t; t.ev (0, { 0x90, 60, 100 }).ev (480, { 0x80, 60, 0 }); return t; };

    auto cutOff = [&]
    {
        auto t = start();
        t.ev (0, { 0x90, 62, 100 }).end();
        auto f = smf (0, 480, { t });
        // Removes the four bytes of the end marker and the velocity of the second note, leaving a
        // note-on without its last byte.
        f.b.resize (f.b.size() - 5);    // the chunk says more than there is
        return f;
    };

    // The length field is written without regard to the track's 9 bytes. With 0xfffffff8, adding
    // the 8 bytes of the chunk header in 32 bits would wrap to 0, so a bounds check by such a sum
    // would pass.
    auto lengthField = [&] (juce::uint32 length)
    {
        auto t = start();
        Bytes f;
        f.text ("MThd").be (6, 4).be (0, 2).be (1, 2).be (480, 2).text ("MTrk").be (length, 4).append (t);
        return f;
    };

    struct Case { const char* what; Bytes file; };
    const Case cases[] {
        { "track cut off", cutOff() },
        { "track length 0xffffffff", lengthField (0xffffffffu) },
        { "track length 0xfffffff8", lengthField (0xfffffff8u) },
        { "no end marker", smf (0, 480, { start() }) },
        { "five-byte event time", smf (0, 480, { [&] { auto t = start(); t.add ({ 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 1, 1 }); return t; }() }) },
        { "data byte with the top bit", smf (0, 480, { [&] { auto t = start(); t.ev (0, { 0x90, 0x85, 100 }).end(); return t; }() }) },
        // running status never carries over from another track
        { "data bytes before any status", smf (1, 480, { [&] { auto t = start(); t.end(); return t; }(), [] { Track t; t.ev (0, { 62, 100 }).end(); return t; }() }) },
        { "system message in a track", smf (0, 480, { [&] { auto t = start(); t.ev (0, { 0xf8 }).end(); return t; }() }) },
        { "meta length past the end", smf (0, 480, { [&] { auto t = start(); t.vlq (0).add ({ 0xff, 0x01 }).vlq (0x0fffffff); return t; }() }) },
        { "sysex length past the end", smf (0, 480, { [&] { auto t = start(); t.vlq (0).add ({ 0xf0 }).vlq (0x0ffffff0).add ({ 1, 2, 3 }); return t; }() }) },
        { "last event cut off", smf (0, 480, { [&] { auto t = start(); t.vlq (0).add ({ 0x90, 62 }); return t; }() }) },
        { "header counts more tracks", smf (0, 480, { [&] { auto t = start(); t.end(); return t; }() }, 4) },
    };

    for (auto& c : cases)
    {
        const auto file = read (c.file);
        ASSERT_TRUE (file.has_value()) << c.what;
        // Damage inside a file that can still be read is reported in problems; read itself must
        // not refuse it.
        EXPECT_FALSE (file->problems.isEmpty()) << c.what;
        const auto n = MidiFileNotes::fromFile (*file, 0.0, 120.0);
        // At least one, not exactly one: some cases leave a second note that was begun before the
        // damage.
        ASSERT_GE (n.notes.size(), 1u) << c.what;
        EXPECT_EQ (n.notes[0].note, 60) << c.what;
        EXPECT_DOUBLE_EQ (n.notes[0].length, 1.0) << c.what;
    }
}

TEST (MidiFileImport, SystemMessagesInATrackArePassedOverByTheirLengths)
{
    // Each system message is followed by bytes that would read as a note-on
    // (by running status) if its length were taken wrongly.
    struct Case { const char* what; std::initializer_list<int> message; };
    for (const auto& c : { Case { "quarter frame F1", { 0xf1, 0x40 } },
                           Case { "song position F2", { 0xf2, 0x40, 0x10 } },
                           Case { "song select F3", { 0xf3, 0x40 } },
                           Case { "undefined F4", { 0xf4 } },
                           Case { "undefined F5", { 0xf5 } },
                           Case { "tune request F6", { 0xf6 } },
                           Case { "clock F8", { 0xf8 } },
                           Case { "start FA", { 0xfa } },
                           Case { "active sensing FE", { 0xfe } } })
    {
        Track t;
        // The message comes twice, at ticks 480 and 720, both with delta 0, so it must not shift
        // the notes at beats 1 and 2. The note after the second message has its own status byte.
        t.ev (0, { 0x90, 60, 100 }).ev (480, { 0x80, 60, 0 }).ev (0, c.message)
         .ev (0, { 0x90, 64, 90 }).ev (240, { 64, 0 }).ev (0, c.message).ev (240, { 0x90, 67, 80 }).ev (480, { 0x80, 67, 0 }).end();
        const auto file = read (smf (0, 480, { t }));
        ASSERT_TRUE (file.has_value()) << c.what;
        const auto n = MidiFileNotes::fromFile (*file, 0.0, 120.0);
        EXPECT_EQ (noteStarts (n), (std::vector<std::pair<int, double>> { { 60, 0.0 }, { 64, 1.0 }, { 67, 2.0 } })) << c.what;
        ASSERT_EQ (n.notes.size(), 3u) << c.what;
        EXPECT_DOUBLE_EQ (n.notes[1].length, 0.5) << c.what << ": the running-status note-off after the message";
        EXPECT_EQ (n.notes[2].velocity, 80) << c.what;
        // Both messages are gathered into one line per track instead of a line each.
        EXPECT_EQ (file->problems, juce::StringArray ("Track 1: 2 system messages were passed over.")) << c.what;
    }
}

TEST (MidiFileImport, AFileLeftWithoutNotesSaysWhatTheReaderFound)
{
    // The only note lies behind a byte that starts no event.
    juce::TemporaryFile tmp ("Broken.mid");
    Track t;
    // The tempo is a meta event and sets no running status, so the data byte 0x3c has nothing to
    // belong to and reading of the track stops there. The add stands alone because it returns
    // Bytes, which has no ev.
    t.tempo (0, 120); t.add ({ 0x00, 0x3c }); t.ev (0, { 0x90, 60, 100 }).ev (480, { 0x80, 60, 0 }).end();
    MidiImportResult result;
    const auto notes = readMidiFileNotes (writeTemp (tmp, smf (0, 480, { t })), 0.0, 120.0, result);
    EXPECT_TRUE (notes.isEmpty());
    // The reader's problem is added to the error here, because it explains why no notes were
    // found.
    EXPECT_EQ (result.error, tmp.getFile().getFileName() + " has no notes. Track 1: an event has no status; what came before was read.");
    EXPECT_EQ (result.warnings, juce::StringArray ("Track 1: an event has no status; what came before was read."));
}

TEST (MidiFileImport, RandomDamageNeverReadsOutsideTheFile)
{
    Track tempo;
    tempo.tempo (0, 100).tempo (480, 140).end();
    Track t;
    // Each turn mixes a note-on, a note-off by running status, a controller and a short sysex, so
    // random changes hit status bytes, lengths and data alike.
    for (int i = 0; i < 64; ++i)
        t.ev (60, { 0x90, 40 + i % 40, 100 }).ev (30, { 40 + i % 40, 0 }).ev (0, { 0xb0, 1, i }).ev (0, { 0xf0, 2, 1, 0xf7 });
    t.end();
    const auto good = smf (1, 480, { tempo, t });

    // The fixed seed repeats the same 3000 files on each run, so a failure can be reproduced.
    juce::Random random (1234);
    for (int round = 0; round < 3000; ++round)
    {
        auto damaged = good;
        // nextInt leaves out its upper bound, so this makes 1 to 8 changes; two may hit the same
        // byte.
        const int changes = 1 + random.nextInt (8);
        for (int i = 0; i < changes; ++i)
            damaged.b[(size_t) random.nextInt ((int) damaged.b.size())] = (juce::uint8) random.nextInt (256);
        if (random.nextBool())
            damaged.b.resize ((size_t) random.nextInt ((int) damaged.b.size()));

        // Read from an exact-size heap copy, so a read past the end would hit
        // other memory (and the sanitizer builds flag it).
        std::unique_ptr<juce::uint8[]> exact (new juce::uint8[damaged.b.size() + 1]);
        std::copy (damaged.b.begin(), damaged.b.end(), exact.get());
        juce::String why;
        if (auto file = StandardMidiFile::read (exact.get(), damaged.b.size(), why))
        {
            size_t events = 0;
            for (auto& track : file->tracks)
                events += track.size();
            // The smallest event is one byte of time and one data byte under running status. More
            // events than that would mean bytes were read twice or from outside.
            EXPECT_LE (events * 2, damaged.b.size());      // every event takes at least two bytes
            const auto n = MidiFileNotes::fromFile (*file, 0.0, 120.0);
            for (auto& note : n.notes)
            {
                ASSERT_TRUE (std::isfinite (note.start) && note.start >= 0.0);
                ASSERT_GE (note.length, MidiFileNotes::shortestNote);
                // Velocity 0 is a note-off and must never become a note, hence the lower bound of
                // 1.
                ASSERT_TRUE (note.velocity >= 1 && note.velocity <= 127);
            }
        }
        else
        {
            EXPECT_FALSE (why.isEmpty());
        }
    }
}

TEST (MidiFileImport, FilesWithoutNotesOrThatCannotBeReadGiveTheirMessages)
{
    juce::TemporaryFile tmp ("Tempo only.mid");
    Track t;
    // A tempo, a track name and a volume controller: all valid, but none of them makes a note.
    t.tempo (0, 120).ev (0, { 0xff, 0x03, 4, 'B', 'a', 's', 's' }).ev (0, { 0xb0, 7, 100 }).end();
    MidiImportResult result;
    auto notes = readMidiFileNotes (writeTemp (tmp, smf (0, 480, { t })), 0.0, 120.0, result);
    EXPECT_TRUE (notes.isEmpty());
    // The reader found no problem, so nothing follows "has no notes". The name is taken from the
    // file because TemporaryFile puts its own text before the given suffix.
    EXPECT_EQ (result.error, tmp.getFile().getFileName() + " has no notes");

    juce::TemporaryFile text ("notes.mid");
    // The same object is used again, so it is emptied first; a leftover error or warning could let
    // the next check pass wrongly.
    result = {};
    readMidiFileNotes (writeTemp (text, Bytes().text ("hello")), 0.0, 120.0, result);
    EXPECT_EQ (result.error, "Couldn't read " + text.getFile().getFileName() + " as a MIDI file");
    EXPECT_FALSE (result.warnings.isEmpty());

    result = {};
    // A missing file gives the same message as an unreadable one.
    readMidiFileNotes (text.getFile().getSiblingFile ("never-written.mid"), 0.0, 120.0, result);
    EXPECT_EQ (result.error, "Couldn't read never-written.mid as a MIDI file");
}

TEST (MidiFileImport, NotesAndPointsJoinTheChannelsSequence)
{
    SessionModel model;
    model.channels.resize (2);
    model.sequences.resize (2);
    model.sequences[1].notes.resize (2);
    // It starts at beat 20, after the imported notes, so a sort by start would move it from the
    // front.
    model.sequences[1].notes[1].push_back ({ 50, 20.0, 1.0 });          // already there: stays first
    model.getControllerLane (1, 1, 64) = { { 8.0, 1 }, { 9.0, 2 } };

    Track t;
    // Placed from beat 8, the first note runs from 8 to 9, both controller points fall on 9, and
    // the second note runs from 10 to 12.
    t.ev (0, { 0x90, 60, 100 }).ev (480, { 0x80, 60, 0 })
     .ev (0, { 0xb0, 64, 127 }).ev (0, { 0xb0, 64, 0 })                 // two points on one beat keep their order
     .ev (480, { 0x90, 62, 100 }).ev (960, { 0x80, 62, 0 }).end();

    MidiImportResult result;
    const auto notes = MidiFileNotes::fromFile (*read (smf (0, 480, { t })), 8.0, 120.0);
    addMidiFileNotes (model, notes, 1, 1, 8.0, result);

    EXPECT_EQ (result.notes, 2);
    EXPECT_EQ (result.points, 2);
    EXPECT_DOUBLE_EQ (result.start, 8.0);
    // The end is that of the last note, 8 + 1920 / 480 = 12, not the start of the last event.
    EXPECT_DOUBLE_EQ (result.end, 12.0);

    const auto& channelNotes = model.sequences[1].notes[1];
    ASSERT_EQ (channelNotes.size(), 3u);
    EXPECT_EQ (channelNotes[0].note, 50);
    EXPECT_DOUBLE_EQ (channelNotes[1].start, 8.0);
    EXPECT_DOUBLE_EQ (channelNotes[2].start, 10.0);
    // The other sequence never had a list per channel, and the import must not create one.
    EXPECT_TRUE (model.sequences[0].notes.empty());

    const auto& lane = model.getControllerLane (1, 1, 64);
    // On beat 9 the point that was there comes first, then the new ones in file order. Sorting by
    // value would turn 127 and 0 round and leave the controller at 127 instead of 0.
    const std::vector<SessionRecords::ControllerPoint> expected { { 8.0, 1 }, { 9.0, 2 }, { 9.0, 127 }, { 9.0, 0 } };
    EXPECT_EQ (lane, expected);
}
