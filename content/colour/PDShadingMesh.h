#pragma once
// Reading the packed vertex and patch data of the mesh shadings (types 4
// to 7): flags, coordinates and colour components of the bit widths the
// shading dictionary gives, mapped through its /Decode array.

#include <string>

#include "content/colour/PDPattern.h"

namespace qz::core {
class TqzPDDictionary;
}  // namespace qz::core

namespace qz::content {

// Fills `mesh` from the decoded stream data `data` of a shading of `type`
// with `nComps` numbers per colour. Bad widths or a missing /Decode give an
// empty mesh; data that ends inside an element, an unknown flag or more than
// kMaxShadingPatches elements end the reading, keeping what came before
// (Truncated is then set).
void ReadShadingMesh(const core::TqzPDDictionary& dict, TqzShadingPatternType type, int32_t nComps,
                     const std::string& data, TqzShadingMesh& mesh);

}  // namespace qz::content
