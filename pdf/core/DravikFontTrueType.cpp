// Installed TrueType fonts.
#include "pdf/core/DravikFont.h"

namespace brinvale {

bool TPDFFont::BuildTrueTypeFont(std::string_view, bool, bool, bool) { return false; }

}  // namespace brinvale
