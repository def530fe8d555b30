#include "pdf/render/DravikFunctions.h"

#include "pdf/core/DravikStructure.h"

namespace brinvale {

TPDFObject* ResolvePDFObject(TPDFObject* Obj, const TResolveObjectEvent& OnResolveObject) {
    if (auto* ref = PDFCast<TPDFIndRef>(Obj)) return OnResolveObject ? OnResolveObject(ref) : ref->Resolve();
    return Obj;
}

struct TPDFFunction::TLoadContext {};

TPDFFunction::~TPDFFunction() = default;
TPDFFunction::TPDFFunction(TPDFObject*, TLoadContext&) {}

std::unique_ptr<TPDFFunction> TPDFFunction::CreateFromObject(TPDFObject*, const TResolveObjectEvent&,
                                                             const TPDFFunctionLimits&) {
    return nullptr;
}

TPDFDoubleArray TPDFFunction::Evaluate(double Input) const {
    TPDFDoubleArray out;
    Evaluate(TPDFDoubleArray{Input}, out);
    return out;
}

const std::string& TPDFFunction::ProgramData() const {
    static const std::string empty;
    return ProgramData_ ? *ProgramData_ : empty;
}

void TPDFType0Function::Evaluate(const TPDFDoubleArray&, TPDFDoubleArray&) const {}
void TPDFType2Function::Evaluate(const TPDFDoubleArray&, TPDFDoubleArray&) const {}
void TPDFType3Function::Evaluate(const TPDFDoubleArray&, TPDFDoubleArray&) const {}
void TPDFType4Function::Evaluate(const TPDFDoubleArray&, TPDFDoubleArray&) const {}
const TPDFFunction* TPDFType3Function::GetFunction(int32_t) const { return nullptr; }

}  // namespace brinvale
