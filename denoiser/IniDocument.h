#pragma once

// The model configuration: INI text of named sections, each a map from key to
// value. Lines are "key = value" (blanks around both trimmed, empty values
// allowed) under "[section]" headers; LF or CRLF line ends; lines starting with
// ';' or '#' are comments. Names compare exactly.

#include "Status.h"
#include <map>
#include <string>

namespace denoiser
{

struct IniDocument
{
    using Section = std::map<std::string, std::string>;
    std::map<std::string, Section> sections;

    /** The section, or null. */
    const Section* section (const std::string& name) const;

    /** Parses the text; a line that is neither a header, a comment, blank nor
        a key with an equals sign is an error. Keys before any header are refused. */
    static Expected<IniDocument> parse (const std::string& text);
};

} // namespace denoiser
