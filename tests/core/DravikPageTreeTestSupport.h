// Helpers for the page-tree tests: an arena with a small table of indirect objects behind its lookup and
// add-indirect events, filled from object texts, and the reader of the page-tree fixtures.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/DravikStructure.h"

namespace brinvale::testing {

class TObjectTable {
public:
    TObjectTable() {
        Arena.OnLookup = [this](TPDFObject*, int32_t Num, int32_t) -> TPDFObject* {
            auto It = Objects.find(Num);
            return It == Objects.end() ? nullptr : It->second;
        };
        Arena.OnAddIndirect = [this](TPDFObject*, TPDFObject* Obj) {
            const int32_t Num = Objects.empty() ? 1 : Objects.rbegin()->first + 1;
            Put(Num, Obj);
            Registered.push_back(Obj);
            return TPDFObjectID{Num, 0};
        };
    }
    TObjectTable(const TObjectTable&) = delete;
    TObjectTable& operator=(const TObjectTable&) = delete;

    // Object Num from its text: one object, optionally followed by "stream", the data and "endstream".
    TPDFObject* Define(int32_t Num, std::string_view Text) {
        size_t Consumed = 0;
        TPDFObject* Obj = Arena.ParseObjectEx(Text, Consumed);
        std::string_view Rest = Text.substr(Consumed);
        const size_t Keyword = Rest.find_first_not_of(" \r\n\t");
        auto* Dict = PDFCast<TPDFDictionary>(Obj);
        if (Dict && Keyword != std::string_view::npos && Rest.substr(Keyword, 6) == "stream") {
            size_t Start = Keyword + 6;
            if (Rest.substr(Start, 2) == "\r\n")
                Start += 2;
            else if (Start < Rest.size() && Rest[Start] == '\n')
                ++Start;
            size_t End = Rest.rfind("endstream");
            if (End == std::string_view::npos || End < Start) End = Rest.size();
            if (End > Start && Rest[End - 1] == '\n') --End;
            const std::string Data(Rest.substr(Start, End - Start));
            TPDFStream* Stream = Arena.NewStream("", false);
            Stream->SetDictionary(Dict);
            Stream->SetRawData(Data);
            Obj = Stream;
        }
        Put(Num, Obj);
        return Obj;
    }
    TPDFDictionary* DefineDict(int32_t Num, std::string_view Text) {
        return PDFCast<TPDFDictionary>(Define(Num, Text));
    }
    TPDFStream* DefineStream(int32_t Num, std::string_view DictText, const std::string& Data) {
        return PDFCast<TPDFStream>(Define(Num, std::string(DictText) + " stream\n" + Data + "\nendstream"));
    }

    // Every "N G obj ... endobj" block of Text.
    void Load(const std::string& Text) {
        static const std::regex Header(R"((\d+) (\d+) obj\b)");
        for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Header); It != std::sregex_iterator(); ++It) {
            const size_t Start = It->position(0) + It->length(0);
            const size_t End = Text.find("endobj", Start);
            Define(std::stoi((*It)[1]), std::string_view(Text).substr(Start, End - Start));
        }
    }

    TPDFObject* Get(int32_t Num) const {
        auto It = Objects.find(Num);
        return It == Objects.end() ? nullptr : It->second;
    }
    TPDFDictionary* Dict(int32_t Num) const { return PDFCast<TPDFDictionary>(Get(Num)); }
    TPDFStream* Stream(int32_t Num) const { return PDFCast<TPDFStream>(Get(Num)); }

    TPDFStructure Arena;
    std::map<int32_t, TPDFObject*> Objects;
    // Objects registered through the add-indirect event, in order.
    std::vector<TPDFObject*> Registered;

private:
    void Put(int32_t Num, TPDFObject* Obj) {
        Obj->SetIndirect(Num, 0);
        Objects[Num] = Obj;
    }
};

// A fixture cut from a real file by tests/fixtures/pagetree/make_fixtures.py: the object number of the
// /Pages root, and per page the object number qpdf lists and the MediaBox size pdfinfo reports.
struct TPageTreeFixture {
    struct TPage {
        int32_t ObjNum;
        double Width, Height;
    };
    int32_t Root = 0;
    std::vector<TPage> Pages;
    std::string Objects;
};

inline TPageTreeFixture ReadPageTreeFixture(const std::string& Path) {
    std::ifstream File(Path, std::ios::binary);
    TPageTreeFixture Fixture;
    std::string Line;
    while (std::getline(File, Line) && Line != "objects") {
        std::istringstream Words(Line);
        std::string Kind;
        Words >> Kind;
        if (Kind == "root") {
            Words >> Fixture.Root;
        } else if (Kind == "page") {
            int32_t N = 0;
            TPageTreeFixture::TPage Page{};
            Words >> N >> Page.ObjNum >> Page.Width >> Page.Height;
            EXPECT_EQ(N, static_cast<int32_t>(Fixture.Pages.size()) + 1) << Path;
            Fixture.Pages.push_back(Page);
        }
    }
    std::stringstream Rest;
    Rest << File.rdbuf();
    Fixture.Objects = Rest.str();
    return Fixture;
}

}  // namespace brinvale::testing
