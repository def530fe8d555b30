// Helpers the Type 1 and the CFF halves of DravikType1 share; not part of the unit's interface.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace brinvale::type1 {

// A number as the glyph command lists write it: whole numbers plainly, others with at most 6 decimals.
std::string NumberText(double Value);
// Whether a command-list item is a bare number rather than a command.
bool IsNumberText(std::string_view Text);
// "name(n1,n2,...)" followed by Tag; just the name when there are no numbers.
std::string Command(std::string_view Name, const std::vector<std::string>& Numbers, std::string_view Tag);
// A FontMatrix's numbers as a matrix from program units to 1/1000 em (the matrix times 1000): six numbers
// as they stand, fewer as a uniform scale by the first. False for none, for values that are not finite and
// for a matrix that flattens the glyphs (no area).
bool ProgramMatrixOf(const std::vector<double>& Numbers, std::array<double, 6>& Matrix);

}  // namespace brinvale::type1
