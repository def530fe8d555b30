// PDF objects for the function and colour tests, written as PDF text: an arena whose indirect objects
// are numbered by hand, so tests can build references, shared objects and loops.
#pragma once

#include <map>
#include <string>

#include "pdf/core/DravikStructure.h"

namespace brinvale::testsupport {

class TObjectTable {
public:
    TObjectTable() {
        Arena.OnLookup = [this](TPDFObject*, int32_t num, int32_t) -> TPDFObject* {
            auto it = Bodies.find(num);
            return it == Bodies.end() ? nullptr : it->second;
        };
    }
    // One object from PDF text ("<< /FunctionType 2 >>", "[ /Lab 3 0 R ]").
    TPDFObject* Parse(const std::string& Text) { return Arena.ParseObject(Text); }
    TPDFArray* Array(const std::string& Text) { return PDFCast<TPDFArray>(Parse(Text)); }
    // A stream with the dictionary DictText and Data stored unfiltered.
    TPDFStream* Stream(const std::string& DictText, const std::string& Data) {
        TPDFStream* stream = Arena.NewStream("", false);
        stream->SetDictionary(PDFCast<TPDFDictionary>(Parse(DictText)));
        stream->SetRawData(Data);
        return stream;
    }
    // Makes Obj the body of "Num 0 R".
    TPDFObject* Define(int32_t Num, TPDFObject* Obj) {
        Obj->SetIndirect(Num, 0);
        Bodies[Num] = Obj;
        return Obj;
    }

    TPDFStructure Arena;
    std::map<int32_t, TPDFObject*> Bodies;
};

}  // namespace brinvale::testsupport
