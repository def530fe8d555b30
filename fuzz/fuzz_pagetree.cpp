// A page tree over hostile objects: the input is a run of PDF objects, the i-th being object number i
// (a dictionary may be followed by "stream", data and "endstream"); object 1 is the /Pages root. Counting,
// looking up and selecting pages, sizes, resources, fonts, links and painter write-backs must end without
// a crash, a hang or unbounded memory, however the tree loops or lies about its counts.
#include <cstddef>
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "pdf/core/DravikPageTree.h"
#include "pdf/core/DravikStructure.h"

using namespace brinvale;

namespace {

constexpr int32_t kMaxObjects = 4096;
constexpr int32_t kMaxPagesVisited = 64;

class TFuzzDocument {
public:
    explicit TFuzzDocument(std::string_view Text) : Arena(TPDFLimits::ForFuzzing()) {
        Arena.OnLookup = [this](TPDFObject*, int32_t Num, int32_t) -> TPDFObject* {
            auto It = Objects.find(Num);
            return It == Objects.end() ? nullptr : It->second;
        };
        Arena.OnAddIndirect = [this](TPDFObject*, TPDFObject* Obj) {
            const int32_t Num = Objects.empty() ? 1 : Objects.rbegin()->first + 1;
            Obj->SetIndirect(Num, 0);
            Objects[Num] = Obj;
            return TPDFObjectID{Num, 0};
        };
        Parse(Text);
    }

    TPDFStructure Arena;
    std::map<int32_t, TPDFObject*> Objects;

private:
    void Parse(std::string_view Text) {
        size_t Pos = 0;
        int32_t Num = 1;
        while (Pos < Text.size() && Num <= kMaxObjects) {
            size_t Consumed = 0;
            TPDFObject* Obj = Arena.ParseObjectEx(Text.substr(Pos), Consumed);
            if (Consumed == 0) {  // nothing readable here: step over one byte
                ++Pos;
                continue;
            }
            Pos += Consumed;
            Obj = TakeStream(Text, Pos, Obj);
            Obj->SetIndirect(Num, 0);
            Objects[Num++] = Obj;
        }
    }

    TPDFObject* TakeStream(std::string_view Text, size_t& Pos, TPDFObject* Obj) {
        auto* Dict = PDFCast<TPDFDictionary>(Obj);
        const size_t Keyword = Text.find_first_not_of(" \r\n\t", Pos);
        if (!Dict || Keyword == std::string_view::npos || Text.substr(Keyword, 6) != "stream") return Obj;
        const size_t Start = Keyword + 6;
        size_t End = Text.find("endstream", Start);
        if (End == std::string_view::npos) End = Text.size();
        TPDFStream* Stream = Arena.NewStream("", false);
        Stream->SetDictionary(Dict);
        Stream->SetRawData(std::string(Text.substr(Start, End - Start)));
        Pos = End == Text.size() ? End : End + 9;
        return Stream;
    }
};

void Exercise(TPDFPageTree& Tree, TFuzzDocument& Doc, int32_t Page) {
    Tree.GetPageDict(Page);
    Tree.SelectPage(Page);
    Tree.GetPageWidth();
    Tree.GetPageHeight();
    Tree.GetResources();
    Tree.AddFontResource("DravikF1", Doc.Arena.NewIndRef(1, 0));
    Tree.AddWebLink("http://example.org", 1, 0, 792, 100, 20);
    Tree.Painter()->LoadContent("BT ET");
    Tree.StorePainterContent();
    Tree.Painter()->Reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TFuzzDocument Doc(std::string_view(reinterpret_cast<const char*>(Data), Size));
    auto It = Doc.Objects.find(1);
    auto* Root = It == Doc.Objects.end() ? nullptr : PDFCast<TPDFDictionary>(It->second);
    TPDFPageTree Tree(Root);
    const int32_t Count = Tree.GetPageCount();
    for (int32_t Page = 1; Page <= Count && Page <= kMaxPagesVisited; ++Page) Exercise(Tree, Doc, Page);
    const int32_t AfterLast = Count < INT32_MAX ? Count + 1 : Count;
    for (int32_t Page : {0, Count, AfterLast, INT32_MAX})
        Exercise(Tree, Doc, Page);
    return 0;
}
