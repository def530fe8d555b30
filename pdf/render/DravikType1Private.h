// Helpers the Type 1 and the CFF halves of DravikType1 share; not part of the unit's interface.
#pragma once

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

}  // namespace brinvale::type1
