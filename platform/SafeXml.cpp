#include "platform/SafeXml.h"

// The entity-amplification settings are declared only with DTD support, which
// Debian's expat is built with.
#ifndef XML_DTD
 #define XML_DTD 1
#endif
#include <expat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform::SafeXml
{

namespace
{
    //==============================================================================
    // Characters XML 1.0 forbids. JUCE's writer turns a control character, a lone
    // surrogate or U+FFFE/U+FFFF in text into a character reference ("&#1;"),
    // which expat rightly refuses. Before parsing, such references are rewritten
    // to name a stand-in from a private-use plane (U+10FF00 + a control
    // character, U+F0000 + the offset of a surrogate, U+10FF20/21 for
    // U+FFFE/U+FFFF), and the text read is mapped back. (A document that holds
    // those private-use characters itself then reads the forbidden ones, as
    // JUCE's reader would have given for the references.)
    bool isForbiddenReference (std::uint32_t c) noexcept
    {
        return (c >= 1 && c < 0x20 && c != 0x9 && c != 0xa && c != 0xd)
            || (c >= 0xd800 && c <= 0xdfff) || c == 0xfffe || c == 0xffff;
    }

    juce::juce_wchar standInFor (std::uint32_t c) noexcept
    {
        if (c < 0x20)       return (juce::juce_wchar) (0x10ff00 + c);
        if (c >= 0xfffe)    return (juce::juce_wchar) (0x10ff20 + (c - 0xfffe));
        return (juce::juce_wchar) (0xf0000 + (c - 0xd800));
    }

    juce::juce_wchar fromStandIn (juce::juce_wchar c) noexcept
    {
        if (c >= 0x10ff00 && c < 0x10ff20)  return c - 0x10ff00;
        if (c == 0x10ff20 || c == 0x10ff21) return 0xfffe + (c - 0x10ff20);
        if (c >= 0xf0000 && c < 0xf0800)    return 0xd800 + (c - 0xf0000);
        return c;
    }

    // The numeric character reference starting at text[i] ("&#...;"), if it names a
    // forbidden character: its length and the character.
    bool forbiddenReferenceAt (const char* text, std::size_t size, std::size_t i, std::size_t& length, std::uint32_t& c)
    {
        if (i + 3 >= size || text[i] != '&' || text[i + 1] != '#')
            return false;

        auto p = i + 2;
        const bool hex = text[p] == 'x';
        if (hex)
            ++p;

        std::uint32_t value = 0;
        const auto digitsStart = p;
        while (p < size && p - digitsStart < 8)
        {
            const auto ch = text[p];
            int digit = -1;
            if (ch >= '0' && ch <= '9')              digit = ch - '0';
            else if (hex && ch >= 'a' && ch <= 'f')  digit = ch - 'a' + 10;
            else if (hex && ch >= 'A' && ch <= 'F')  digit = ch - 'A' + 10;
            if (digit < 0)
                break;
            value = value * (hex ? 16u : 10u) + (std::uint32_t) digit;
            ++p;
        }

        if (p == digitsStart || p >= size || text[p] != ';' || ! isForbiddenReference (value))
            return false;

        length = p + 1 - i;
        c = value;
        return true;
    }

    // The text with every forbidden reference rewritten; empty when there is none
    // (the common case, which then parses the bytes as they are).
    std::string rewriteForbiddenReferences (const char* text, std::size_t size)
    {
        std::string out;
        std::size_t copiedUpTo = 0;

        for (std::size_t i = 0; i < size; ++i)
        {
            if (text[i] != '&')
                continue;

            std::size_t length = 0;
            std::uint32_t c = 0;
            if (! forbiddenReferenceAt (text, size, i, length, c))
                continue;

            if (out.empty())
                out.reserve (size + 64);
            out.append (text + copiedUpTo, i - copiedUpTo);
            out += "&#x" + juce::String::toHexString ((int) standInFor (c)).toStdString() + ";";
            i += length - 1;
            copiedUpTo = i + 1;
        }

        if (! out.empty())
            out.append (text + copiedUpTo, size - copiedUpTo);
        return out;
    }

    juce::String toString (const char* utf8, std::size_t length, bool mapStandIns)
    {
        auto s = juce::String::fromUTF8 (utf8, (int) length);
        if (! mapStandIns)
            return s;

        // The stand-ins start F4 8F BC (U+10FF00 ...) or F3 B0 (U+F0000 ...) in UTF-8.
        const std::string_view view (utf8, length);
        if (view.find ("\xf4\x8f\xbc") == std::string_view::npos && view.find ("\xf3\xb0") == std::string_view::npos)
            return s;

        juce::String mapped;
        mapped.preallocateBytes (length);
        for (auto p = s.getCharPointer(); ! p.isEmpty();)
            mapped += juce::String::charToString (fromStandIn (p.getAndAdvance()));
        return mapped;
    }

    //==============================================================================
    juce::String megabytes (std::size_t bytes)
    {
        return juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MB";
    }

    // One parse: expat's callbacks fill either an XmlElement tree or a ValueTree,
    // with the open elements on a stack of their own.
    class Reader
    {
    public:
        Reader (const Limits& l, bool buildTree, bool mapStandIns)
            : limits (l), buildingTree (buildTree), mappingStandIns (mapStandIns)
        {
        }

        ~Reader()
        {
            if (parser != nullptr)
                XML_ParserFree (parser);
        }

        bool run (const char* data, std::size_t size)
        {
            parser = XML_ParserCreate ("UTF-8");
            if (parser == nullptr)
                return fail ("out of memory");

           #if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4)
            // The guard against entities that expand to far more than the document
            // (on by default; set here so that no other default can loosen it).
            XML_SetBillionLaughsAttackProtectionMaximumAmplification (parser, 100.0f);
            XML_SetBillionLaughsAttackProtectionActivationThreshold (parser, 8 * 1024 * 1024);
           #endif
            XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);

            XML_SetUserData (parser, this);
            XML_SetElementHandler (parser, &Reader::startElement, &Reader::endElement);
            XML_SetStartDoctypeDeclHandler (parser, &Reader::startDoctype);
            XML_SetEntityDeclHandler (parser, &Reader::entityDecl);
            XML_SetExternalEntityRefHandler (parser, &Reader::externalEntity);

            if (! buildingTree)
            {
                XML_SetCharacterDataHandler (parser, &Reader::characterData);
                XML_SetCdataSectionHandler (parser, &Reader::startCdata, &Reader::endCdata);
            }
            XML_SetProcessingInstructionHandler (parser, &Reader::processingInstruction);

            // In pieces, as expat takes an int length.
            constexpr std::size_t piece = 1 << 20;
            std::size_t offset = 0;
            do
            {
                const auto length = std::min (piece, size - offset);
                const bool last = offset + length == size;
                if (XML_Parse (parser, data + offset, (int) length, last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
                {
                    if (error.isEmpty())
                        fail (XML_ErrorString (XML_GetErrorCode (parser)));
                    break;
                }
                offset += length;
            }
            while (offset < size);

            if (error.isNotEmpty())
            {
                error = "line " + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser)) + ": " + error;
                return false;
            }

            if (rootElement == nullptr && ! rootTree.isValid())
                return fail ("no element");
            return true;
        }

        std::unique_ptr<juce::XmlElement> rootElement;
        juce::ValueTree rootTree;
        juce::String error;

    private:
        struct OpenElement
        {
            std::unique_ptr<juce::XmlElement> element;   // when building elements
            std::vector<std::unique_ptr<juce::XmlElement>> children;
            juce::ValueTree tree;                        // when building a tree
        };

        const Limits limits;
        const bool buildingTree;
        const bool mappingStandIns;
        XML_Parser parser = nullptr;
        std::vector<OpenElement> open;
        std::unordered_set<std::string> names;
        int elements = 0;
        std::string text;

        bool fail (const juce::String& reason)
        {
            if (error.isEmpty())
                error = reason;
            if (parser != nullptr)
                XML_StopParser (parser, XML_FALSE);
            return false;
        }

        bool stopped() const noexcept      { return error.isNotEmpty(); }

        // A "base64:" attribute becomes binary data in a tree: JUCE's decoder
        // allocates the size written before its dot, whatever follows it, so a
        // damaged or hostile size (negative, or gigabytes) would take the
        // program down. Its own writer puts exactly (size * 8 + 5) / 6 characters
        // after the dot, so a size needing more than are there is refused.
        static bool binaryFitsItsData (const XML_Char* name, const XML_Char* value)
        {
            if (std::strncmp (name, "base64:", 7) != 0)
                return true;
            const auto* dot = std::strchr (value, '.');
            if (dot == nullptr)
                return true; // not binary to JUCE: kept as text
            const auto stated = (juce::int64) juce::String::fromUTF8 (value, (int) (dot - value)).getIntValue();
            const auto characters = (juce::int64) std::strlen (dot + 1);
            return stated >= 0 && (stated * 8 + 5) / 6 <= characters;
        }

        bool noteName (const XML_Char* name)
        {
            if ((int) names.size() < limits.maxNames || names.count (name) > 0)
            {
                names.emplace (name);
                return true;
            }
            return fail ("more than " + juce::String (limits.maxNames) + " different names");
        }

        juce::String str (const XML_Char* s) const
        {
            return toString (s, std::strlen (s), mappingStandIns);
        }

        // The text gathered since the last tag, as JUCE keeps it: only when it holds
        // more than white space.
        void flushText()
        {
            if (text.empty())
                return;

            if (! open.empty() && text.find_first_not_of (" \t\r\n") != std::string::npos)
                open.back().children.push_back (std::unique_ptr<juce::XmlElement> (
                    juce::XmlElement::createTextElement (toString (text.data(), text.size(), mappingStandIns))));
            text.clear();
        }

        void start (const XML_Char* name, const XML_Char** attributes)
        {
            if (stopped())
                return;

            if ((int) open.size() >= limits.maxDepth)
            {
                fail ("elements nested deeper than " + juce::String (limits.maxDepth) + " levels");
                return;
            }

            if (++elements > limits.maxElements)
            {
                fail ("more than " + juce::String (limits.maxElements) + " elements");
                return;
            }

            if (! noteName (name))
                return;

            int count = 0;
            for (auto a = attributes; *a != nullptr; a += 2)
            {
                if (++count > limits.maxAttributes)
                {
                    fail ("an element with more than " + juce::String (limits.maxAttributes) + " attributes");
                    return;
                }
                if (! noteName (*a))
                    return;
                if (! binaryFitsItsData (a[0], a[1]))
                {
                    fail ("a binary attribute that states more bytes than its data holds");
                    return;
                }
            }

            flushText();

            // Tag and attributes only: ValueTree::fromXml of a childless element does
            // not recurse, and gives the properties exactly as it gives them anywhere.
            auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
            for (auto a = attributes; *a != nullptr; a += 2)
                element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), str (a[1]));

            OpenElement entry;
            if (buildingTree)
                entry.tree = juce::ValueTree::fromXml (*element);
            else
                entry.element = std::move (element);
            open.push_back (std::move (entry));
        }

        void end()
        {
            if (stopped() || open.empty())
                return;

            flushText();
            auto closed = std::move (open.back());
            open.pop_back();

            if (buildingTree)
            {
                // Added to its parent only once complete, while the parent is not
                // yet in a tree itself: each addition tells one node only.
                if (open.empty())
                    rootTree = closed.tree;
                else
                    open.back().tree.appendChild (closed.tree, nullptr);
                return;
            }

            // Prepending in reverse order adds each child without walking the list.
            for (auto i = closed.children.size(); i > 0; --i)
                closed.element->prependChildElement (closed.children[i - 1].release());

            if (open.empty())
                rootElement = std::move (closed.element);
            else
                open.back().children.push_back (std::move (closed.element));
        }

        static void XMLCALL startElement (void* self, const XML_Char* name, const XML_Char** attributes)
        {
            static_cast<Reader*> (self)->start (name, attributes);
        }

        static void XMLCALL endElement (void* self, const XML_Char*)
        {
            static_cast<Reader*> (self)->end();
        }

        static void XMLCALL characterData (void* self, const XML_Char* s, int length)
        {
            auto& r = *static_cast<Reader*> (self);
            if (! r.stopped() && ! r.open.empty())
                r.text.append (s, (std::size_t) length);
        }

        static void XMLCALL startCdata (void* self)
        {
            auto& r = *static_cast<Reader*> (self);
            r.flushText();
        }

        static void XMLCALL endCdata (void* self)
        {
            // A CDATA section is a text element of its own, white space or not.
            auto& r = *static_cast<Reader*> (self);
            if (! r.stopped() && ! r.open.empty())
                r.open.back().children.push_back (std::unique_ptr<juce::XmlElement> (
                    juce::XmlElement::createTextElement (toString (r.text.data(), r.text.size(), r.mappingStandIns))));
            r.text.clear();
        }

        static void XMLCALL processingInstruction (void* self, const XML_Char*, const XML_Char*)
        {
            static_cast<Reader*> (self)->fail ("a processing instruction");
        }

        static void XMLCALL startDoctype (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            static_cast<Reader*> (self)->fail ("a document type declaration");
        }

        static void XMLCALL entityDecl (void* self, const XML_Char*, int, const XML_Char*, int,
                                        const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
        {
            static_cast<Reader*> (self)->fail ("an entity declaration");
        }

        static int XMLCALL externalEntity (XML_Parser p, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
        {
            // Never read: returning 0 makes expat fail the document.
            if (auto* self = static_cast<Reader*> (XML_GetUserData (p)))
                self->fail ("a reference to an outside entity");
            return 0;
        }
    };

    template <typename Result>
    Result read (const void* data, std::size_t size, const Limits& limits, bool buildTree)
    {
        Result result;

        if (size > limits.maxBytes)
        {
            result.error = "larger than " + megabytes (limits.maxBytes);
            return result;
        }

        auto* bytes = static_cast<const char*> (data);
        if (size > 0 && bytes == nullptr)
        {
            result.error = "no data";
            return result;
        }

        if (! isValidUtf8 (bytes, size))
        {
            result.error = "not valid UTF-8 text";
            return result;
        }

        const auto rewritten = rewriteForbiddenReferences (bytes, size);
        const bool mapStandIns = ! rewritten.empty();

        Reader reader (limits, buildTree, mapStandIns);
        const bool ok = mapStandIns ? reader.run (rewritten.data(), rewritten.size())
                                    : reader.run (bytes, size);

        if constexpr (std::is_same_v<Result, XmlResult>)
        {
            if (ok)
                result.element = std::move (reader.rootElement);
        }
        else
        {
            if (ok)
                result.tree = reader.rootTree;
        }

        if (! ok)
            result.error = reader.error;
        return result;
    }
} // namespace

//==============================================================================
bool isValidUtf8 (const void* data, std::size_t size) noexcept
{
    auto* p = static_cast<const unsigned char*> (data);
    const auto* end = p + size;

    while (p < end)
    {
        const auto b = *p;
        if (b < 0x80)
        {
            ++p;
            continue;
        }

        int extra = 0;
        std::uint32_t c = 0, min = 0;
        if      ((b & 0xe0) == 0xc0) { extra = 1; c = b & 0x1fu; min = 0x80; }
        else if ((b & 0xf0) == 0xe0) { extra = 2; c = b & 0x0fu; min = 0x800; }
        else if ((b & 0xf8) == 0xf0) { extra = 3; c = b & 0x07u; min = 0x10000; }
        else return false;

        if (end - p <= extra)
            return false;

        for (int i = 1; i <= extra; ++i)
        {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            c = (c << 6) | (p[i] & 0x3fu);
        }

        if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return false;
        p += extra + 1;
    }
    return true;
}

juce::MemoryBlock readFile (const juce::File& file, std::size_t maxBytes, juce::String& error)
{
    std::error_code ec;
    const std::filesystem::path path (file.getFullPathName().toStdString());

    // A device or a pipe never ends or never starts: only plain files are read.
    if (! std::filesystem::is_regular_file (path, ec))
    {
        error = file.exists() ? "not a plain file" : "no such file";
        return {};
    }

    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        error = "cannot be read";
        return {};
    }

    const auto size = in.getTotalLength();
    if (size < 0 || (juce::uint64) size > maxBytes)
    {
        error = "larger than " + megabytes (maxBytes);
        return {};
    }

    // Read up to one byte past the limit, in case the file grows while read.
    juce::MemoryBlock block;
    juce::int64 read = 0;
    {
        juce::MemoryOutputStream out (block, false);
        read = out.writeFromInputStream (in, (juce::int64) std::min<std::size_t> (maxBytes, (std::size_t) 1 << 62) + 1);
    }
    if (read < 0 || (juce::uint64) read > maxBytes)
    {
        error = "larger than " + megabytes (maxBytes);
        return {};
    }
    return block;
}

XmlResult parse (const void* data, std::size_t size, const Limits& limits)
{
    return read<XmlResult> (data, size, limits, false);
}

XmlResult parse (const juce::String& text, const Limits& limits)
{
    const auto utf8 = text.toRawUTF8();
    return parse (utf8, std::strlen (utf8), limits);
}

XmlResult parseFile (const juce::File& file, const Limits& limits)
{
    XmlResult result;
    const auto bytes = readFile (file, limits.maxBytes, result.error);
    if (result.error.isEmpty())
        result = parse (bytes.getData(), bytes.getSize(), limits);
    return result;
}

TreeResult parseTree (const void* data, std::size_t size, const Limits& limits)
{
    return read<TreeResult> (data, size, limits, true);
}

TreeResult parseTree (const juce::String& text, const Limits& limits)
{
    const auto utf8 = text.toRawUTF8();
    return parseTree (utf8, std::strlen (utf8), limits);
}

TreeResult parseTreeFromFile (const juce::File& file, const Limits& limits)
{
    TreeResult result;
    const auto bytes = readFile (file, limits.maxBytes, result.error);
    if (result.error.isEmpty())
        result = parseTree (bytes.getData(), bytes.getSize(), limits);
    return result;
}

//==============================================================================
juce::ValueTree toValueTree (const juce::XmlElement& xml)
{
    if (xml.isTextElement())
        return {};

    // Each element's own properties come from ValueTree::fromXml of a childless
    // copy, so the rules (base64 attributes among them) are JUCE's.
    auto shallow = [] (const juce::XmlElement& e)
    {
        juce::XmlElement copy (e.getTagName());
        for (int i = 0; i < e.getNumAttributes(); ++i)
            copy.setAttribute (juce::Identifier (e.getAttributeName (i)), e.getAttributeValue (i));
        return juce::ValueTree::fromXml (copy);
    };

    struct Entry
    {
        const juce::XmlElement* source;
        juce::ValueTree tree;
        const juce::XmlElement* nextChild;
    };

    auto root = shallow (xml);
    std::vector<Entry> stack { { &xml, root, xml.getFirstChildElement() } };

    while (! stack.empty())
    {
        auto& top = stack.back();
        while (top.nextChild != nullptr && top.nextChild->isTextElement())
            top.nextChild = top.nextChild->getNextElement();

        if (top.nextChild == nullptr)
        {
            // Complete: added to its parent now, while the parent is not yet in
            // the tree either, so each addition notifies one node only.
            auto done = std::move (top);
            stack.pop_back();
            if (! stack.empty())
                stack.back().tree.appendChild (done.tree, nullptr);
            continue;
        }

        const auto* child = top.nextChild;
        top.nextChild = child->getNextElement();
        stack.push_back ({ child, shallow (*child), child->getFirstChildElement() });
    }

    return root;
}

std::unique_ptr<juce::XmlElement> toXml (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return {};

    // ValueTree::createXml of a copy without children gives the element's own
    // attributes by JUCE's rules (binary properties as "base64:" attributes).
    auto shallow = [] (const juce::ValueTree& v)
    {
        juce::ValueTree copy (v.getType());
        copy.copyPropertiesFrom (v, nullptr);
        return copy.createXml().release();
    };

    std::unique_ptr<juce::XmlElement> root (shallow (tree));
    std::vector<std::pair<juce::ValueTree, juce::XmlElement*>> stack { { tree, root.get() } };

    while (! stack.empty())
    {
        auto [source, target] = stack.back();
        stack.pop_back();

        // Prepended in reverse order, so each is added without walking the list.
        for (auto i = source.getNumChildren(); --i >= 0;)
        {
            auto child = source.getChild (i);
            auto* element = shallow (child);
            target->prependChildElement (element);
            stack.emplace_back (child, element);
        }
    }

    return root;
}

int depthOf (const juce::ValueTree& tree, int stopAt)
{
    if (! tree.isValid())
        return 0;

    int deepest = 0;
    std::vector<std::pair<juce::ValueTree, int>> stack { { tree, 1 } };
    while (! stack.empty())
    {
        auto [node, depth] = stack.back();
        stack.pop_back();
        deepest = std::max (deepest, depth);
        if (deepest >= stopAt)
            return deepest;
        for (const auto& child : node)
            stack.emplace_back (child, depth + 1);
    }
    return deepest;
}

} // namespace platform::SafeXml
