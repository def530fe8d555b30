// The engine's interface object behind the post-processing's editor: one TDravik0816 per workbook.
#pragma once

#include <memory>

#include "app/PdfPostProcess.h"

namespace brinvale {

std::unique_ptr<IPdfEditor> MakeDravikPdfEditor();

}  // namespace brinvale
