#pragma once

// The kit picture at the top of the drums editor: a stage in one-point
// perspective and, on it, each piece of the current kit as glowing line art,
// placed by the manifest's floor plan (x across, z in depth, size). A piece
// lights while it sounds (the plug-in's per-piece levels) and flashes on each
// hit of its log, fading with a 0.16 s time constant; the piece under the mouse
// is lit softly and named, and a click plays it, harder the nearer the centre.
// The "Drummer" view mirrors the kit left to right.
//
// Message thread. The plug-in's levels and hit log are atomics written by its
// audio thread; each piece is painted into two cached images (unlit, lit) when
// the kit, the view or the size changes, so a frame only blits them.

#include "ui/plugins/drums/DrumsEditor.h"

#include <array>

class DrumsEditor::Room : public juce::Component,
                          public juce::SettableTooltipClient
{
public:
    explicit Room (TolvaDrumsPlugin&);

    struct Piece
    {
        PieceShape shape;                    // in the room's pixels
        juce::Rectangle<float> bounds;
        int index = 0, kind = 0;
        float z = 0.0f, scale = 1.0f;
        juce::Point<float> centre;
        float radius = 30.0f;
        juce::Image images[2];               // unlit, lit; made on first paint
    };

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Builds the pieces for the current kit, view and size. */
    void rebuild();
    /** Takes new hits, lets the flashes fall, and repaints. */
    void advance (float seconds);

    /** The kind number of a manifest kind (0 for one not in the list). */
    static int kindNumber (const juce::String& kind);

    // Queries and hooks for the self-tests
    int pieceAt (juce::Point<int>);
    juce::Point<int> getPieceCentre (int index);
    void clickAt (juce::Point<int>);
    float pieceGlow (int index) const;
    void setSizeAndRebuild (int w, int h);
    void setSeenHits (int n) noexcept                       { seenHits = n; }
    const std::vector<Piece>& getPieces() const noexcept    { return pieces; }
    int getHovered() const noexcept                         { return hovered; }

private:
    void ensureBuilt();
    int pieceAtPoint (juce::Point<float>) const;
    void playPiece (int index, juce::Point<float>);
    const Piece* drawnPiece (int index) const;
    juce::Point<float> project (float x, float z, float h) const;
    void paintStage (juce::Graphics&) const;
    juce::Image makeImage (const Piece&, bool lit) const;

    TolvaDrumsPlugin& plugin;
    std::vector<Piece> pieces;
    int shownKit = -1;
    bool shownDrummerView = false;
    int hovered = -1;
    float vanishingY = 0.0f, floorY = 0.0f, halfWidth = 0.0f, frontScale = 0.0f;
    std::array<float, 32> flash {};
    int seenHits = 0;
    float time = 0.0f;
};
