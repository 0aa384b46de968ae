#pragma once
// Writes what a reader of the EXODUS text found (exodus_fixture.h) as a
// binary EXODUS II file through Debian's EXODUS II library, as a converter
// from the text format would: coordinates, element blocks with their names
// and connectivity, the node set and the side sets.
#include <string>

#include "tests/translators/exodus/exodus_fixture.h"

namespace exotest {

// Returns an empty string on success, else what the library refused.
std::string write_exodus_binary(const ParsedText& text, const std::string& path);

} // namespace exotest
