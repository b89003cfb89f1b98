// The render window over a Session on the render tests' engine: the kept
// choices, what the controls allow, the overwrite question's answers, the
// footer after a run, and pictures of the window in <build>/snapshots/.

#include "tests/render/RenderTesting.h"
#include "tests/ui/kit/KitTesting.h"
#include "ui/kit/ThemeLookAndFeel.h"

#include "ui/main/RenderWindow.h"
#include "render/RenderExports.h"

namespace
{
// Adds a settings store and the program's look to the render fixture. Tests plant kept choices
// with store->set and read what the window kept through settings::getString.
class RenderWindowTest : public RenderTest
{
protected:
    std::unique_ptr<kittest::ScopedSettings> store;
    Theme::LookAndFeel look;

    void SetUp() override
    {
        RenderTest::SetUp();
        store = std::make_unique<kittest::ScopedSettings>();
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
    }

    void TearDown() override
    {
        // Undone in the reverse order of SetUp. The default look is cleared here, while the member
        // it points to still exists; members go only after TearDown.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        store.reset();
        RenderTest::TearDown();
    }

    // Two noise items on lanes 0 and 1, which the stems summary later counts as two stems. The
    // project file is only named here, not written.
    std::unique_ptr<Session> project()
    {
        auto s = makeSession (3, 2);
        s->setProjectFile (scratch.getFile().getChildFile ("Night Drive.tlv"));
        addItem (*s, writeWav ("a", noise (2, 1.5, 0.2f, 1)), 0, 0.0, 1);
        addItem (*s, writeWav ("b", noise (2, 1.0, 0.1f, 2)), 1, 0.5, 2);
        return s;
    }

    static void snapshot (juce::Component& c, const juce::String& name)
    {
        const auto file = juce::File (TOLVA_SNAPSHOT_DIR).getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        // Deleted first because a FileOutputStream on an existing file writes from its end, which
        // would leave the old picture in front.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (c.createComponentSnapshot (c.getLocalBounds()), out);
    }

    // Searches direct children only and returns the first match in child order, or null. T must be
    // named by the caller, since it can't be deduced from a lambda. The match is called only with
    // children that are a T, so it needs no cast of its own.
    template <typename T>
    static T* findChild (juce::Component& root, const std::function<bool (T&)>& match)
    {
        for (auto* child : root.getChildren())
            if (auto* t = dynamic_cast<T*> (child); t != nullptr && match (*t))
                return t;
        return nullptr;
    }

    /** Types into the window's field of this title as a user does: the field
        takes the text and sends its change message. */
    static void typeInto (juce::Component& c, const juce::String& title, const juce::String& text)
    {
        // Fields are found by their title, so changing a title in the window breaks these tests.
        // The ASSERT leaves only this helper; the calling test carries on with the field
        // unchanged.
        auto* field = findChild<juce::TextEditor> (c, [&] (juce::TextEditor& e) { return e.getTitle() == title; });
        ASSERT_NE (field, nullptr) << title;
        field->setText (text, true);
    }
};
}

TEST_F (RenderWindowTest, TheWindowShowsItsChoicesAndSaysWhatWillBeWritten)
{
    auto s = project();
    RenderWindow window (*s);
    auto& c = window.getContent();
    c.setFolderText (out().getFullPathName());
    EXPECT_EQ (window.getName(), "Render");
    EXPECT_EQ (c.getWidth(), 900);
    EXPECT_EQ (c.getHeight(), 734);
    EXPECT_EQ (c.summaryText(), juce::String::fromUTF8 ("1 file · 2 channels · WAV 24-bit 48 kHz"));
    c.selectTile (RenderComponent::loudnessGroup, 2);
    // The three bytes are the UTF-8 minus sign, not a hyphen. The literal is split before 23
    // because a hex escape takes every hex digit that follows, and \x92 would swallow the number.
    EXPECT_EQ (c.summaryText(), juce::String::fromUTF8 ("1 file · 2 channels · WAV 24-bit 48 kHz · normalised to \xe2\x88\x92" "23 LUFS"));
    snapshot (c, "render_window");

    c.selectTile (RenderComponent::whatGroup, 1);
    c.selectTile (RenderComponent::channelsGroup, 1);
    c.setFormat (RenderChoices::flac);
    // The summary counts files apart from stems, here 4 files for 2 stems. The loudness chosen
    // earlier stays when the tiles and the format change.
    EXPECT_EQ (c.summaryText(), juce::String::fromUTF8 ("4 files · 2 stems · FLAC 24-bit 48 kHz · normalised to \xe2\x88\x92" "23 LUFS"));
    snapshot (c, "render_window_stems");
    // Closing must only hide the window: it is a local of this test and is still asked for its
    // visibility afterwards.
    window.closeButtonPressed();
    EXPECT_FALSE (window.isVisible()) << "closing hides it";
}

TEST_F (RenderWindowTest, TheChoicesAreKeptInTheSettingBetweenWindows)
{
    auto s = project();
    {
        RenderComponent c (*s);
        c.selectTile (RenderComponent::rangeGroup, 1);
        c.selectTile (RenderComponent::loudnessGroup, 5);
        c.setFormat (RenderChoices::ogg);
        typeInto (c, "File name", "$date $part");
    }
    // Fifteen fields read by position. The second is range tile 1, the third is the format with
    // Ogg as 3, the ninth is loudness tile 5 and the twelfth is the file name. Moving or inserting
    // a field would change the meaning of settings already stored.
    EXPECT_EQ (settings::getString ("render.settings", {}), "0|1|3|2|2|4|1|0|5|1|2|$date $part|0|0|1");

    RenderComponent again (*s);
    EXPECT_EQ (again.getChoices().toSettingsText(), "0|1|3|2|2|4|1|0|5|1|2|$date $part|0|0|1");

    // A stored MP3 needs the encoder; a stored H.264 an H.264 encoder.
    store->set ("render.settings", "0|0|4|2|2|4|1|0|0|1|2|p|1|0|2");
    // The third field, 4, is MP3 and the last, 2, is the picture. With no tools known they fall
    // back to WAV and picture 1, for this component only: the stored text must keep its values, or
    // the next one could not find them.
    RenderComponent without (*s);
    EXPECT_EQ (without.getChoices().format, RenderChoices::wav);
    EXPECT_EQ (without.getChoices().pictureId, 1);
    RenderComponent with (*s);
    with.setTools ({ true, true, true });
    // The constructor read the setting before the tools were known and fell back. It has to be
    // read again after setTools for MP3 and picture 2 to be accepted.
    with.loadSettings();
    EXPECT_EQ (with.getChoices().format, RenderChoices::mp3);
    EXPECT_EQ (with.getChoices().pictureId, 2);
}

TEST_F (RenderWindowTest, TheVideoRowFollowsWhatCanBeMade)
{
    auto s = project();
    const auto film = scratch.getFile().getChildFile ("film.mov");
    film.replaceWithText ("not really a film");
    RenderComponent c (*s);
    // The reasons come in order: the missing tools first, then the missing video, and with both
    // there, the choice of what to render. Each step below removes one reason to uncover the next.
    EXPECT_EQ (c.videoBlockedReason(), "Needs FFmpeg (GET-FFMPEG.bat)");
    c.setTools ({ true, true, true });
    EXPECT_EQ (c.videoBlockedReason(), "No video in this project (open one in the Video window)");
    s->editModel().video.file = film.getFullPathName();
    // The model was edited directly, so the component is told to look again. A text file named
    // film.mov is enough here; this check does not depend on its content.
    c.refresh();
    EXPECT_TRUE (c.videoBlockedReason().isEmpty());
    // Anything but the master blocks the video even with the tools and the film there, and
    // isVideoWanted must then say no.
    c.selectTile (RenderComponent::whatGroup, 1);
    EXPECT_EQ (c.videoBlockedReason(), "With Master only");
    EXPECT_FALSE (c.isVideoWanted());
    snapshot (c, "render_window_video_blocked");
}

TEST_F (RenderWindowTest, AnExistingFileIsOverwrittenOrTheNewOnesNumberedAsAnswered)
{
    auto s = project();
    RenderComponent c (*s);
    c.setFolderText (out().getFullPathName());
    typeInto (c, "File name", "$part");
    juce::File revealed;
    c.revealFolder = [&] (const juce::File& f) { revealed = f; };
    juce::StringArray questions;
    // Read by the callback at each question, so every row below can set its own answer. 0 and 1
    // leave the list of names as it is; 2 writes beside the old file under the next free number.
    int answer = 0;
    c.askAboutExisting = [&] (const juce::String& message, int suffix, std::function<void (int)> reply)
    {
        questions.add (message + "|" + juce::String (suffix));
        reply (answer);
    };

    // The checks follow directly, with no message loop run by the test, so the run has to be over
    // when startRender returns. The pattern $part becomes Master for a master render.
    c.startRender();
    EXPECT_TRUE (questions.isEmpty()) << "nothing there yet: no question";
    EXPECT_EQ (namesIn (out()), juce::StringArray { "Master.wav" });
    EXPECT_TRUE (c.didLastRunSucceed());
    EXPECT_EQ (c.getStatus(), "1 file rendered to " + out().getFullPathName());
    EXPECT_EQ (revealed, out());

    struct Case { int answer; juce::StringArray files; };
    // The rows share one folder and depend on their order. The first 2 finds Master.wav and adds
    // Master_2.wav; the last finds both and adds Master_3.wav.
    const Case cases[] = {
        { 0, { "Master.wav" } },
        { 2, { "Master.wav", "Master_2.wav" } },
        { 1, { "Master.wav", "Master_2.wav" } },
        { 2, { "Master.wav", "Master_2.wav", "Master_3.wav" } },
    };
    for (const auto& k : cases)
    {
        answer = k.answer;
        // Emptied before each run, so that a size of 1 means this run asked exactly once.
        questions.clear();
        c.startRender();
        ASSERT_EQ (questions.size(), 1);
        EXPECT_TRUE (questions[0].startsWith ("This file is already in " + out().getFullPathName() + ":\n    Master.wav\n")) << questions[0];
        EXPECT_EQ (namesIn (out()), k.files) << "answer " << k.answer;
    }
    snapshot (c, "render_window_after_run");
}

TEST_F (RenderWindowTest, MP4AndProResKeepEachOtherRight)
{
    auto s = project();
    const auto film = scratch.getFile().getChildFile ("film.mov");
    film.replaceWithText ("x");
    s->editModel().video.file = film.getFullPathName();
    RenderComponent c (*s);
    c.setTools ({ true, true, true });
    // The window gives no access to its switch, so it is found by the start of its tooltip. The
    // click is posted, hence the messages run before the result is checked.
    auto* videoSwitch = findChild<juce::Button> (c, [] (juce::Button& sw) { return sw.getTooltip().startsWith ("Also make"); });
    ASSERT_NE (videoSwitch, nullptr);
    videoSwitch->triggerClick();
    kittest::runPendingMessages();
    ASSERT_TRUE (c.isVideoWanted());

    auto* pictureMenu = findChild<juce::ComboBox> (c, [] (juce::ComboBox& box) { return box.getNumItems() == 3 && box.getItemText (2).startsWith ("ProRes"); });
    ASSERT_NE (pictureMenu, nullptr);
    auto* mp4 = findChild<juce::Button> (c, [] (juce::Button& seg) { return seg.getButtonText() == "MP4"; });
    ASSERT_NE (mp4, nullptr);

    // Id 3 is ProRes. The notification is synchronous, so the container has already changed on the
    // next line, unlike after a button click.
    pictureMenu->setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (c.getChoices().container, RenderChoices::mov) << "ProRes goes in a MOV";
    EXPECT_FALSE (mp4->isEnabled());
    pictureMenu->setSelectedId (1, juce::sendNotificationSync);
    // JUCE ignores a click on a disabled button, so this works only if choosing picture 1 has
    // enabled MP4 again.
    mp4->triggerClick();
    kittest::runPendingMessages();
    EXPECT_EQ (c.getChoices().container, RenderChoices::mp4);
    // The second way round: MP4 is now the user's own choice, and ProRes must still move it to
    // MOV.
    pictureMenu->setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (c.getChoices().container, RenderChoices::mov);
    EXPECT_TRUE (c.summaryText().endsWith ("+ video (MOV)")) << c.summaryText();
}

TEST_F (RenderWindowTest, TheArtistTypedInTheWindowTagsTheFilesAndIsKeptForTheNextRender)
{
    // An artist with the character that splits the choices' setting: it is
    // kept in a setting of its own, and the choices' text is as before.
    auto s = project();
    {
        RenderComponent c (*s);
        c.setFolderText (out().getFullPathName());
        typeInto (c, "File name", "$part");
        // Replaces what a finished render would do with its folder, so the test opens nothing on
        // the desktop.
        c.revealFolder = [] (const juce::File&) {};
        auto* field = findChild<juce::TextEditor> (c, [] (juce::TextEditor& e) { return e.getTitle() == "Artist"; });
        ASSERT_NE (field, nullptr);
        EXPECT_TRUE (field->getText().isEmpty()) << "nobody named at first";
        // The component is never put on the desktop here, so the second half holds. The first
        // matters only if the component is shown.
        EXPECT_TRUE (field->isShowing() || ! c.isShowing());
        EXPECT_FALSE (field->getBounds().isEmpty());
        typeInto (c, "Artist", "Sabbath | Iommi");
        c.startRender();
        ASSERT_TRUE (c.didLastRunSucceed()) << c.getStatus();
        snapshot (c, "render_window_artist");
    }
    EXPECT_EQ (settings::getString ("render.artist", {}), "Sabbath | Iommi");
    // The defaults with only the twelfth field changed. The artist must not appear, as its bar
    // would be taken for a field's end and shift the rest.
    EXPECT_EQ (settings::getString ("render.settings", {}), "0|0|0|2|2|4|1|0|0|1|2|$part|0|0|1");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out().getChildFile ("Master.wav")));
    ASSERT_NE (reader, nullptr);
    // Read back through JUCE's own WAV reader: the artist is the typed text, bar included, and the
    // title is the name of the part.
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::riffInfoArtist], "Sabbath | Iommi");
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::riffInfoTitle], "Master");

    RenderComponent again (*s);
    auto* field = findChild<juce::TextEditor> (again, [] (juce::TextEditor& e) { return e.getTitle() == "Artist"; });
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), "Sabbath | Iommi");
    EXPECT_EQ (again.getChoices().toOptions (0.0, 1.0).artist, "Sabbath | Iommi");
}

namespace
{
    /** FFprobe's view of a file's first stream (codec, sample format, bits,
        channels, layout, rate), by key; empty when it is not installed. */
    std::map<juce::String, juce::String> probeStream (const juce::File& file)
    {
        std::map<juce::String, juce::String> values;
        juce::ChildProcess probe;
        if (! juce::File ("/usr/bin/ffprobe").existsAsFile()
            || ! probe.start ({ "ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                "stream=codec_name,sample_fmt,bits_per_sample,bits_per_raw_sample,channels,channel_layout,sample_rate,bit_rate",
                                "-of", "default=nw=1", file.getFullPathName() }))
            return values;
        // The output is read to its end before the wait, so the process can't stall on a full
        // pipe. Each line is then cut at its first equals sign: channels=6 gives the key channels
        // and the value 6. Lines without one are skipped.
        juce::StringArray lines;
        lines.addLines (probe.readAllProcessOutput());
        probe.waitForProcessToFinish (20000);
        for (const auto& line : lines)
            if (line.contains ("="))
                values[line.upToFirstOccurrenceOf ("=", false, false)] = line.fromFirstOccurrenceOf ("=", false, false);
        return values;
    }

    /** What a summary's format part promises of the file, as FFprobe names it. */
    struct Promised
    {
        juce::String codec, bits, layout;
        bool floats = false;
        int channels = 0, rate = 0;
    };

    /** Reads "1 file · 8 channels · FLAC 24-bit 48 kHz" (or "OGG Vorbis
        64 kbps 44.1 kHz", "MP3 320 kbps"): the codec FFmpeg reads such a
        file with, its bits, floating point or not, its speakers and rate. */
    Promised promisedBy (const juce::String& summary)
    {
        // The parts lie between middle dots: the second holds the channels, the third the format.
        // "1 file · 8 channels · FLAC 24-bit 48 kHz" gives 8 channels and the words FLAC, 24-bit,
        // 48 and kHz.
        const auto parts = juce::StringArray::fromTokens (summary, juce::String::fromUTF8 ("\xc2\xb7"), "");
        Promised p;
        p.channels = parts[1].trim().getIntValue();
        const auto words = juce::StringArray::fromTokens (parts[2].trim(), " ", "");
        const auto format = words[0];
        p.floats = words.contains ("float");
        // "24-bit" gives 24. "Vorbis" or "320" gives 0, which leaves the bits empty, and the
        // caller then skips the depth checks.
        const int bits = words[1].endsWith ("-bit") ? words[1].getIntValue() : 0;
        p.bits = bits > 0 ? juce::String (bits) : juce::String();
        const auto kHz = words.indexOf ("kHz");
        // The number stands just before kHz: 44.1 becomes 44100, rounded because the product may
        // fall just short of it. With no kHz in the summary the rate stays 0, meaning not
        // promised.
        p.rate = kHz > 0 ? (int) std::lround (words[kHz - 1].getDoubleValue() * 1000.0) : 0;
        // WAV stores its samples little-endian and AIFF big-endian, which FFmpeg puts in the
        // codec's name: pcm_s24le for a 24-bit WAV, pcm_f32be for a float AIFF.
        const juce::String order = format == "WAV" ? "le" : "be";
        if (format == "WAV" || format == "AIFF")
            p.codec = p.floats ? "pcm_f" + p.bits + order : "pcm_s" + p.bits + order;
        else if (format == "FLAC")
            p.codec = "flac";
        else if (format == "OGG")
            p.codec = "vorbis";
        else if (format == "MP3")
            p.codec = "mp3";
        // 5.1 as its format names it (a FLAC's default is the side pair).
        p.layout = p.channels == 2 ? "stereo" : p.channels == 8 ? "7.1" : format == "FLAC" ? "5.1(side)" : "5.1";
        return p;
    }
}

TEST_F (RenderWindowTest, EachFileIsWhatTheSummarySaidOfItAsFfprobeReadsIt)
{
    if (! juce::File ("/usr/bin/ffprobe").existsAsFile())
        GTEST_SKIP() << "no ffprobe";

    // Every format at each depth its menu offers, in stereo, 5.1 and 7.1
    // (MP3 only in stereo): the window's summary, and the file its render
    // writes as another program reads it.
    auto s = project();
    RenderComponent c (*s);
    c.useFFmpeg();
    c.setFolderText (out().getFullPathName());
    c.revealFolder = [] (const juce::File&) {};
    // Answers at once, so that no question box can hold up the loops.
    c.askAboutExisting = [] (const juce::String&, int, std::function<void (int)> reply) { reply (0); };
    c.selectTile (RenderComponent::loudnessGroup, 0);
    auto* depthMenu = findChild<juce::ComboBox> (c, [] (juce::ComboBox& box) { return box.getItemText (2) == "32-bit float"; });
    ASSERT_NE (depthMenu, nullptr);
    auto* tail = findChild<juce::Button> (c, [] (juce::Button& b) { return b.getTooltip().startsWith ("Keep rendering"); });
    ASSERT_NE (tail, nullptr);
    if (tail->getToggleState())
        tail->triggerClick();
    kittest::runPendingMessages();

    const bool mp3 = RenderExports::hasMp3Encoder();
    int rendered = 0;
    for (const int layout : { 2, 6, 8 })
    {
        s->getInserts().setInsertFormat (0, layout);
        ASSERT_EQ (s->getModel().getInsertFormat (0), layout);
        // Walks the formats by value, so WAV must stay the first and MP3 the last of them.
        for (int format = RenderChoices::wav; format <= RenderChoices::mp3; ++format)
        {
            if (format == RenderChoices::mp3 && (! mp3 || layout != 2))
                continue;
            auto* segment = findChild<juce::Button> (c, [format] (juce::Button& b)
                                                     { return b.getButtonText() == RenderChoices::formatNames[(size_t) format]; });
            ASSERT_NE (segment, nullptr);
            segment->triggerClick();
            kittest::runPendingMessages();
            ASSERT_EQ (c.getChoices().format, format);

            // An empty list means the format has no depths of its own, as with Ogg and MP3. It
            // then gets one render at whatever depth is selected, and the check below expects all
            // three menu items to stay enabled.
            auto offered = RenderChoices::bitDepthIdsFor (format);
            if (offered.empty())
                offered = { depthMenu->getSelectedId() };
            for (int id = 1; id <= 3; ++id)
                EXPECT_EQ (depthMenu->isItemEnabled (id), RenderChoices::bitDepthIdsFor (format).empty()
                                                           || std::find (offered.begin(), offered.end(), id) != offered.end())
                    << RenderChoices::formatNames[(size_t) format] << ": the menu offers " << depthMenu->getItemText (id - 1);
            for (const int id : offered)
            {
                depthMenu->setSelectedId (id, juce::sendNotificationSync);
                // Format, depth id and channel count together make each name unique, so no render
                // finds the file of another.
                const auto name = juce::String (RenderChoices::formatNames[(size_t) format]) + " " + juce::String (id) + " " + juce::String (layout);
                typeInto (c, "File name", name);
                // Taken before the render: the promise is fixed first and the file is then held
                // against it.
                const auto summary = c.summaryText();
                SCOPED_TRACE (summary);
                const auto promised = promisedBy (summary);
                EXPECT_EQ (promised.channels, layout);
                EXPECT_EQ (summary.contains ("float"), id == 3 && (format == RenderChoices::wav || format == RenderChoices::aiff));

                c.startRender();
                ASSERT_TRUE (c.didLastRunSucceed()) << c.getStatus();
                const auto file = out().getChildFile (name + RenderChoices::extensions[(size_t) format]);
                ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
                // Not const, because looking up a key that FFprobe left out adds an empty string,
                // which then fails the comparison.
                auto got = probeStream (file);
                EXPECT_EQ (got["codec_name"], promised.codec);
                EXPECT_EQ (got["channels"], juce::String (layout));
                // A stereo WAV or AIFF names no speakers (plain PCM): two channels are stereo to every player.
                if (layout == 2 && (format == RenderChoices::wav || format == RenderChoices::aiff))
                    EXPECT_TRUE (got["channel_layout"] == "stereo" || got["channel_layout"] == "unknown") << got["channel_layout"];
                else
                    EXPECT_EQ (got["channel_layout"], promised.layout);
                if (promised.rate > 0)
                    EXPECT_EQ (got["sample_rate"], juce::String (promised.rate));
                // The lossless ones hold the depth said; the lossy ones decode to floats whatever it is.
                if (promised.bits.isNotEmpty())
                {
                    EXPECT_EQ (got["sample_fmt"].startsWith ("flt"), promised.floats) << got["sample_fmt"];
                    // FFprobe gives the depth of a FLAC as its raw sample bits; bits_per_sample is
                    // filled for plain PCM but is 0 for compressed audio.
                    EXPECT_EQ (got[format == RenderChoices::flac ? "bits_per_raw_sample" : "bits_per_sample"], promised.bits);
                }
                if (format == RenderChoices::mp3)
                    EXPECT_EQ (got["bit_rate"], "320000");
                ++rendered;
            }
        }
    }
    // Three depths each for WAV and AIFF, two for FLAC and one run for Ogg make 9 per layout and
    // 27 in all, or 28 with the stereo MP3. A combination silently skipped would show here.
    EXPECT_EQ (rendered, 3 * (3 + 3 + 2 + 1) + (mp3 ? 1 : 0));

    // MP3 of a surround master says which formats hold it.
    if (mp3)
    {
        // The loops ended on 8 channels. With 6, MP3 can still be chosen; it is the run that
        // refuses and leaves its reason in the status.
        s->getInserts().setInsertFormat (0, 6);
        c.setFormat (RenderChoices::mp3);
        typeInto (c, "File name", "surround");
        c.startRender();
        EXPECT_FALSE (c.didLastRunSucceed());
        EXPECT_TRUE (c.getStatus().contains ("MP3 is stereo: render 5.1 / 7.1 as WAV, AIFF, FLAC or Ogg")) << c.getStatus();
    }
}

TEST_F (RenderWindowTest, AStoredFloatDepthIsTheOneItsFormatIsWrittenAt)
{
    // 32-bit float kept from an earlier choice for FLAC, which holds none:
    // the menu shows the 24 bits it is written at and greys the float out,
    // and the summary says 24-bit; WAV and AIFF keep their floats.
    auto s = project();
    struct Case { const char* stored; int depthId; const char* summary; bool floatOffered; };
    // The third stored field is the format and the fifth the depth id: 1 is 16 bits, 2 is 24 and 3
    // is float. In the first row FLAC with 3 must come out as 2. The last row keeps its 1, so only
    // a depth the format lacks is changed.
    const Case cases[] = {
        { "0|0|2|2|3|4|1|0|0|1|2|p|0|0|1", 2, "1 file · 2 channels · FLAC 24-bit 48 kHz", false },
        { "0|0|1|2|3|4|1|0|0|1|2|p|0|0|1", 3, "1 file · 2 channels · AIFF 32-bit float 48 kHz", true },
        { "0|0|0|2|3|4|1|0|0|1|2|p|0|0|1", 3, "1 file · 2 channels · WAV 32-bit float 48 kHz", true },
        { "0|0|2|2|1|4|1|0|0|1|2|p|0|0|1", 1, "1 file · 2 channels · FLAC 16-bit 48 kHz", false },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.stored);
        // Stored before the component is made, since its constructor reads the setting.
        store->set ("render.settings", k.stored);
        RenderComponent c (*s);
        auto* depthMenu = findChild<juce::ComboBox> (c, [] (juce::ComboBox& box) { return box.getItemText (2) == "32-bit float"; });
        ASSERT_NE (depthMenu, nullptr);
        EXPECT_EQ (depthMenu->getSelectedId(), k.depthId);
        EXPECT_EQ (depthMenu->isItemEnabled (3), k.floatOffered);
        EXPECT_EQ (c.summaryText(), juce::String::fromUTF8 (k.summary));
        EXPECT_EQ (c.getChoices().bitDepthId, k.depthId);
        EXPECT_EQ (depthMenu->getTooltip().contains ("no 32-bit float"), ! k.floatOffered) << depthMenu->getTooltip();
    }

    // Choosing FLAC after a float WAV: the menu and the summary follow.
    store->set ("render.settings", cases[2].stored);
    RenderComponent c (*s);
    c.setFormat (RenderChoices::flac);
    EXPECT_EQ (c.summaryText(), juce::String::fromUTF8 ("1 file · 2 channels · FLAC 24-bit 48 kHz"));
    // The options carry real bits, not the menu's id: the float's id 3 has become 24 for FLAC, the
    // same depth as the summary names.
    EXPECT_EQ (c.getChoices().toOptions (0.0, 1.0).bitDepth, 24);
    snapshot (c, "render_window_flac_depths");
}
