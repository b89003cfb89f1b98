// The conversions of plug-in settings store their result as JUCE's binary
// form of an XML element (a magic number, the text's length, the text on one
// line and a terminating zero); this gives just that function rather than the
// whole audio-processors module.
#include <juce_audio_processors/juce_audio_processors.h>

void juce::AudioProcessor::copyXmlToBinary (const XmlElement& xml, MemoryBlock& destData)
{
    {
        MemoryOutputStream out (destData, false);
        out.writeInt (0x21324356);
        out.writeInt (0);
        xml.writeTo (out, XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }
    static_cast<juce::uint32*> (destData.getData())[1] = ByteOrder::swapIfBigEndian ((juce::uint32) destData.getSize() - 9);
}
