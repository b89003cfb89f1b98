// The transport's looping switch reaches whatever plays the Edit when it is set,
// not on a later timer's turn.

#include "EngineTestSupport.h"

using namespace engine;

namespace
{
/** Records what the transport tells it; plays nothing. */
struct RecordingDriver : TransportControl::PlaybackDriver
{
    struct Told { bool looping; TimeRange range; };
    // Borrowed from the fixture. The factory sets it before handing the driver over, and setLoop
    // uses it without a null check.
    std::vector<Told>* told = nullptr;

    void play (double) override {}
    void stop() override {}
    void setPosition (double) override {}
    double getPosition() const override     { return 0.0; }
    void setLoop (bool looping, TimeRange r) override { told->push_back ({ looping, r }); }
    void restart() override {}
};

struct TransportLoop : enginetest::EngineFixture
{
    std::vector<RecordingDriver::Told> told;

    TransportLoop()
    {
        TransportControl::setPlaybackDriverFactory ([this] (TransportControl&)
        {
            auto d = std::make_unique<RecordingDriver>();
            d->told = &told;
            return std::unique_ptr<TransportControl::PlaybackDriver> (std::move (d));
        });
    }

    // The installed factory holds the fixture's address, so an empty one takes its place before
    // `told` goes away.
    ~TransportLoop() override { TransportControl::setPlaybackDriverFactory ({}); }
};
} // namespace

TEST_F (TransportLoop, SettingTheSwitchTellsThePlayerAtOnceWithTheRange)
{
    auto edit = emptyEdit();
    auto& transport = edit->getTransport();
    transport.setLoopRange ({ 1.0, 3.0 });
    // Has the driver made before the switch is touched. Whatever it is told while being set up is
    // dropped by the clear below, so the counts start at zero.
    transport.ensureContextAllocated();
    told.clear();

    transport.setLooping (true);
    ASSERT_EQ (told.size(), 1u);
    EXPECT_TRUE (told.back().looping);
    EXPECT_EQ (told.back().range.getStart(), 1.0);
    EXPECT_EQ (told.back().range.getEnd(), 3.0);
    EXPECT_TRUE (transport.looping);

    transport.setLooping (false);
    // The list is cumulative: 2 means that switching off made exactly one more call.
    ASSERT_EQ (told.size(), 2u);
    EXPECT_FALSE (told.back().looping);
    EXPECT_FALSE (transport.looping);
}

TEST_F (TransportLoop, WithoutAPlayerTheSwitchIsKeptForTheOneMadeLater)
{
    auto edit = emptyEdit();
    auto& transport = edit->getTransport();
    transport.setLooping (true);
    // No context was allocated here, so there is no driver that could have recorded a call. The
    // switch has to hold its value in the transport itself.
    EXPECT_TRUE (told.empty());
    EXPECT_TRUE (transport.looping);
}
