#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/DravikStructureTestSupport.h"
#include "pdf/core/DravikStructure.h"

namespace brinvale {
namespace {

using testing::Describe;

std::vector<TPDFObject*> LiveObjects(const TPDFStructure& arena) {
    std::vector<TPDFObject*> objects;
    arena.ForEachObject([&](TPDFObject* obj) { objects.push_back(obj); });
    return objects;
}

// Compares addresses only, so it may be asked about an object that was freed.
bool IsLive(const TPDFStructure& arena, const void* obj) {
    bool found = false;
    arena.ForEachObject([&](TPDFObject* live) { found = found || live == obj; });
    return found;
}

TEST(Arena, FactoriesSetKindAndOwner) {
    TPDFStructure arena;
    const std::vector<std::pair<TPDFObject*, char>> made = {
        {arena.NewBoolean(true), 'B'}, {arena.NewName("N"), 'N'},     {arena.NewNumeric(1), 'n'},
        {arena.NewString("s", 0), 's'}, {arena.NewArray(), 'A'},       {arena.NewIndRef(1, 0), 'I'},
        {arena.NewNull(), '0'},         {arena.NewDictionary(), 'D'},  {arena.NewStream("", false), 'S'},
    };
    for (const auto& [obj, tag] : made) {
        EXPECT_EQ(obj->Tag(), tag);
        EXPECT_EQ(obj->Owner(), &arena);
        EXPECT_FALSE(obj->IsIndirect());
        EXPECT_TRUE(arena.Contains(obj));
    }
    EXPECT_NE(PDFCast<TPDFDictionary>(made[7].first), nullptr);
    EXPECT_EQ(PDFCast<TPDFDictionary>(made[4].first), nullptr);
    EXPECT_EQ(PDFCast<TPDFDictionary>(static_cast<TPDFObject*>(nullptr)), nullptr);
    EXPECT_EQ(made[4].first->As<TPDFArray>(), made[4].first);
    EXPECT_EQ(arena.NewIntegerArray({1, 2})->SaveToString(), "[ 1 2 ]");
}

TEST(Arena, KeyNamesShareTheCommonNamesOnly) {
    TPDFStructure arena;
    TPDFName* pageValue = arena.NewName("Page");
    TPDFName* type1 = arena.GetKeyName("Type");
    EXPECT_EQ(arena.GetKeyName("Type"), type1);
    EXPECT_TRUE(type1->IsShared());
    // A common name already in use as a value becomes the key as well.
    EXPECT_EQ(arena.GetKeyName("Page"), pageValue);
    EXPECT_TRUE(pageValue->IsShared());

    TPDFName* foo1 = arena.GetKeyName("Foo");
    TPDFName* foo2 = arena.GetKeyName("Foo");
    EXPECT_NE(foo1, foo2);
    EXPECT_TRUE(foo1->IsShared() && foo2->IsShared());
    EXPECT_EQ(arena.FindName("Foo"), foo1);
    EXPECT_EQ(arena.FindName("Nothing"), nullptr);

    // After Reset the remembered common key is gone with everything else.
    arena.Reset();
    TPDFName* type2 = arena.GetKeyName("Type");
    EXPECT_TRUE(arena.Contains(type2));
    EXPECT_EQ(arena.LiveCount(), 1u);
}

TEST(Arena, FreeObjectRefusesHeldSharedAndForeignObjects) {
    TPDFStructure arena;
    TPDFNumeric* number = arena.NewNumeric(5);
    TPDFArray* array = arena.NewObjectArray({number});
    EXPECT_FALSE(arena.FreeObject(number));  // the array holds it
    array->Delete(0);
    EXPECT_TRUE(arena.FreeObject(number));
    EXPECT_FALSE(IsLive(arena, number));

    EXPECT_FALSE(arena.FreeObject(arena.GetKeyName("Anything")));  // shared

    TPDFStructure other;
    TPDFNull* foreign = other.NewNull();
    EXPECT_FALSE(arena.FreeObject(foreign));
    EXPECT_TRUE(other.Contains(foreign));
    EXPECT_FALSE(arena.FreeObject(nullptr));
}

TEST(Arena, FreeingAContainerLeavesItsMembersLive) {
    TPDFStructure arena;
    TPDFDictionary* dict = arena.NewDictionary();
    TPDFNumeric* value = arena.NewNumeric(1);
    dict->SetValue("A", value);
    dict->Release();
    EXPECT_FALSE(IsLive(arena, dict));
    EXPECT_TRUE(IsLive(arena, value));
    // Once its holder is gone the member can be freed on its own.
    EXPECT_TRUE(arena.FreeObject(value));
}

TEST(Arena, CreationOrderSurvivesFrees) {
    TPDFStructure arena;
    std::vector<TPDFNumeric*> numbers;
    for (int i = 0; i < 5000; ++i) numbers.push_back(arena.NewNumeric(i));
    for (int i = 0; i < 5000; i += 3) EXPECT_TRUE(arena.FreeObject(numbers[i]));
    std::vector<double> seen;
    for (TPDFObject* obj : LiveObjects(arena)) seen.push_back(PDFCast<TPDFNumeric>(obj)->GetValue());
    std::vector<double> expected;
    for (int i = 0; i < 5000; ++i)
        if (i % 3) expected.push_back(i);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(arena.LiveCount(), expected.size());
    for (int i = 1; i < 5000; i += 3) EXPECT_TRUE(arena.Contains(numbers[i]));
}

TEST(Arena, ObjectsMayBeFreedAndMadeWhileWalkingTheList) {
    TPDFStructure arena;
    for (int i = 0; i < 5000; ++i) arena.NewNumeric(i);
    size_t visited = 0;
    arena.ForEachObject([&](TPDFObject* obj) {
        ++visited;
        if (obj->Tag() == TPDFNumeric::KindTag && arena.FreeObject(obj) && visited % 1000 == 0) arena.NewNull();
    });
    EXPECT_EQ(visited, 5005u);
    EXPECT_EQ(arena.LiveCount(), 5u);
    arena.FreeObject(arena.NewNumeric(1));  // the list may be closed up now
    EXPECT_EQ(LiveObjects(arena).size(), 5u);
}

TEST(Arena, FreeingManyObjectsOfABigGraphIsNotQuadratic) {
    // 300,000 members of one array, each taken out and freed: asking every live object whether it holds
    // the one being freed would be 10^10 questions.
    TPDFStructure arena;
    TPDFArray* array = arena.NewArray();
    for (int i = 0; i < 300000; ++i) array->Add(arena.NewNumeric(i));
    std::vector<TPDFObject*> items;
    for (int i = 0; i < array->Count(); ++i) items.push_back(array->GetItem(i));
    for (int i = 0; i < 300000; ++i) EXPECT_FALSE(arena.FreeObject(items[i])) << i;
    TPDFArray* empty = arena.NewArray();
    for (int i = 299999; i >= 0; --i) array->Delete(i);
    for (TPDFObject* item : items) ASSERT_TRUE(arena.FreeObject(item));
    EXPECT_EQ(arena.LiveCount(), 2u);
    EXPECT_TRUE(IsLive(arena, array));
    EXPECT_TRUE(IsLive(arena, empty));
}

TEST(Arena, IndirectBodyIsNeverFreedUnderTheDocumentsTable) {
    TPDFStructure arena;
    TPDFDictionary* body = arena.NewDictionary();
    body->SetIndirect(7, 0);
    EXPECT_TRUE(body->IsIndirect());
    EXPECT_EQ(body->ObjNum(), 7);
    body->Release();
    EXPECT_FALSE(arena.FreeObject(body));
    EXPECT_TRUE(IsLive(arena, body));
}

TEST(Arena, FreeTreeTakesAWholeParsedBodyOrNothing) {
    // Each case parses the same body; Share makes some part of it held from outside, or the body itself.
    const std::string text =
        "<< /Type /Annot /Rect [ 1 2 3 4 ] /A << /S /URI /URI (x) >> /AP 9 0 R >> stream\nabc\nendstream";
    struct TCase {
        const char* Name;
        std::function<void(TPDFStructure&, TPDFStream*)> Share;
        bool Freed;
    };
    auto entry = [](TPDFStream* S, const char* Key) { return S->Dictionary()->GetValue(Key); };
    const std::vector<TCase> cases = {
        {"alone", [](TPDFStructure&, TPDFStream*) {}, true},
        {"indirect body", [](TPDFStructure&, TPDFStream* S) { S->SetIndirect(4, 0); }, true},
        {"body held", [](TPDFStructure& A, TPDFStream* S) { A.NewObjectArray({S}); }, false},
        {"nested member held", [&](TPDFStructure& A, TPDFStream* S) {
             A.NewObjectArray({PDFCast<TPDFArray>(entry(S, "Rect"))->GetItem(2)}); }, false},
        {"dictionary shared", [&](TPDFStructure& A, TPDFStream* S) {
             A.NewDictionary()->SetValue("Again", entry(S, "A")); }, false},
        {"key reused", [&](TPDFStructure& A, TPDFStream* S) {
             A.NewDictionary()->SetEntry({S->Dictionary()->GetEntry(0).Key, A.NewNull()}); }, false},
        {"member made indirect", [&](TPDFStructure&, TPDFStream* S) { entry(S, "A")->SetIndirect(5, 0); }, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPDFStructure arena;
        TPDFNumeric* before = arena.NewNumeric(1);
        size_t consumed = 0;
        // The parser reads the dictionary; the stream around it is made as the document makes it.
        auto* dict = PDFCast<TPDFDictionary>(arena.ParseObjectEx(text, consumed));
        ASSERT_NE(dict, nullptr);
        TPDFStream* stream = arena.NewStream("abc", false);
        stream->SetDictionary(dict);
        c.Share(arena, stream);
        const size_t live = arena.LiveCount();
        EXPECT_EQ(arena.FreeTree(stream), c.Freed);
        // The stream, its dictionary, 4 keys, /Annot, the array and its 4 numbers, the action with its 2 keys
        // and 2 values, the reference.
        EXPECT_EQ(arena.LiveCount(), c.Freed ? live - 18 : live);
        EXPECT_TRUE(IsLive(arena, before));
        if (!c.Freed) {
            EXPECT_EQ(stream->Dictionary()->GetValue("Rect")->SaveToString(), "[ 1 2 3 4 ]");
        }
    }
}

TEST(Arena, FreeTreeForgetsTheCommonKeysItTakes) {
    TPDFStructure arena;
    auto* body = PDFCast<TPDFDictionary>(arena.ParseObject("<< /Type /Page /Length 3 >>"));
    ASSERT_NE(body, nullptr);
    // The parsed /Type key becomes the common key; freeing the body must not leave it remembered.
    TPDFName* type = arena.GetKeyName("Type");
    EXPECT_EQ(type, body->GetEntry(0).Key);
    ASSERT_TRUE(arena.FreeTree(body));
    TPDFName* fresh = arena.GetKeyName("Type");
    EXPECT_TRUE(arena.Contains(fresh));
    EXPECT_EQ(fresh->Value(), "Type");
    EXPECT_FALSE(arena.FreeTree(nullptr));
    TPDFStructure other;
    EXPECT_FALSE(arena.FreeTree(other.NewNull()));
}

TEST(Arena, StreamHoldsItsDictionary) {
    TPDFStructure arena;
    TPDFStream* stream = arena.NewStream("abc", false);
    TPDFDictionary* dict = stream->Dictionary();
    EXPECT_TRUE(stream->RefersTo(dict));
    EXPECT_FALSE(arena.FreeObject(dict));  // freeing it would leave the stream pointing at freed memory
    EXPECT_TRUE(stream->RefersTo(dict->GetValue("Length")));

    // Releasing the stream frees it and then its dictionary.
    stream->Release();
    EXPECT_FALSE(IsLive(arena, stream));
    EXPECT_FALSE(IsLive(arena, dict));

    // A stream still held elsewhere keeps both.
    TPDFStream* held = arena.NewStream("x", false);
    TPDFArray* holder = arena.NewObjectArray({held});
    held->Release();
    EXPECT_TRUE(IsLive(arena, held));
    EXPECT_TRUE(IsLive(arena, held->Dictionary()));
    EXPECT_EQ(holder->Count(), 1);
}

TEST(Arena, StreamSetDictionaryFreesTheOldOneUnlessHeld) {
    TPDFStructure arena;
    TPDFStream* stream = arena.NewStream("", false);
    TPDFDictionary* first = stream->Dictionary();
    TPDFDictionary* second = arena.NewDictionary();
    stream->SetDictionary(second);
    EXPECT_FALSE(IsLive(arena, first));
    EXPECT_EQ(stream->Dictionary(), second);

    TPDFDictionary* third = arena.NewDictionary();
    TPDFArray* holder = arena.NewObjectArray({second});
    stream->SetDictionary(third);
    EXPECT_TRUE(IsLive(arena, second));
    EXPECT_EQ(holder->GetItem(0), second);
    stream->SetDictionary(nullptr);
    EXPECT_EQ(stream->Dictionary(), third);
}

TEST(Dictionary, SetValueReplacesInPlaceAndRefusesItself) {
    TPDFStructure arena;
    TPDFDictionary* dict = arena.NewDictionary();
    dict->SetValue("A", arena.NewNumeric(1));
    dict->SetValue("B", arena.NewNumeric(2));
    TPDFObject* old = dict->GetValue("A");
    dict->SetValue("A", arena.NewNumeric(3));
    EXPECT_EQ(Describe(dict), "{A:n3,B:n2}");
    EXPECT_TRUE(IsLive(arena, old));  // replaced values are not released
    dict->SetValue("C", dict);
    EXPECT_EQ(Describe(dict), "{A:n3,B:n2}");
    EXPECT_EQ(dict->IndexOfKey("B"), 1);
    EXPECT_EQ(dict->IndexOfKey("b"), -1);
    EXPECT_EQ(dict->Count(), 2);
}

TEST(Dictionary, NullValueRemovesTheKeyInsteadOfWritingABareKey) {
    TPDFStructure arena;
    TPDFDictionary* dict = arena.NewDictionary();
    dict->SetValue("A", arena.NewNumeric(1));
    dict->SetValue("B", arena.NewNumeric(2));
    dict->SetValue("A", nullptr);
    dict->SetEntry({arena.NewName("C"), nullptr});
    EXPECT_EQ(dict->SaveToString(), "<<\n/B 2\n>>\n");
    EXPECT_EQ(dict->Count(), 1);
}

TEST(Dictionary, RemovingEntriesReleasesNothing) {
    TPDFStructure arena;
    TPDFDictionary* dict = PDFCast<TPDFDictionary>(arena.ParseObject("<< /Res << /F 1 >> /Arr [ 1 ] /N 5 >>"));
    ASSERT_NE(dict, nullptr);
    TPDFObject* res = dict->GetValue("Res");
    TPDFObject* resKey = dict->GetEntry(0).Key;
    const size_t live = arena.LiveCount();
    dict->DeleteKey("Res");
    dict->DeleteKey("Missing");
    EXPECT_TRUE(IsLive(arena, res));
    EXPECT_TRUE(IsLive(arena, resKey));
    EXPECT_EQ(arena.LiveCount(), live);
    EXPECT_EQ(Describe(dict), "{Arr:[n1],N:n5}");

    TPDFObject* arr = dict->GetValue("Arr");
    dict->RemoveKey("Arr");
    EXPECT_TRUE(IsLive(arena, arr));
    dict->Clear();
    EXPECT_EQ(dict->Count(), 0);
    EXPECT_EQ(arena.LiveCount(), live);
    // Nothing holds the former members any more.
    EXPECT_TRUE(arena.FreeObject(res));
    EXPECT_TRUE(arena.FreeObject(arr));
}

TEST(Dictionary, LookupsAndIntegers) {
    TPDFStructure arena;
    std::map<int32_t, TPDFObject*> bodies;
    arena.OnLookup = [&](TPDFObject*, int32_t num, int32_t) -> TPDFObject* {
        auto it = bodies.find(num);
        return it == bodies.end() ? nullptr : it->second;
    };
    bodies[4] = arena.NewNumeric(2.5);
    bodies[5] = arena.NewName("Page");
    auto* dict = PDFCast<TPDFDictionary>(
        arena.ParseObject("<< /A 4 0 R /B 3.5 /C (x) /D 9 0 R /Type 5 0 R /F 4294967298 >>"));
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(Describe(dict->GetValue("A")), "R4.0");
    EXPECT_EQ(Describe(dict->GetValue("A", true)), "n2.5");
    EXPECT_EQ(dict->GetValue("D", true), nullptr);
    EXPECT_EQ(dict->GetInteger("A", -1), 2);  // halves go to the even neighbour
    EXPECT_EQ(dict->GetInteger("B", -1), 4);
    EXPECT_EQ(dict->GetInteger("C", -1), -1);
    EXPECT_EQ(dict->GetInteger("D", -1), -1);
    EXPECT_EQ(dict->GetInteger("Missing", 7), 7);
    EXPECT_EQ(dict->GetInteger("F", -1), 2);  // the low 32 bits
    EXPECT_EQ(dict->GetTypeName(), "");  // /Type through a reference does not count
    dict->SetValue("Type", arena.NewName("Pages"));
    EXPECT_EQ(dict->GetTypeName(), "Pages");

    TPDFDictionaryEntry entry = dict->GetEntry(99);
    EXPECT_EQ(entry.Key, nullptr);
    EXPECT_EQ(entry.Value, nullptr);

    arena.OnLookup = nullptr;
    EXPECT_EQ(PDFCast<TPDFIndRef>(dict->GetValue("A"))->Resolve(), nullptr);
}

TEST(Dictionary, AssignWithinTheArenaSharesMembers) {
    TPDFStructure arena;
    auto* source = PDFCast<TPDFDictionary>(arena.ParseObject("<< /A [ 1 2 ] /B /X >>"));
    TPDFDictionary* copy = arena.NewDictionary();
    copy->SetValue("Gone", arena.NewNull());
    copy->Assign(source);
    EXPECT_EQ(Describe(copy), "{A:[n1,n2],B:/X}");
    EXPECT_EQ(copy->GetValue("A"), source->GetValue("A"));
    // The shared value is held twice now.
    source->RemoveKey("A");
    EXPECT_FALSE(arena.FreeObject(copy->GetValue("A")));
}

TEST(ArrayOps, ItemsAndBounds) {
    TPDFStructure arena;
    TPDFArray* array = arena.NewIntegerArray({1, 2, 3});
    EXPECT_EQ(array->GetItem(-1), nullptr);
    EXPECT_EQ(array->GetItem(3), nullptr);
    array->SetItem(3, arena.NewNull());
    array->Delete(-1);
    array->Delete(3);
    EXPECT_EQ(Describe(array), "[n1,n2,n3]");
    TPDFObject* old = array->GetItem(1);
    array->SetItem(1, arena.NewName("x"));
    EXPECT_EQ(Describe(array), "[n1,/x,n3]");
    EXPECT_TRUE(arena.FreeObject(old));
    EXPECT_FALSE(array->IsAllNumeric());
    array->Delete(1);
    EXPECT_TRUE(array->IsAllNumeric());
    EXPECT_TRUE(arena.NewArray()->IsAllNumeric());
    array->Reserve(100);
    array->Add(arena.NewIndRef(12, 0));
    EXPECT_EQ(array->Count(), 3);
    EXPECT_TRUE(array->ContainsText("12 0 R"));
    EXPECT_FALSE(array->ContainsText("12 0"));
    EXPECT_TRUE(array->RefersTo(array->GetItem(2)));
    EXPECT_FALSE(array->RefersTo(old));
}

TEST(ObjectNumbers, OffsetReachesNestedReferencesOnce) {
    TPDFStructure arena;
    auto* dict = PDFCast<TPDFDictionary>(arena.ParseObject("<< /A 1 0 R /B [ 2 0 R << /C 3 0 R >> ] /N 5 >>"));
    ASSERT_NE(dict, nullptr);
    // The same reference object held twice, and a cycle, must not shift anything twice or loop.
    TPDFObject* shared = dict->GetValue("A");
    PDFCast<TPDFArray>(dict->GetValue("B"))->Add(shared);
    PDFCast<TPDFArray>(dict->GetValue("B"))->Add(dict);
    dict->OffsetObjectNumbers(10);
    EXPECT_EQ(Describe(dict->GetValue("A")), "R11.0");
    auto* b = PDFCast<TPDFArray>(dict->GetValue("B"));
    EXPECT_EQ(Describe(b->GetItem(0)), "R12.0");
    EXPECT_EQ(Describe(b->GetItem(1)), "{C:R13.0}");
    EXPECT_EQ(b->GetItem(2), shared);
    EXPECT_EQ(Describe(dict->GetValue("N")), "n5");

    TPDFStream* stream = arena.NewStream("", false);
    stream->Dictionary()->SetValue("Ref", arena.NewIndRef(4, 0));
    stream->OffsetObjectNumbers(-2);
    EXPECT_EQ(Describe(stream->Dictionary()->GetValue("Ref")), "R2.0");
}

TEST(StreamData, SetDataStoresLengthAndFilterAndDropsOldParameters) {
    TPDFStructure arena;
    TPDFStream* stream = arena.NewStream("", false);
    TPDFDictionary* dict = stream->Dictionary();
    dict->SetValue("Filter", arena.NewName("LZWDecode"));
    dict->SetValue("DecodeParms", arena.ParseObject("<< /Predictor 12 /Columns 4 >>"));
    dict->SetValue("DP", arena.ParseObject("<< /EarlyChange 0 >>"));
    const std::string plain(3000, 'q');
    stream->SetData(plain, true);
    EXPECT_EQ(dict->GetValue("DecodeParms"), nullptr);
    EXPECT_EQ(dict->GetValue("DP"), nullptr);
    EXPECT_EQ(Describe(dict->GetValue("Filter")), "/FlateDecode");
    EXPECT_EQ(dict->GetInteger("Length", -1), static_cast<int32_t>(stream->Data().size()));
    EXPECT_LT(stream->Data().size(), plain.size());
    EXPECT_EQ(stream->GetDecodedData(), plain);

    dict->SetValue("DecodeParms", arena.ParseObject("<< /Predictor 12 >>"));
    stream->SetData("plain", false);
    EXPECT_EQ(Describe(dict), "{Length:n5}");
    EXPECT_EQ(stream->GetDecodedData(), "plain");
}

TEST(StreamData, SetRawDataReplacesALengthReference) {
    TPDFStructure arena;
    TPDFStream* stream = arena.NewStream("", false);
    TPDFDictionary* dict = stream->Dictionary();
    dict->SetValue("Length", arena.NewIndRef(9, 0));
    dict->SetValue("Filter", arena.NewName("FlateDecode"));
    stream->SetRawData("12345");
    EXPECT_EQ(Describe(dict), "{Length:n5,Filter:/FlateDecode}");
    TPDFObject* length = dict->GetValue("Length");
    stream->SetRawData("1234567");
    EXPECT_EQ(dict->GetValue("Length"), length);  // a number stored directly is updated
    EXPECT_EQ(length->SaveToString(), "7");
}

}  // namespace
}  // namespace brinvale
