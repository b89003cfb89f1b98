#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

/** The four project templates the welcome window offers as modes.

    Each template is a complete project document. Rather than shipping the
    documents and their drum samples as files, the program makes them by code
    from the table of modes, in the engine's own EDIT format, with samples it
    synthesises itself; the result is what an embedded resource would hold: the
    document text with "%TEMPLATE_MEDIA%\" in front of each sample name. */
namespace BuiltInTemplates
{
    /** "Film Scoring", "Beat Making", "Sound Editing", "5.1 Surround", in the welcome window's order. */
    const juce::StringArray& modes();

    /** The template document of a mode; an invalid tree for any other name. */
    juce::ValueTree createTemplateTree (const juce::String& mode);
    /** The document as XML text, as the embedded resource "<mode>.tlv" holds it. */
    juce::String templateText (const juce::String& mode);

    /** The sample files the templates refer to ("Kick.wav", ...). */
    const juce::StringArray& sampleNames();
    /** The sound of one template sample; empty for an unknown name. */
    juce::AudioBuffer<float> renderSample (const juce::String& fileName);

    /** "Built-in templates" inside "TolvaDAW" inside "Tolva" in the user's
        application-data folder. */
    juce::File defaultFolder();

    inline const juce::String mediaToken { "%TEMPLATE_MEDIA%\\" };
}

/** The project file to open for a mode: the user's own "<mode>.tlv" in their
    templates folder when it exists, otherwise the built-in template written out
    (with its samples beside it, in a folder named after the mode); an empty
    file for an unknown mode or when the template cannot be written. */
juce::File builtInTemplateFile (const juce::String& mode);
