#pragma once

// The routing window of one arrangement lane: its channel count, whether and
// where it plays into its parent, its sends, the sends that arrive at it and
// its hardware outputs. It keeps no routing of its own: each change is one
// Session operation, and it rebuilds its rows when the routing's shape changes
// (the signature) and refreshes them in place otherwise. Message thread.

#include "ui/kit/NumberBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class Session;

class RoutingComponent : public juce::Component,
                         private juce::ChangeListener
{
public:
    RoutingComponent (Session&, int lane);
    ~RoutingComponent() override;

    /** One send, receive or hardware output. */
    class SendRow : public juce::Component
    {
    public:
        SendRow (RoutingComponent&, int lane, int send, bool isReceive);

        void refresh();
        void applyChannels (bool sourceChanged);
        int destinationChannelCount() const;
        static juce::String channelRangeText (int start, int width);

        void paint (juce::Graphics&) override;
        void resized() override;

        RoutingComponent& owner;
        Session& session;
        const int lane, send;
        const bool isReceive;
        juce::String label;
        juce::ComboBox sourceBox, destinationBox;
        NumberBox level { -60.0, 12.0, 0.0, 0.5 };
        juce::TextButton mute { "M" };
        juce::TextButton remove;

    private:
        int kind() const;
    };

    void setLane (int lane);
    int getLane() const noexcept                        { return lane; }
    void rebuild();
    void fillAddLists();
    juce::String routingSignature() const;
    /** The text the window shows for where a send goes. */
    juce::String sendTargetName (int lane, int send) const;
    /** Whether a lane-to-lane send would feed back. */
    bool wouldFeedBack (int from, int to) const;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::ComboBox channelBox, parentBox, addSendBox, addReceiveBox, addOutputBox;
    juce::ToggleButton parentSend { "Master / parent send" };
    std::vector<std::unique_ptr<SendRow>> sends, receives, outputs;

    Session& session;

private:
    int lane;
    juce::String signature;
    int sendsTop = 0, receivesTop = 0, outputsTop = 0;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paintSectionHeader (juce::Graphics&, int top, const juce::String& title, int rows);
    void layoutSection (int& y, std::vector<std::unique_ptr<SendRow>>& rows, juce::ComboBox& addBox, int gap);
    void refreshInPlace();
    void hideWindow();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingComponent)
};

class RoutingWindow : public juce::DocumentWindow
{
public:
    RoutingWindow (Session&, int lane);
    RoutingComponent& getRouting() noexcept             { return *routing; }
    void closeButtonPressed() override                  { setVisible (false); }

private:
    RoutingComponent* routing = nullptr;
};
