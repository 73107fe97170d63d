#pragma once

#include <cstddef>

// The framework's XML reader loops forever on a processing instruction
// followed by text inside an element ("<A><?x?>1</A>"), and recurses without
// end into an entity a DOCTYPE declares in terms of itself. A saved state
// holds neither: true when, after an optional leading XML declaration, the
// text has no "<?" and no "<!" outside closed comments and CDATA sections.
bool hasOnlyPlainMarkup (const char* text, std::size_t length);
