// The main window's small dialogs driven through their buttons (the time
// signature, the channel deletion, the controller link), with the project's
// change checked; the CPU line of the performance log; the self-tests' check
// line; the tests' own test tone.

#include "tests/ui/main/MainTesting.h"

#include "session/ops/SessionChannels.h"
#include "session/ops/SessionTempo.h"
#include "ui/kit/ThemeLookAndFeel.h"
#include "ui/main/MainDialogs.h"
#include "tests/ui/main/MainTestAids.h"
#include "session/ops/SessionMidiLearn.h"

namespace
{
// Null both when nothing is modal and when the modal component is something other than an alert.
juce::AlertWindow* modalAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

// Clicks the alert's button with that text, as the user would, and lets the
// posted steps run.
bool clickButton (juce::AlertWindow& alert, const juce::String& text)
{
    // Only direct children are searched, and the text must match exactly.
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
        {
            // triggerClick() only posts the click, so messages have to run before anything
            // happens; several rounds, because closing the alert posts further steps. The alert
            // may be deleted by then, so the function returns without going on through its
            // children, and callers must fetch a new pointer.
            button->triggerClick();
            for (int i = 0; i < 4; ++i)
                kittest::runPendingMessages();
            return true;
        }
    return false;
}

// The old picture is deleted first because juce::FileOutputStream opens an existing file at its
// end, and the new PNG would be appended to the old one.
void writeSnapshot (juce::Component& c, const juce::String& name)
{
    const auto file = juce::File (TOLVA_SNAPSHOT_DIR).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (c.createComponentSnapshot (c.getLocalBounds()), out);
}

// Only the topmost modal component can be asked for, so stacked alerts are closed one by one, each
// with its messages run before the next is looked up.
void closeStrayAlerts()
{
    while (auto* alert = modalAlert())
    {
        alert->exitModalState (0);
        kittest::runPendingMessages();
    }
}
} // namespace

class MainDialogs : public MainComponentTest
{
protected:
    // The program's look, as the application installs it.
    Theme::LookAndFeel look;

    void SetUp() override
    {
        MainComponentTest::SetUp();
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
    }

    void TearDown() override
    {
        // A failed ASSERT leaves its test early with the alert still open, and it would stay modal
        // into the next test.
        closeStrayAlerts();
        MainComponentTest::TearDown();
        // JUCE doesn't own the default look, so it has to be let go before this fixture and its
        // look member are destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
};

// A case passes only if the text, the button and the resulting signature agree: 11/8 is typed
// twice, and only OK makes it count.
TEST_F (MainDialogs, TheTimeSignatureFieldSetsWhatIsTypedOnOkOnly)
{
    struct Case { const char* typed; const char* button; const char* expected; };
    const Case cases[] {
        { "11/8", "OK", "11/8" },
        { "11/8", "Cancel", "4/4" },
        { "7", "OK", "4/4" },         // no "/": nothing changes
        { "3/4", "OK", "3/4" },
    };
    for (const auto& c : cases)
    {
        auto main = makeMain (*session);
        // The cases share one session, so each starts again from 4/4. Without this the 11/8 of the
        // first case would still be there when Cancel is expected to leave 4/4.
        session->getTempo().setTimeSignature (4, 4);
        main->getTopBar()->askTimeSignature();
        auto* alert = modalAlert();
        ASSERT_NE (alert, nullptr) << c.typed;
        EXPECT_EQ (alert->getName(), "Time signature");
        ASSERT_NE (alert->getTextEditor ("sig"), nullptr);
        EXPECT_EQ (alert->getTextEditorContents ("sig"), "4/4") << "the field starts with the current signature";
        alert->getTextEditor ("sig")->setText (c.typed);
        if (juce::String (c.typed) == "11/8" && juce::String (c.button) == "OK")
            writeSnapshot (*alert, "dialog-time-signature");
        ASSERT_TRUE (clickButton (*alert, c.button));
        EXPECT_EQ (modalAlert(), nullptr);
        EXPECT_EQ (session->getTempo().getTimeSignatureText(), c.expected) << c.typed << " " << c.button;
    }
}

TEST_F (MainDialogs, DeleteChannelAsksAndDeletesOnlyOnDelete)
{
    auto main = makeMain (*session);
    ASSERT_TRUE (session->getChannels().addSampleChannel (scratch.getFile().getChildFile ("a.wav"), "Bass").isEmpty());
    ASSERT_TRUE (session->getChannels().addSampleChannel (scratch.getFile().getChildFile ("b.wav"), "Cello").isEmpty());
    // Counted rather than assumed to be 2, so channels the session already had don't matter. The
    // last index is then the channel added last, Cello, which the alert's text confirms.
    const auto before = session->getModel().channels.size();
    session->getChannels().selectChannel ((int) before - 1);

    main->askToDeleteSelectedChannel();
    auto* alert = modalAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Delete channel");
    EXPECT_TRUE (alert->getDescription().contains ("Delete Cello? (This can't be undone.)")) << alert->getDescription();
    writeSnapshot (*alert, "dialog-delete-channel");
    ASSERT_TRUE (clickButton (*alert, "Cancel"));
    EXPECT_EQ (session->getModel().channels.size(), before);

    main->askToDeleteSelectedChannel();
    // The first alert ended with its Cancel, so the pointer is fetched again for the second one.
    alert = modalAlert();
    ASSERT_NE (alert, nullptr);
    ASSERT_TRUE (clickButton (*alert, "Delete"));
    ASSERT_EQ (session->getModel().channels.size(), before - 1);
    // The count alone would also be right if Bass had been deleted, so the names are checked as
    // well.
    for (const auto& channel : session->getModel().channels)
        EXPECT_NE (channel.name, "Cello");
}

// The dialog and the learning have to end together: a closed dialog with learning still on would
// link the next control the user happens to move.
TEST_F (MainDialogs, TheControllerLinkDialogCancelsLearningOnCancel)
{
    auto main = makeMain (*session);
    main->learnController ("mix:0:vol", "Master volume");
    ASSERT_NE (main->getLearnAlert(), nullptr) << "the master volume resolves, so the dialog opens";
    EXPECT_TRUE (session->getMidiLearn().isLearning());
    EXPECT_EQ (main->getLearnText(), "Move a knob, fader or wheel on your MIDI controller to link it to\nMaster volume.");
    writeSnapshot (*main->getLearnAlert(), "dialog-link-to-controller");

    ASSERT_TRUE (clickButton (*main->getLearnAlert(), "Cancel"));
    EXPECT_FALSE (session->getMidiLearn().isLearning());
    EXPECT_EQ (main->getLearnAlert(), nullptr) << "deleted a turn after it closed";

    main->learnController ("nothing:at:all", "Nowhere");
    EXPECT_EQ (main->getLearnAlert(), nullptr) << "a target that resolves to nothing opens no dialog";
}

//==============================================================================
TEST (CpuReportText, CountsSumsAndListsTheSixBusiest)
{
    EXPECT_EQ (CpuReport::text ({}, 3), "plugins: 0 together 0 % of a buffer, 3 audio threads");

    std::vector<CpuReport::Load> loads;
    // Seven loads from 6 % to 12 %, added in rising order so that the report has to sort them.
    // They sum to 63 %, and the 5 % below makes 68 % over 8 plugins. Seven are busy but six are
    // listed, so P0 with its 6 % counts in the sum only.
    for (int i = 0; i < 7; ++i)
        loads.push_back ({ "P" + juce::String (i) + " (Track " + juce::String (i) + ")", 0.06f + 0.01f * (float) i });
    loads.push_back ({ "Quiet", 0.05f });   // exactly 5 %: not busy
    EXPECT_EQ (CpuReport::text (loads, 7),
               "plugins: 8 together 68 % of a buffer, 7 audio threads; busiest: P6 (Track 6) 12 %, P5 (Track 5) 11 %, "
               "P4 (Track 4) 10 %, P3 (Track 3) 9 %, P2 (Track 2) 8 %, P1 (Track 1) 7 %");
}

TEST_F (MainDialogs, TheCpuReportReadsThePluginsOfTheEdit)
{
    // The loads are fractions of a buffer, from 0 to 1. With no plugins in the edit the loop
    // checks nothing, and the last line still expects a report that starts with "plugins: 0
    // together ".
    const auto loads = CpuReport::loadsOf (session->getEdit());
    for (const auto& l : loads)
    {
        EXPECT_GE (l.load, 0.0f);
        EXPECT_LE (l.load, 1.0f);
    }
    EXPECT_TRUE (CpuReport::text (loads, 2).startsWith ("plugins: " + juce::String ((int) loads.size()) + " together "));
}

TEST (MainTestAidsLine, SaysOkOrWrongAndTheDetailOnlyWhenWrong)
{
    EXPECT_EQ (MainTestAids::checkLineText ("opens", true, "detail"), "opens: ok");
    EXPECT_EQ (MainTestAids::checkLineText ("opens", false, "3 windows"), "opens: WRONG  (3 windows)");
    // An empty detail drops the brackets along with it.
    EXPECT_EQ (MainTestAids::checkLineText ("opens", false, {}), "opens: WRONG");
}

TEST (MainTestAidsTone, WritesTheToneAsA24BitStereoWav)
{
    juce::TemporaryFile tmp (".wav");
    // Half a second at 48000 samples a second gives the 24000 frames checked below.
    ASSERT_TRUE (MainTestAids::writeTestTone (tmp.getFile(), 0.5));
    juce::WavAudioFormat wav;
    // The reader takes over the stream, hence release(); the true has the format delete the stream
    // if it can't make a reader.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (tmp.getFile().createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->lengthInSamples, 24000);
    juce::AudioBuffer<float> read (2, 24000);
    reader->read (&read, 0, 24000, 0, true, true);
    float worst = 0.0f;
    // Both channels must carry the same sine of amplitude 0.1, moving 0.05 radians a sample, about
    // 382 Hz at 48000. The largest difference is kept, so one bad sample is enough to fail.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 24000; ++i)
            worst = std::max (worst, std::abs (read.getSample (ch, i) - (float) (0.1 * std::sin (0.05 * i))));
    // One 24-bit step is 1/8388608, about 1.2e-7, so the limit leaves room for rounding, while
    // 16-bit samples with steps of about 3e-5 would fail.
    EXPECT_LT (worst, 1.0e-6f) << "24-bit quantisation only";
}
