#include "ui/main/MainComponent.h"

#include "session/Session.h"
#include "ui/kit/Theme.h"

MainComponent::MainComponent (Session& s)
    : session (s)
{
    setOpaque (true);
}

MainComponent::~MainComponent() = default;

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (Theme::bg);
}

void MainComponent::resized()
{
}
