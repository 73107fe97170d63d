#pragma once

#include <cstddef>

// The framework's XML reader loops forever on a processing instruction
// followed by text inside an element ("<A><?x?>1</A>"), and recurses without
// end into an entity a DOCTYPE declares in terms of itself. A saved state
// holds neither: true when, after an optional leading XML declaration, the
// text has no "<?" and no "<!" outside closed comments and CDATA sections.
bool hasOnlyPlainMarkup (const char* text, std::size_t length);

// True when the text up to its first zero byte (or its end) is well-formed
// UTF-8: every multi-byte lead has its continuation bytes, and no code point
// lies past U+10FFFF. (JUCE 8's own check packs a sequence's bytes into one
// number and compares ranges, so it accepts a lead followed by plain ASCII.)
bool isValidUtf8 (const char* text, std::size_t length);
