#pragma once

// What a paint into JUCE's software renderer draws into: its target image,
// clip, offset and fill, which juce::Graphics does not show. Painters that
// write pixels straight into the target (a kept picture's rows, translucent
// fills) read it here and fall back to the Graphics calls when it is absent.
// Message thread (inside paint).

#include <juce_graphics/juce_graphics.h>

struct SoftwareTarget : juce::LowLevelGraphicsSoftwareRenderer
{
    using State = juce::RenderingHelpers::SoftwareRendererSavedState;
    using Rectangles = juce::RenderingHelpers::ClipRegions<State>::RectangleListRegion;

    /** The renderer's current state, or null when the context is not JUCE's
        software renderer. A pointer to the protected member formed through
        this derived class is read from the renderer itself. */
    static State* stateOf (juce::LowLevelGraphicsContext& context) noexcept
    {
        auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&context);
        if (renderer == nullptr)
            return nullptr;
        constexpr auto stackOf = &SoftwareTarget::stack;
        return (renderer->*stackOf).operator->();
    }
};
