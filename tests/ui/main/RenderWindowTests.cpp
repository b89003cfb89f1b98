// The render window over a Session on the render tests' engine: the kept
// choices, what the controls allow, the overwrite question's answers, the
// footer after a run, and pictures of the window in <build>/snapshots/.

#include "tests/render/RenderTesting.h"
#include "tests/ui/kit/KitTesting.h"
#include "ui/kit/ThemeLookAndFeel.h"

#include "ui/main/RenderWindow.h"

namespace
{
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
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        store.reset();
        RenderTest::TearDown();
    }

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
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (c.createComponentSnapshot (c.getLocalBounds()), out);
    }

    template <typename T>
    static T* findChild (juce::Component& root, const std::function<bool (T&)>& match)
    {
        for (auto* child : root.getChildren())
            if (auto* t = dynamic_cast<T*> (child); t != nullptr && match (*t))
                return t;
        return nullptr;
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
    EXPECT_EQ (c.summaryText(), juce::String::fromUTF8 ("1 file · 2 channels · WAV 24-bit 48 kHz · normalised to \xe2\x88\x92" "23 LUFS"));
    snapshot (c, "render_window");

    c.selectTile (RenderComponent::whatGroup, 1);
    c.selectTile (RenderComponent::channelsGroup, 1);
    c.setFormat (RenderChoices::flac);
    EXPECT_EQ (c.summaryText(), juce::String::fromUTF8 ("4 files · 2 stems · FLAC 24-bit 48 kHz · normalised to \xe2\x88\x92" "23 LUFS"));
    snapshot (c, "render_window_stems");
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
        c.setPattern ("$date $part");
    }
    EXPECT_EQ (settings::getString ("render.settings", {}), "0|1|3|2|2|4|1|0|5|1|2|$date $part|0|0|1");

    RenderComponent again (*s);
    EXPECT_EQ (again.getChoices().toSettingsText(), "0|1|3|2|2|4|1|0|5|1|2|$date $part|0|0|1");

    // A stored MP3 needs the encoder; a stored H.264 an H.264 encoder.
    store->set ("render.settings", "0|0|4|2|2|4|1|0|0|1|2|p|1|0|2");
    RenderComponent without (*s);
    EXPECT_EQ (without.getChoices().format, RenderChoices::wav);
    EXPECT_EQ (without.getChoices().pictureId, 1);
    RenderComponent with (*s);
    with.setTools ({ true, true, true });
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
    EXPECT_EQ (c.videoBlockedReason(), "Needs FFmpeg (GET-FFMPEG.bat)");
    c.setTools ({ true, true, true });
    EXPECT_EQ (c.videoBlockedReason(), "No video in this project (open one in the Video window)");
    s->editModel().video.file = film.getFullPathName();
    c.refresh();
    EXPECT_TRUE (c.videoBlockedReason().isEmpty());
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
    c.setPattern ("$part");
    juce::File revealed;
    c.revealFolder = [&] (const juce::File& f) { revealed = f; };
    juce::StringArray questions;
    int answer = 0;
    c.askAboutExisting = [&] (const juce::String& message, int suffix, std::function<void (int)> reply)
    {
        questions.add (message + "|" + juce::String (suffix));
        reply (answer);
    };

    c.startRender();
    EXPECT_TRUE (questions.isEmpty()) << "nothing there yet: no question";
    EXPECT_EQ (namesIn (out()), juce::StringArray { "Master.wav" });
    EXPECT_TRUE (c.didLastRunSucceed());
    EXPECT_EQ (c.getStatus(), "1 file rendered to " + out().getFullPathName());
    EXPECT_EQ (revealed, out());

    struct Case { int answer; juce::StringArray files; };
    const Case cases[] = {
        { 0, { "Master.wav" } },
        { 2, { "Master.wav", "Master_2.wav" } },
        { 1, { "Master.wav", "Master_2.wav" } },
        { 2, { "Master.wav", "Master_2.wav", "Master_3.wav" } },
    };
    for (const auto& k : cases)
    {
        answer = k.answer;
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
    auto* videoSwitch = findChild<juce::Button> (c, [] (juce::Button& sw) { return sw.getTooltip().startsWith ("Also make"); });
    ASSERT_NE (videoSwitch, nullptr);
    videoSwitch->triggerClick();
    kittest::runPendingMessages();
    ASSERT_TRUE (c.isVideoWanted());

    auto* pictureMenu = findChild<juce::ComboBox> (c, [] (juce::ComboBox& box) { return box.getNumItems() == 3 && box.getItemText (2).startsWith ("ProRes"); });
    ASSERT_NE (pictureMenu, nullptr);
    auto* mp4 = findChild<juce::Button> (c, [] (juce::Button& seg) { return seg.getButtonText() == "MP4"; });
    ASSERT_NE (mp4, nullptr);

    pictureMenu->setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (c.getChoices().container, RenderChoices::mov) << "ProRes goes in a MOV";
    EXPECT_FALSE (mp4->isEnabled());
    pictureMenu->setSelectedId (1, juce::sendNotificationSync);
    mp4->triggerClick();
    kittest::runPendingMessages();
    EXPECT_EQ (c.getChoices().container, RenderChoices::mp4);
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
        c.setPattern ("$part");
        c.revealFolder = [] (const juce::File&) {};
        auto* field = findChild<juce::TextEditor> (c, [] (juce::TextEditor& e) { return e.getTitle() == "Artist"; });
        ASSERT_NE (field, nullptr);
        EXPECT_TRUE (field->getText().isEmpty()) << "nobody named at first";
        EXPECT_TRUE (field->isShowing() || ! c.isShowing());
        EXPECT_FALSE (field->getBounds().isEmpty());
        c.setArtist ("Sabbath | Iommi");
        c.startRender();
        ASSERT_TRUE (c.didLastRunSucceed()) << c.getStatus();
        snapshot (c, "render_window_artist");
    }
    EXPECT_EQ (settings::getString ("render.artist", {}), "Sabbath | Iommi");
    EXPECT_EQ (settings::getString ("render.settings", {}), "0|0|0|2|2|4|1|0|0|1|2|$part|0|0|1");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out().getChildFile ("Master.wav")));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::riffInfoArtist], "Sabbath | Iommi");
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::riffInfoTitle], "Master");

    RenderComponent again (*s);
    auto* field = findChild<juce::TextEditor> (again, [] (juce::TextEditor& e) { return e.getTitle() == "Artist"; });
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), "Sabbath | Iommi");
    EXPECT_EQ (again.getChoices().toOptions (0.0, 1.0).artist, "Sabbath | Iommi");
}
