#pragma once

// The guitars editor's drawing of the chosen guitar (electric, acoustic or
// ukulele) seen from the front, body on the left and headstock on the right.
// It only shows what the plug-in publishes while it renders: per string the
// fret that sounds and a level (the string vibrates from the bridge to that
// fret and its name lights), and the fret where the fretting hand sits (a soft
// band over four frets). It takes no mouse input.
//
// Message thread. The paths are built once per resize or guitar change
// (rebuildGeometry); the editor's timer advances the animation (tick), which
// repaints only while something moves.

#include "ui/plugins/guitars/GuitarsEditor.h"

class GuitarsEditor::Stage : public juce::Component
{
public:
    explicit Stage (TolvaGuitarsPlugin&);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Reads the chosen guitar and rebuilds every path and measure; repaints. */
    void rebuildGeometry();
    /** Advances the animation by dt seconds; true (and a repaint) when something moved. */
    bool tick (float dt);

    /** The y of string s (0 the lowest) at x: the strings fan out from the nut's
        spread to the bridge's. */
    float stringY (int s, float x) const noexcept;
    /** The y of the electric neck's wave line at x. */
    float inlayWaveY (float x) const noexcept;
    /** The x of fret n (any real n; 0 is the nut). */
    float fretX (float n) const noexcept;

    //==============================================================================
    // For the self-tests
    float getStringLevel (int s) const noexcept                 { return level[juce::jlimit (0, 5, s)]; }
    float neckToBodyRatio() const noexcept                      { return (nutX - jointX) / std::max (bodyLength, 1.0f); }
    float nutWidthUnits() const noexcept                        { return 2.0f * nutHalfWidth / unit; }
    int getNumStrings() const noexcept                          { return strings; }
    int getNumFrets() const noexcept                            { return frets; }
    bool isElectric() const noexcept                            { return electric; }
    bool isUkulele() const noexcept                             { return ukulele; }
    bool hasGuitar() const noexcept                             { return ! outlinePath.isEmpty(); }
    float getGlow() const noexcept                              { return glow; }
    float getHandPosition() const noexcept                      { return handPosition; }
    /** Where a string's name is drawn and where its vibration's finger glow sits. */
    juce::Rectangle<float> stringNameBox (int s) const noexcept;
    juce::Point<float> fingerGlowCentre (int s, int fret) const noexcept;
    /** The hand band's left and right x. */
    juce::Range<float> handBand() const noexcept;
    float getNutX() const noexcept                              { return nutX; }
    float getBridgeX() const noexcept                           { return bridgeX; }
    float getCentreY() const noexcept                           { return centreY; }

private:
    struct Kind;
    const Kind& kind() const noexcept;
    void buildBody();
    void buildNeck();
    juce::Point<float> toScreen (float dx, float dy) const noexcept;
    void paintGuitar (juce::Graphics&) const;
    void paintStrings (juce::Graphics&) const;

    TolvaGuitarsPlugin& plugin;
    juce::Path heelPath, solidPath, outlinePath, detailPath, highlightPath;
    int guitarIndex = -1;
    bool electric = false, ukulele = false;
    int strings = 6, frets = 20;

    float unit = 10.0f, left = 0.0f, centreY = 0.0f, jointX = 0.0f, nutX = 0.0f, headEndX = 0.0f, scaleLength = 0.0f,
          bridgeX = 0.0f, bodyLength = 1.0f, halfBodyWidth = 0.0f, nutSpread = 0.0f, bridgeSpread = 0.0f,
          nutHalfWidth = 0.0f, jointHalfWidth = 0.0f, tailX = 0.0f, nameX = 0.0f;
    juce::Point<float> pegs[6];

    float level[6] {}, phase[6] {};
    float glow = 0.0f, handPosition = 3.0f;
};
