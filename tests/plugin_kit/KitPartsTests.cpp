// The kit's shared parts for the cross-thread work every plug-in does: the
// mailbox that hands objects to the audio thread, the change flag every
// parameter listener is and the poll that acts on it, the state's own parts and version beside the
// parameters, a saved value that is no usable number, and a host block longer
// than announced.

#include "plugins/common/ChangeFlag.h"
#include "plugins/common/KitProcessor.h"
#include "plugins/common/Mailbox.h"
#include "plugins/common/StateChunk.h"
#include "tests/support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace
{
/** Counts how many of it live, to see where each one is freed. */
struct Counted
{
    // The count goes up here and down in the destructor, so a test can tell at which call an
    // object was freed, and not just that it was.
    explicit Counted (int v) : value (v) { ++alive; }
    ~Counted() { --alive; }
    int value;
    // A plain int shared by all tests in the program: objects may be made and freed on one thread
    // only, and a test has to bring the count back to 0, or the next one starts from a wrong
    // number.
    static inline int alive = 0;
};

/** The version of the probe's state: above 1, so that a reading of the
    kit's first stamp for every plug-in shows as a wrong number. */
constexpr int probeStateVersion = 3;

/** A kit plug-in that adds a gain, keeps a note beside its parameters, and
    notes the length of every block its processAudio sees. */
class Probe : public tolva::KitProcessor
{
public:
    // The float ranges are linear, so the 0 to 1 that setValueNotifyingHost takes is easy to
    // trace: 0.8 on gain is 1.6, 0.9 on shift is 0.8. The default of shift is neither 0 nor the
    // middle of its range, so a value reset to either would show.
    Probe()
        : tolva::KitProcessor ("probe", stereoBuses(), "PROBE", probeStateVersion,
                               { std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                                              juce::NormalisableRange<float> (0.0f, 2.0f), 1.0f),
                                 std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "shift", 1 }, "Shift",
                                                                              juce::NormalisableRange<float> (-1.0f, 1.0f), 0.25f),
                                 std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "trim", 1 }, "Trim",
                                                                              juce::NormalisableRange<float> (0.1f, 0.7f), 0.4f),
                                 std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false) })
    {
    }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    // Kept apart: note is what gets saved, takenNote what a loaded state brought, so a test can
    // tell the two ways from each other.
    juce::String note, takenNote;
    // A takenVersion of -1 means takeFromState was never called; 0 would not do, as that is the
    // version passed for a state without a stamp.
    int takenVersion = -1, largestSeen = 0, blocksSeen = 0;

private:
    Latency prepareProcessing (double, int) override { return {}; }
    // Called once for each piece the base class cuts a host block into. It works in place on the
    // first numSamples samples, and the raw value is the gain itself (0 to 2), not the host's 0 to
    // 1.
    void processAudio (juce::AudioBuffer<float>& buffer, int numSamples) override
    {
        largestSeen = std::max (largestSeen, numSamples);
        ++blocksSeen;
        buffer.applyGain (0, numSamples, getTree().getRawParameterValue ("gain")->load());
    }
    // A property set on the state's root becomes an attribute of the saved XML's root element,
    // which is where the tests look for it.
    void addToState (juce::ValueTree& state) override { state.setProperty ("note", note, nullptr); }
    // Reads the note and then removes it, so that the parameter tree does not go on carrying a
    // copy that could differ from the plug-in's own.
    void takeFromState (juce::ValueTree& state, int version) override
    {
        takenNote = state.getProperty ("note").toString();
        takenVersion = version;
        state.removeProperty ("note", nullptr);
    }
};

// Packs XML into JUCE's binary chunk, the form in which a host hands a state back. The text must
// be well-formed, since the result of the parse is dereferenced.
juce::MemoryBlock chunkOf (const juce::String& text)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::XmlDocument::parse (text), block);
    return block;
}

// The value in the parameter's own units, as the audio code reads it.
float plain (Probe& p, const char* id) { return p.getTree().getRawParameterValue (id)->load(); }
} // namespace

TEST (Mailbox, TheAudioThreadTakesTheNewestAndNeverFreesWhatItLetsGo)
{
    {
        tolva::Mailbox<Counted> box;
        // An installed object is in use at once: get() returns 1 below before anything is taken.
        box.install (std::make_unique<Counted> (1));
        box.post (std::make_unique<Counted> (2));
        box.post (std::make_unique<Counted> (3)); // 2 was never taken: freed here, by the sender
        EXPECT_EQ (Counted::alive, 2);
        EXPECT_TRUE (box.isPending());
        {
            // The audio thread's calls run inside the guard's scope but still on the test's own
            // thread, so the counts before and after are exact.
            audiothreadguard::AudioThreadScope audio;
            EXPECT_EQ (box.get()->value, 1);
            EXPECT_TRUE (box.take());
            EXPECT_EQ (box.get()->value, 3);
            EXPECT_FALSE (box.take()); // nothing new: the object in use stays
            EXPECT_EQ (box.get()->value, 3);
        }
        EXPECT_FALSE (box.isPending());
        // Object 3 is in use and 1 is in the bin: take() only moved it there. Freeing is left to
        // collect(), on the sender's side.
        EXPECT_EQ (Counted::alive, 2) << "the object let go waits in the bin";
        box.collect();
        EXPECT_EQ (Counted::alive, 1);

        // A null is a post like another: take() reports something new and get() becomes null. That
        // differs from no post at all, where take() returns false and the object in use stays.
        box.post (nullptr);
        {
            audiothreadguard::AudioThreadScope audio;
            EXPECT_TRUE (box.take());
            EXPECT_EQ (box.get(), nullptr);
        }
        box.collect();
        EXPECT_EQ (Counted::alive, 0);
        // Never taken, so the destructor has to free a waiting object as well; the inner block
        // ends the mailbox before the last count.
        box.post (std::make_unique<Counted> (4));
    }
    EXPECT_EQ (Counted::alive, 0) << "the mailbox frees what it holds when it goes";
}

TEST (Mailbox, TheObjectReplacedStaysAliveForACrossfadeUntilLetGo)
{
    {
        tolva::Mailbox<Counted> box;
        box.install (std::make_unique<Counted> (1));
        box.post (std::make_unique<Counted> (2));
        {
            audiothreadguard::AudioThreadScope audio;
            // Unlike take(), this leaves the replaced object reachable through getPrevious()
            // instead of sending it to the bin, so both can sound during a crossfade.
            EXPECT_TRUE (box.takeKeepingPrevious());
            EXPECT_EQ (box.get()->value, 2);
            ASSERT_NE (box.getPrevious(), nullptr);
            EXPECT_EQ (box.getPrevious()->value, 1);
        }
        box.post (std::make_unique<Counted> (3));
        box.collect();
        // The three alive are 1 as the previous object, 2 in use and 3 waiting.
        EXPECT_EQ (Counted::alive, 3) << "a collection must not free the object a crossfade still plays";
        {
            audiothreadguard::AudioThreadScope audio;
            EXPECT_FALSE (box.takeKeepingPrevious()) << "nothing is taken while the crossfade lasts";
            EXPECT_EQ (box.get()->value, 2);
            // Has to come before the next take: while a previous object is held, a new post is
            // left waiting. Object 1 goes to the bin here, and 2 takes its place as previous on
            // the take below.
            box.letGoOfPrevious();
            EXPECT_EQ (box.getPrevious(), nullptr);
            EXPECT_TRUE (box.takeKeepingPrevious());
            EXPECT_EQ (box.get()->value, 3);
            EXPECT_EQ (box.getPrevious()->value, 2);
        }
        box.collect();
        EXPECT_EQ (Counted::alive, 2) << "what was let go is freed by the sender's thread";

        // Before a prepare: a post that waits is taken back, not lost.
        box.post (std::make_unique<Counted> (4));
        // Ownership passes back to the caller. The pointer is declared after the mailbox in the
        // same block, so object 4 is gone too when the final count is made.
        auto back = box.takeBack();
        ASSERT_NE (back, nullptr);
        EXPECT_EQ (back->value, 4);
        EXPECT_FALSE (box.isPending());
        EXPECT_EQ (box.takeBack(), nullptr);
    }
    EXPECT_EQ (Counted::alive, 0) << "the mailbox frees the previous object too when it goes";
}

TEST (Mailbox, ObjectsPostedFromAnotherThreadArriveWhole)
{
    // The two halves always cancel out, so an object seen before it was fully written would show
    // as a pair that does not.
    struct Pair
    {
        int a, b;
    };
    tolva::Mailbox<Pair> box;
    // Gives get() something to return before the first post is taken; 0 and -0 pass the check on
    // the pair.
    box.install (std::make_unique<Pair> (Pair { 0, 0 }));
    std::atomic<bool> done { false };
    std::thread sender ([&] {
        for (int i = 1; i <= 2000; ++i)
            box.post (std::make_unique<Pair> (Pair { i, -i }));
        // Set only after the last post, which the loop below relies on.
        done = true;
    });
    int last = 0;
    // The order of the two reads matters. Once done is seen true no more posts can come, so an
    // empty mailbox after that means the last one was taken. The other way round, a post could
    // slip in between the reads and be missed.
    while (! done.load() || box.isPending())
    {
        box.take();
        const auto* p = box.get();
        // Posts may be skipped when the sender is faster, so the test asks for whole pairs in
        // rising order and not for each number.
        ASSERT_EQ (p->a, -p->b);
        ASSERT_GE (p->a, last) << "an older post came after a newer one";
        last = p->a;
    }
    sender.join();
    // Whatever was skipped on the way, the newest post must arrive.
    EXPECT_EQ (last, 2000);
}

TEST (ChangeFlag, RaisesOnWatchedParametersOnlyAndTakesOnce)
{
    // The flag watches this processor's parameters, so the processor is declared first and
    // outlives it.
    Probe p;
    tolva::ChangeFlag flag (p.getTree(), { "gain" });
    EXPECT_TRUE (flag.take()) << "a new flag stands raised, so the first look sees the settings";
    EXPECT_FALSE (flag.take());
    p.getTree().getParameter ("shift")->setValueNotifyingHost (0.9f);
    EXPECT_FALSE (flag.isRaised());
    p.getTree().getParameter ("gain")->setValueNotifyingHost (0.9f);
    EXPECT_TRUE (flag.take());
    EXPECT_FALSE (flag.take());
}

TEST (ChangeFlag, OnAnyThreadButTheMessageThreadOnlyTheFlagRises)
{
    Probe p;
    int atOnce = 0;
    // The third argument is called directly for a change made on the message thread; a change from
    // elsewhere only raises the flag.
    tolva::ChangeFlag flag (p.getTree(), { "gain" }, [&] { ++atOnce; });
    // A new flag stands raised. Without this take, the checks below could not tell that first
    // raise from one caused by a change.
    flag.take();
    p.getTree().getParameter ("gain")->setValueNotifyingHost (0.2f);
    EXPECT_EQ (atOnce, 1) << "on the message thread the change is acted on at once";
    EXPECT_FALSE (flag.isRaised());

    std::thread host ([&] { p.getTree().getParameter ("gain")->setValueNotifyingHost (0.7f); });
    // After the join the thread's work is complete, so reading the plain int atOnce is no race.
    host.join();
    EXPECT_EQ (atOnce, 1);
    EXPECT_TRUE (flag.take());
}

TEST (ChangePoll, TheMessageLoopActsOnceForEachTakeWokenByTheFlagNotByATimer)
{
    Probe p;
    tolva::ChangeFlag flag (p.getTree(), { "gain" });
    int changes = 0;
    bool onMessageThread = true;
    // Runs the message loop in slices of 10 ms and returns once the count is reached, after 500
    // slices (about 5 seconds) at the latest. The exact count is checked after each call.
    const auto pumpUntil = [&] (int wanted) {
        // The limit only stops a test that would hang on a loaded machine.
        for (int i = 0; i < 500 && changes < wanted; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    };
    {
        // Lives in an inner block so that it goes while the flag stays, which the end of the test
        // needs.
        tolva::ChangePoll poll (flag, [&] {
            ++changes;
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        });
        pumpUntil (1);
        EXPECT_EQ (changes, 1) << "the settings as they are are the first change";

        // Two moves on a host's audio thread before the loop runs: one take.
        std::thread host ([&] {
            p.getTree().getParameter ("gain")->setValueNotifyingHost (0.3f);
            p.getTree().getParameter ("gain")->setValueNotifyingHost (0.6f);
        });
        // Joined before the loop runs again, so both moves are in before the poll can take the
        // flag; otherwise each might be taken on its own and counted twice.
        host.join();
        pumpUntil (2);
        EXPECT_EQ (changes, 2);
        // pumpUntil stops as soon as the count is 2, so a surplus wake could still be queued.
        // Running on for 100 ms gives it time to show.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        EXPECT_EQ (changes, 2) << "nothing raised, nothing done";
        EXPECT_FALSE (flag.isRaised());

        // A move on an unwatched parameter wakes nobody.
        std::thread other ([&] { p.getTree().getParameter ("shift")->setValueNotifyingHost (0.1f); });
        other.join();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (changes, 2);

        flag.raise(); // a state loaded, say
        // Takes the flag on the spot. The wake that the raise sent is still in the queue, and must
        // not count as a further change when the loop gets to it.
        poll.deliver();
        EXPECT_EQ (changes, 3) << "delivered at once when asked";
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (changes, 3) << "the wake that follows finds the flag taken";
    }
    EXPECT_TRUE (onMessageThread);
    // With the poll gone a raise wakes nobody and is kept.
    std::thread late ([&] { p.getTree().getParameter ("gain")->setValueNotifyingHost (0.9f); });
    late.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (changes, 3);
    // The raise was not lost with the poll: whoever looks at the flag next still finds it.
    EXPECT_TRUE (flag.take());
}

TEST (KitState, ThePluginsOwnPartsRideBesideTheParametersWithTheVersion)
{
    Probe a, b;
    a.note = "kept";
    a.getTree().getParameter ("gain")->setValueNotifyingHost (0.8f);
    juce::MemoryBlock state;
    a.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("note"), "kept");
    EXPECT_EQ (xml->getIntAttribute (tolva::stateVersionAttribute, -1), probeStateVersion);

    // Loaded into a second plug-in that never had the note or the gain, so both can only have come
    // from the state.
    b.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (b.takenNote, "kept");
    EXPECT_EQ (b.takenVersion, probeStateVersion);
    EXPECT_EQ (b.getLastStateLoad(), tolva::KitProcessor::StateLoad::loaded);
    EXPECT_FALSE (b.getTree().state.hasProperty ("note")) << "the plug-in took its part out";
    // 0.8 of the way through a range of 0 to 2.
    EXPECT_NEAR (plain (b, "gain"), 1.6f, 1.0e-5f);

    // No version attribute at all. The value in the XML is in the parameter's own units: 0.5 is a
    // gain of 0.5, not the middle of the range.
    const auto old = chunkOf ("<PROBE note=\"old\"><PARAM id=\"gain\" value=\"0.5\"/></PROBE>");
    b.setStateInformation (old.getData(), (int) old.getSize());
    EXPECT_EQ (b.takenVersion, 0) << "a state from before versions";
    EXPECT_EQ (b.takenNote, "old");
    EXPECT_NEAR (plain (b, "gain"), 0.5f, 1.0e-6f);
    EXPECT_EQ (b.getLastStateLoad(), tolva::KitProcessor::StateLoad::loaded);
}

// What each kind of state handed over comes to: its own version and older ones
// load; one of a later version loads what this version knows of it (its
// parameters, its own part), keeps what it does not know and says so; what is
// no state of the plug-in's changes nothing.
TEST (KitState, EachVersionOfAStateLoadsWithAClearOutcome)
{
    using Load = tolva::KitProcessor::StateLoad;
    struct Case
    {
        const char* what;
        juce::String text; // the chunk's XML
        Load outcome;
        int takenVersion;  // -1: takeFromState not called
        float gain;        // the gain after it
    };
    // None of the states holds a value for shift, and each gain differs from the default except in
    // the refused case, where the default of 1 must be left standing.
    const Case cases[] = {
        { "today's", "<PROBE stateVersion=\"3\" note=\"a\"><PARAM id=\"gain\" value=\"0.5\"/></PROBE>", Load::loaded, 3, 0.5f },
        { "the first stamp", "<PROBE stateVersion=\"1\" note=\"a\"><PARAM id=\"gain\" value=\"0.75\"/></PROBE>", Load::loaded, 1, 0.75f },
        { "no stamp", "<PROBE note=\"a\"><PARAM id=\"gain\" value=\"1.25\"/></PROBE>", Load::loaded, 0, 1.25f },
        { "a later version", "<PROBE stateVersion=\"4\" note=\"a\" future=\"kept\"><PARAM id=\"gain\" value=\"1.5\"/>"
                             "<PARAM id=\"width\" value=\"0.3\"/><CURVE points=\"3\"/></PROBE>", Load::newer, 4, 1.5f },
        { "a far later version", "<PROBE stateVersion=\"2147483647\" note=\"a\"><PARAM id=\"gain\" value=\"1.75\"/></PROBE>",
          Load::newer, 2147483647, 1.75f },
        { "another plug-in's", "<OTHER stateVersion=\"3\"><PARAM id=\"gain\" value=\"0.25\"/></OTHER>", Load::refused, -1, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new plug-in for each case: takenVersion starts at -1 and the parameters at their
        // defaults, so nothing carries over.
        Probe p;
        p.note = "mine";
        const auto chunk = chunkOf (c.text);
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (p.getLastStateLoad(), c.outcome);
        EXPECT_EQ (p.takenVersion, c.takenVersion);
        EXPECT_NEAR (plain (p, "gain"), c.gain, 1.0e-6f);
        EXPECT_NEAR (plain (p, "shift"), 0.25f, 1.0e-6f) << "a parameter the state lacks keeps its default";

        // Saved again: stamped with this version, what it did not know kept.
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        // Holds for the later versions too: a state that came in stamped 4 is saved again with 3.
        EXPECT_EQ (xml->getIntAttribute (tolva::stateVersionAttribute, -1), probeStateVersion);
        // Only this case carries an attribute and a child that the probe does not know. The names
        // are compared as a juce::String because == on two char pointers would compare addresses.
        if (c.outcome == Load::newer && juce::String (c.what) == "a later version")
        {
            EXPECT_EQ (xml->getStringAttribute ("future"), "kept");
            EXPECT_NE (xml->getChildByName ("CURVE"), nullptr);
        }
    }
}

TEST (KitState, ASavedValueThatIsNoUsableNumberLoadsAsTheDefault)
{
    // Besides what is not finite or not a decimal number, 1e39 is finite as a double but too large
    // for a float, and 2.5 and -3 are proper numbers outside the gain's range of 0 to 2.
    const char* const bad[] = { "nan", "-nan", "inf", "-inf", "1e39", "2.5", "-3", "1e300", "0x10", "", "abc", "1,5" };
    for (const auto* text : bad)
    {
        Probe p;
        // Moved off the default first, to 1.8. A result of 1 then shows that the default was set,
        // not that the old value was left, and a value of 2.5 cut to the range would show as 2.
        p.getTree().getParameter ("gain")->setValueNotifyingHost (0.9f);
        p.getTree().getParameter ("shift")->setValueNotifyingHost (0.9f);
        const auto chunk = chunkOf (juce::String ("<PROBE><PARAM id=\"gain\" value=\"") + text
                                    + "\"/><PARAM id=\"shift\" value=\"-0.5\"/></PROBE>");
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_EQ (plain (p, "gain"), 1.0f) << "\"" << text << "\"";
        EXPECT_EQ (plain (p, "shift"), -0.5f) << "the usable value beside it loads";
    }
}

TEST (KitState, AValueAtTheEndOfTheRangeWrittenAsADecimalLoads)
{
    // 0.1 and 0.7 are no floats: the range's ends are 0.1f and 0.7f, a hair
    // beyond the decimals. Such a value is the range's end, not unusable.
    for (const char* text : { "0.1", "0.7" })
    {
        // As a float, 0.1 is about 0.1000000015 and 0.7 about 0.699999988, so the written 0.1 lies
        // just below the range and 0.7 just above it. If either were turned down, trim would load
        // as 0.4.
        Probe p;
        const auto chunk = chunkOf (juce::String ("<PROBE><PARAM id=\"trim\" value=\"") + text + "\"/></PROBE>");
        p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        EXPECT_NEAR (plain (p, "trim"), juce::String (text).getFloatValue(), 1.0e-6f) << text;
    }
}

TEST (KitState, SavedNumbersAreCheckedBeforeTheyAreUsed)
{
    // The arguments are the saved value, the lowest and highest allowed and the fallback. A
    // fallback of -1 lies outside the range, so it cannot be mistaken for a value that was
    // accepted.
    EXPECT_EQ (tolva::savedNumber (juce::var ("2.5"), 0.0, 3.0, -1.0), 2.5);
    EXPECT_EQ (tolva::savedNumber (juce::var ("nan"), 0.0, 3.0, -1.0), -1.0);
    EXPECT_EQ (tolva::savedNumber (juce::var ("1e300"), 0.0, 3.0, -1.0), -1.0);
    // A value out of range gives the fallback and is not cut to the nearest end, which would be 3.
    EXPECT_EQ (tolva::savedNumber (juce::var (7), 0.0, 3.0, -1.0), -1.0);
    EXPECT_EQ (tolva::savedNumber (juce::var(), 0.0, 3.0, -1.0), -1.0);
    EXPECT_EQ (tolva::savedInteger (juce::var ("2"), 0, 4, 1), 2);
    // A fraction is turned down whole: truncated it would be 2, but the fallback of 1 is returned.
    EXPECT_EQ (tolva::savedInteger (juce::var ("2.5"), 0, 4, 1), 1);
    EXPECT_EQ (tolva::savedInteger (juce::var ("1e300"), 0, 4, 1), 1);
    EXPECT_EQ (tolva::savedInteger (juce::var ("-1"), 0, 4, 1), 1);
    // Twenty digits overflow even a 64-bit integer. The range reaches to the largest int, so a
    // value that wrapped round or stuck at the limit could pass for a good one; the result must be
    // 3.
    EXPECT_EQ (tolva::savedInteger (juce::var ("99999999999999999999"), 0, std::numeric_limits<int>::max(), 3), 3);
}

TEST (KitProcessor, ABlockLongerThanAnnouncedIsProcessedInAnnouncedPiecesWithoutAllocating)
{
    Probe p;
    p.getTree().getParameter ("gain")->setValueNotifyingHost (0.25f); // 0.5
    p.prepareToPlay (48000.0, 256);
    // 1297 samples: five pieces of 256 and a last one of 17, the six blocks counted below.
    juce::AudioBuffer<float> block (2, 256 * 5 + 17);
    // The signal changes from sample to sample and the channels differ in phase, so a piece
    // processed twice, left out or put in the wrong channel would show.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (ch, i, std::sin ((float) i * 0.01f + (float) ch));
    // A copy of the samples, as processBlock writes its output over its input.
    const juce::AudioBuffer<float> input (block);
    // Made outside the guarded scope, so that only processBlock itself is under test there.
    juce::MidiBuffer midi;
    {
        audiothreadguard::AudioThreadScope audio;
        p.processBlock (block, midi);
    }
    EXPECT_EQ (p.largestSeen, 256);
    EXPECT_EQ (p.blocksSeen, 6);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            ASSERT_FLOAT_EQ (block.getSample (ch, i), 0.5f * input.getSample (ch, i)) << ch << " " << i;
}
