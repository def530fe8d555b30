// PDF functions and the colour spaces built on them, from arbitrary bytes.
//
// Input starting with "{": a calculator program, run as a type 4 function of two inputs and four outputs.
// Otherwise: objects separated by "\nendobj\n"; part k is object "k 0 R" (so parts can refer to each other
// and to themselves). A part holding a dictionary with bytes after it becomes a stream with that data.
// Object 1 is read as a function and evaluated at a few inputs, and as a Separation, DeviceN, Lab and
// Indexed colour space that is asked for colours. Arithmetic faults are the only exception allowed out.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/core/DravikStructure.h"
#include "pdf/render/DravikColorManagement.h"
#include "pdf/render/DravikFunctions.h"

using namespace brinvale;

namespace {

const double kInputs[] = {0, 0.5, 1, -1, 1e9, std::numeric_limits<double>::quiet_NaN()};

void Evaluate(const TPDFFunction& f) {
    // Functions with absurd input counts get only the inputs that fit a short array.
    const size_t count = static_cast<size_t>(std::min(f.InputCount(), 16));
    for (double x : kInputs) {
        std::vector<double> out;
        try {
            f.Evaluate(std::vector<double>(count, x), out);
        } catch (const EPDFFunctionError&) {
        }
    }
    // The places a shading puts stops on both sides of: bounded in count, strictly inside the range asked.
    std::vector<double> breaks;
    f.AppendBreaks(-1e9, 1e9, breaks, 64);
    if (breaks.size() > 64) __builtin_trap();
    for (double b : breaks)
        if (!(b > -1e9 && b < 1e9)) __builtin_trap();
}

void AskColours(TPDFArray* arr, TPDFSimpleColorManager& manager, const TResolveObjectEvent& event) {
    TPDFSeparationColorSpace separation(&manager, event);
    separation.LoadFromArray(arr, "/CS0");
    TPDFDeviceNColorSpace deviceN(&manager, event);
    deviceN.LoadFromArray(arr, "/CS1");
    for (double x : kInputs) {
        try {
            separation.SetTint(x);
            deviceN.SetTints(std::vector<double>(static_cast<size_t>(std::clamp(deviceN.ColourantCount(), 0, 32)), x));
        } catch (const EPDFFunctionError&) {
        }
    }
    TPDFLabColorSpace lab(event);
    lab.LoadFromArray(arr);
    LabComponentsToColor(&lab, 50, 20, -20, &manager);
    TPDFIndexedColorSpace indexed(event);
    if (indexed.LoadFromArray(arr)) {
        for (int32_t i : {-1, 0, 1, 255, 256}) {
            const std::string_view entry = indexed.Entry(i);
            if (entry.size() != static_cast<size_t>(indexed.BaseComponents())) __builtin_trap();
        }
    }
    ColorSpaceFamily(arr, event);
    ICCBasedAlternateName(arr ? arr->GetItem(1) : nullptr, event);
    TPDFColorSpaceCache cache(&manager, event, 4);
    cache.GetSeparation(arr, "/A");
    cache.GetDeviceN(arr, "/B");
    cache.GetLab(arr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TPDFFunctionLimits limits = TPDFFunctionLimits::ForFuzzing();
    TPDFStructure arena(TPDFLimits::ForFuzzing());

    if (!text.empty() && text.front() == '{') {
        TPDFStream* stream = arena.NewStream("", false);
        stream->SetDictionary(PDFCast<TPDFDictionary>(
            arena.ParseObject("<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] >>")));
        stream->SetRawData(std::string(text));
        if (auto f = TPDFFunction::CreateFromObject(stream, nullptr, limits)) Evaluate(*f);
        return 0;
    }

    std::map<int32_t, TPDFObject*> bodies;
    arena.OnLookup = [&](TPDFObject*, int32_t num, int32_t) -> TPDFObject* {
        auto it = bodies.find(num);
        return it == bodies.end() ? nullptr : it->second;
    };
    constexpr std::string_view kSeparator = "\nendobj\n";
    size_t start = 0;
    for (int32_t num = 1; num <= 16 && start <= text.size(); ++num) {
        size_t end = text.find(kSeparator, start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        size_t consumed = 0;
        TPDFObject* obj = arena.ParseObjectEx(part, consumed);
        if (auto* dict = PDFCast<TPDFDictionary>(obj); dict && consumed < part.size()) {
            TPDFStream* stream = arena.NewStream("", false);
            stream->SetDictionary(dict);
            stream->SetRawData(std::string(part.substr(consumed)));
            obj = stream;
        }
        bodies[num] = obj;
        start = end + kSeparator.size();
    }

    TPDFObject* first = bodies[1];
    if (auto f = TPDFFunction::CreateFromObject(first, nullptr, limits)) Evaluate(*f);
    TPDFSimpleColorManager manager;
    // Half the runs resolve through an event, as the renderer does.
    TResolveObjectEvent event;
    if (size % 2) event = [](TPDFObject* ref) { return PDFCast<TPDFIndRef>(ref)->Resolve(); };
    AskColours(PDFCast<TPDFArray>(first), manager, event);
    return 0;
}
