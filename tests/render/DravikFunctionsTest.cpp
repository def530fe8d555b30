// PDF functions: the four kinds against values computed outside the engine (tests/fixtures/render/functions:
// sampled tables packed and interpolated by a Python script and checked against Ghostscript, calculator
// programs run by Ghostscript), and
// the hostile cases: bad sizes and widths, loops and blow-ups in stitching, stack abuse in the calculator.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pdf/core/DravikStructure.h"
#include "pdf/render/DravikFunctions.h"
#include "render/FunctionTestSupport.h"

namespace brinvale {
namespace {

using testsupport::TObjectTable;

std::string Numbers(const std::vector<double>& values) {
    std::string text = "[";
    for (double v : values) {
        char buf[64];
        snprintf(buf, sizeof buf, " %.12f", v);
        text += buf;
    }
    return text + " ]";
}

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::unique_ptr<TPDFFunction> Load(TObjectTable& objects, const std::string& dictText, const std::string& data = {},
                                   bool asStream = false) {
    TPDFObject* obj = asStream || !data.empty() ? objects.Stream(dictText, data) : objects.Parse(dictText);
    return TPDFFunction::CreateFromObject(obj, nullptr);
}

// A calculator function with one input per Domain pair and Outputs outputs.
std::unique_ptr<TPDFFunction> Calculator(TObjectTable& objects, const std::string& program, int inputs, int outputs) {
    std::string domain, range;
    for (int i = 0; i < inputs; ++i) domain += " -1000 1000";
    for (int i = 0; i < outputs; ++i) range += " -1000000000 1000000000";
    return Load(objects, "<< /FunctionType 4 /Domain [" + domain + " ] /Range [" + range + " ] >>", program, true);
}

std::vector<double> Eval(const TPDFFunction& f, std::vector<double> inputs) {
    std::vector<double> out;
    f.Evaluate(inputs, out);
    return out;
}

// ---- Type 0 ----

struct TSampledCase {
    int Bits;
    std::vector<double> Size;
    int Outputs;
    const char* Hex;
    std::vector<double> Domain, Range, Encode, Decode, Input, Expected;
};

const TSampledCase kSampledCases[] = {
#include "fixtures/render/functions/sampled_cases.inc"
};

TEST(SampledFunction, InterpolatesBetweenSamplesForEveryWidthAndUpToThreeInputs) {
    for (const TSampledCase& c : kSampledCases) {
        TObjectTable objects;
        std::string dict = "<< /FunctionType 0 /BitsPerSample " + std::to_string(c.Bits) + " /Size " +
                           Numbers(c.Size) + " /Domain " + Numbers(c.Domain) + " /Range " + Numbers(c.Range);
        if (!c.Encode.empty()) dict += " /Encode " + Numbers(c.Encode);
        if (!c.Decode.empty()) dict += " /Decode " + Numbers(c.Decode);
        auto f = Load(objects, dict + " >>", FromHex(c.Hex), true);
        ASSERT_TRUE(f);
        SCOPED_TRACE(dict + " at " + Numbers(c.Input));
        const auto out = Eval(*f, c.Input);
        ASSERT_EQ(out.size(), c.Expected.size());
        for (size_t j = 0; j < out.size(); ++j) EXPECT_NEAR(out[j], c.Expected[j], 1e-9);
    }
}

TEST(SampledFunction, TwoSamplesGiveHalfInkHalfway) {
    // A tint transform of two samples, as Separation colours carry: tint 0.5 is half the ink, not none.
    for (const char* order : {"", "/Order 1", "/Order 3"}) {  // cubic is evaluated linearly too
        TObjectTable objects;
        auto f = Load(objects,
                      std::string("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 ") + order +
                          " >>",
                      std::string("\x00\xFF", 2));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->FunctionType(), 0);
        EXPECT_DOUBLE_EQ(Eval(*f, {0.5})[0], 0.5) << order;
        EXPECT_DOUBLE_EQ(Eval(*f, {0.3})[0], 0.3) << order;
        EXPECT_DOUBLE_EQ(Eval(*f, {0.7})[0], 0.7) << order;
        EXPECT_DOUBLE_EQ(Eval(*f, {1})[0], 1) << order;
        EXPECT_EQ(f->StepCount(), 2);
    }
}

TEST(SampledFunction, ManyInputsTakeTheNearestSample) {
    // Two samples per input, all 0 but the last (every input at its upper end), which is 255.
    struct TCase {
        int Inputs;
        double X;
        double Expected;
    };
    const TCase cases[] = {
        {8, 0.7, std::pow(0.7, 8)},  // eight inputs still interpolate: 256 corners
        {8, 1, 1},
        {9, 0.7, 1},                 // nine take the nearest sample
        {9, 0.5, 0},                 // with halves to the even one
        {9, 0.3, 0},
        {12, 0.9, 1},
    };
    for (const TCase& c : cases) {
        std::string domain, size;
        for (int i = 0; i < c.Inputs; ++i) {
            domain += " 0 1";
            size += " 2";
        }
        std::string data(size_t{1} << c.Inputs, '\0');
        data.back() = '\xFF';
        TObjectTable objects;
        auto f = Load(objects, "<< /FunctionType 0 /Domain [" + domain + " ] /Range [0 1] /Size [" + size +
                                   " ] /BitsPerSample 8 >>", data);
        ASSERT_TRUE(f);
        EXPECT_NEAR(Eval(*f, std::vector<double>(c.Inputs, c.X))[0], c.Expected, 1e-12) << c.Inputs << " at " << c.X;
    }
}

TEST(SampledFunction, BadWidthsAndDomainsRaiseOnEvaluation) {
    for (const char* bits : {"", "/BitsPerSample 0", "/BitsPerSample 33", "/BitsPerSample -8", "/BitsPerSample 64"}) {
        TObjectTable objects;
        auto f = Load(objects, std::string("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] ") + bits + " >>",
                      "\x10\x20");
        ASSERT_TRUE(f) << bits;
        EXPECT_THROW(Eval(*f, {0.5}), EPDFFunctionError) << bits;
    }
    TObjectTable objects;
    auto flat = Load(objects, "<< /FunctionType 0 /Domain [1 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", "ab");
    EXPECT_THROW(Eval(*flat, {1}), EPDFFunctionError);
}

TEST(SampledFunction, SizesBelowOneOrHugeReadInsideOrPastTheData) {
    struct TCase {
        const char* Size;
        double Input;
        double Expected;  // Decode 0.5..1: sample 0x00 gives 0.5, sample 0xFF gives 1
    };
    const TCase cases[] = {
        {"[0]", 0.9, 1},     // one sample: the first
        {"[-7]", 0.9, 1},
        {"[]", 0.9, 1},      // no Size at all
        {"[3]", 1, 0.5},      // sample 2 lies past the data: reads 0
        {"[1000000000000]", 1, 0.5},
        {"[4000000000 4000000000 4000000000 4000000000 4000000000]", 1, 0.5},  // strides past 64 bits
        {"[4000000000 4000000000 4000000000 4000000000 4000000000]", 0.5, 0.5},  // and corners between them
    };
    for (const TCase& c : cases) {
        TObjectTable objects;
        std::string domain = "[0 1]";
        if (std::string(c.Size).size() > 20) domain = "[0 1 0 1 0 1 0 1 0 1]";
        auto f = Load(objects,
                      "<< /FunctionType 0 /Domain " + domain + " /Range [0 1] /Decode [0.5 1] /Size " + c.Size +
                          " /BitsPerSample 8 >>",
                      "\xFF\xFF");
        ASSERT_TRUE(f) << c.Size;
        const std::vector<double> inputs(f->InputCount(), c.Input);
        EXPECT_DOUBLE_EQ(Eval(*f, inputs)[0], c.Expected) << c.Size;
        EXPECT_GE(f->StepCount(), 2);
        EXPECT_LE(f->StepCount(), TPDFFunctionLimits().MaxStepCount);
    }
}

TEST(SampledFunction, StepCountFollowsTheFirstSizeWithinLimits) {
    const std::pair<const char*, int32_t> cases[] = {{"[5]", 5}, {"[1]", 2}, {"[0]", 2}, {"[256 3]", 256},
                                                     {"[100000000]", 4096}};
    for (const auto& [size, steps] : cases) {
        TObjectTable objects;
        auto f = Load(objects, std::string("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /BitsPerSample 8 /Size ") +
                                   size + " >>", "x");
        ASSERT_TRUE(f);
        EXPECT_EQ(f->StepCount(), steps) << size;
    }
}

// ---- Type 2 ----

TEST(ExponentialFunction, InterpolatesWithoutClipping) {
    struct TCase {
        const char* Dict;
        double X;
        std::vector<double> Expected;
    };
    const TCase cases[] = {
        {"/C0 [1 0 0] /C1 [0 0 1] /N 1", 0.25, {0.75, 0, 0.25}},
        {"/C0 [0] /C1 [1] /N 2", 0.5, {0.25}},
        {"/N 3", 0.5, {0.125}},                            // C0 [0] and C1 [1] by default
        {"/C0 [0.2 0.4] /C1 [1] /N 1", 0.5, {0.6, 0.7}},  // a short C1 reads 1
        {"/C0 [0] /C1 [10] /N 1", 2, {20}},                 // x outside the Domain is not clipped
        {"/C0 [0] /C1 [1] /N 0", 0, {1}},                   // x^0 = 1
        {"/C0 [0 0] /C1 [1 1] /N 1 /Range [0 1]", 0.5, {0.5}},  // Range sets the output count
        {"/C0 [5] /C1 [6] /N 0.5", 0, {5}},
        {"/C0 [0] /C1 [1] /N 2", -2, {4}},                   // a whole exponent takes a negative base
    };
    for (const TCase& c : cases) {
        TObjectTable objects;
        auto f = Load(objects, std::string("<< /FunctionType 2 /Domain [0 1] ") + c.Dict + " >>");
        ASSERT_TRUE(f) << c.Dict;
        // A straight line needs its two ends; a curve is sampled as finely as the device shows.
        const bool straight = std::string(c.Dict).find("/N 1") != std::string::npos;
        EXPECT_EQ(f->StepCount(), straight ? 2 : 4096) << c.Dict;
        const auto out = Eval(*f, {c.X});
        ASSERT_EQ(out.size(), c.Expected.size()) << c.Dict;
        for (size_t j = 0; j < out.size(); ++j) EXPECT_NEAR(out[j], c.Expected[j], 1e-12) << c.Dict;
    }
}

TEST(ExponentialFunction, NegativeBaseWithFractionAndZeroToNegativeRaise) {
    TObjectTable objects;
    auto root = Load(objects, "<< /FunctionType 2 /Domain [-1 1] /N 0.5 >>");
    EXPECT_THROW(Eval(*root, {-0.5}), EPDFFunctionError);
    auto inverse = Load(objects, "<< /FunctionType 2 /Domain [-1 1] /N -1 >>");
    EXPECT_THROW(Eval(*inverse, {0}), EPDFFunctionError);
    EXPECT_DOUBLE_EQ(Eval(*inverse, {0.5})[0], 2);
}

// ---- Type 3 ----

const char* kTwoParts =
    "<< /FunctionType 3 /Domain [0 10] /Bounds [5] /Encode [0 1 0 1] /Functions [ "
    "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> "
    "<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >> ] >>";

TEST(StitchingFunction, PicksTheSubdomainAndMapsThroughEncode) {
    TObjectTable objects;
    auto f = Load(objects, kTwoParts);
    ASSERT_TRUE(f);
    // A bound belongs to the subdomain after it, as readers take it.
    const std::pair<double, double> cases[] = {{0, 0}, {2.5, 0.5}, {5, 10}, {7, 14}, {10, 20}, {12, 20}, {-3, 0}};
    for (const auto& [x, y] : cases) EXPECT_DOUBLE_EQ(Eval(*f, {x})[0], y) << x;
    EXPECT_EQ(f->StepCount(), 6);
    auto* stitching = dynamic_cast<TPDFType3Function*>(f.get());
    ASSERT_TRUE(stitching);
    EXPECT_EQ(stitching->Bounds(), (TPDFDoubleArray{5, 10}));
}

TEST(StitchingFunction, ReversedEncodeAndEqualBounds) {
    TObjectTable objects;
    auto f = Load(objects,
                  "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5 0.5] /Encode [1 0 7 9 0 1] /Functions [ "
                  "<< /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] /N 1 >> "
                  "<< /FunctionType 2 /Domain [0 1] /C0 [100] /C1 [200] /N 1 >> ] >>");
    ASSERT_TRUE(f);
    EXPECT_DOUBLE_EQ(Eval(*f, {0.25})[0], 0.5);  // reversed encode
    EXPECT_DOUBLE_EQ(Eval(*f, {0.5})[0], 100);   // the bound belongs to the subdomain after it; [0.5, 0.5) is empty
    EXPECT_DOUBLE_EQ(Eval(*f, {0.75})[0], 150);
}

TEST(StitchingFunction, UnusableCasesLeaveTheOutputsAlone) {
    const char* cases[] = {
        // No Domain.
        "<< /FunctionType 3 /Bounds [] /Functions [ << /FunctionType 2 /Domain [0 1] /N 1 >> ] >>",
        // The chosen sub-function is not a function.
        "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Functions [ 42 ] >>",
        // Fewer sub-functions than subdomains.
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0.2] /Functions [ << /FunctionType 2 /Domain [0 1] >> ] >>",
        // A reversed Domain: no subdomain holds x.
        "<< /FunctionType 3 /Domain [1 0] /Bounds [] /Functions [ << /FunctionType 2 /Domain [0 1] >> ] >>",
        // /Functions not an array.
        "<< /FunctionType 3 /Domain [0 1] /Bounds [] /Functions << /FunctionType 2 >> >>",
    };
    for (const char* dict : cases) {
        TObjectTable objects;
        auto f = Load(objects, dict);
        ASSERT_TRUE(f) << dict;
        std::vector<double> out{-7};
        f->Evaluate({0.5}, out);
        EXPECT_EQ(out, std::vector<double>{-7}) << dict;
    }
}

TEST(StitchingFunction, MissingEncodePairMapsOntoZeroToOne) {
    TObjectTable objects;
    auto f = Load(objects,
                  "<< /FunctionType 3 /Domain [0 2] /Bounds [1] /Encode [0 1] /Functions [ "
                  "<< /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] /N 1 >> ] >>");
    EXPECT_DOUBLE_EQ(Eval(*f, {1.5})[0], 0.5);
}

TEST(StitchingFunction, LoopsEndAndSharedTreesStayBounded) {
    TObjectTable objects;
    // A function that lists itself, and two that list each other.
    objects.Define(1, objects.Parse("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Functions [ 1 0 R ] >>"));
    objects.Define(2, objects.Parse("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Functions [ 3 0 R ] >>"));
    objects.Define(3, objects.Parse("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Functions [ 2 0 R ] >>"));
    auto self = TPDFFunction::CreateFromObject(objects.Parse("1 0 R"), nullptr);
    ASSERT_TRUE(self);
    auto* stitching = dynamic_cast<TPDFType3Function*>(self.get());
    EXPECT_EQ(stitching->FunctionCount(), 1);
    EXPECT_EQ(stitching->GetFunction(0), nullptr);
    auto pair = TPDFFunction::CreateFromObject(objects.Parse("2 0 R"), nullptr);
    ASSERT_TRUE(pair);
    std::vector<double> out{3};
    pair->Evaluate({0.5}, out);
    EXPECT_EQ(out, std::vector<double>{3});

    // Twelve levels, each naming the next ten times: 10^12 functions if nothing stopped it.
    for (int level = 10; level < 22; ++level) {
        std::string refs;
        for (int k = 0; k < 10; ++k) refs += " " + std::to_string(level + 1) + " 0 R";
        std::string bounds;
        for (int k = 1; k < 10; ++k) bounds += " 0." + std::to_string(k);
        objects.Define(level, objects.Parse("<< /FunctionType 3 /Domain [0 1] /Bounds [" + bounds +
                                            " ] /Functions [" + refs + " ] >>"));
    }
    objects.Define(22, objects.Parse("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [100000000] /BitsPerSample 8 >>"));
    auto wide = TPDFFunction::CreateFromObject(objects.Parse("10 0 R"), nullptr);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->StepCount(), TPDFFunctionLimits().MaxStepCount);
    Eval(*wide, {0.55});
}

TEST(StitchingFunction, SubFunctionsShareTheSamplesOfOneStream) {
    TObjectTable objects;
    objects.Define(5, objects.Stream("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>",
                                     std::string("\x00\xFF", 2)));
    auto f = Load(objects, "<< /FunctionType 3 /Domain [0 2] /Bounds [1] /Encode [0 1 1 0] /Functions [ 5 0 R 5 0 R ] >>");
    auto* stitching = dynamic_cast<TPDFType3Function*>(f.get());
    ASSERT_TRUE(stitching);
    ASSERT_TRUE(stitching->GetFunction(0) && stitching->GetFunction(1));
    EXPECT_EQ(&stitching->GetFunction(0)->ProgramData(), &stitching->GetFunction(1)->ProgramData());
    EXPECT_NEAR(Eval(*f, {0.9})[0], 0.9, 1e-12);
    EXPECT_NEAR(Eval(*f, {1.9})[0], 0.1, 1e-12);  // the second runs backwards
}

TEST(StitchingFunction, NestingDeeperThanTheLimitEnds) {
    TObjectTable objects;
    for (int n = 1; n <= 40; ++n)
        objects.Define(n, objects.Parse("<< /FunctionType 3 /Domain [0 1] /Bounds [] /Functions [ " +
                                        std::to_string(n + 1) + " 0 R ] >>"));
    objects.Define(41, objects.Parse("<< /FunctionType 2 /Domain [0 1] /N 1 >>"));
    auto f = TPDFFunction::CreateFromObject(objects.Parse("1 0 R"), nullptr);
    ASSERT_TRUE(f);
    int depth = 0;
    for (const TPDFFunction* g = f.get(); g; ++depth) {
        auto* s = dynamic_cast<const TPDFType3Function*>(g);
        g = s ? s->GetFunction(0) : nullptr;
    }
    EXPECT_EQ(depth, TPDFFunctionLimits().MaxNesting);
}

// ---- Creation ----

TEST(FunctionFactory, KindsByFunctionTypeAndEverythingElseNull) {
    TObjectTable objects;
    objects.Define(9, objects.Parse("2"));
    const std::pair<const char*, int> cases[] = {
        {"<< /FunctionType 2 /Domain [0 1] >>", 2},
        {"<< /FunctionType 2.4 /Domain [0 1] >>", 2},  // rounded
        {"<< /FunctionType 9 0 R /Domain [0 1] >>", 2},
        {"<< /FunctionType 3 /Domain [0 1] >>", 3},
        {"<< /FunctionType 1 /Domain [0 1] >>", -1},
        {"<< /FunctionType /Two >>", -1},
        {"<< /Domain [0 1] >>", -1},
        {"[ /FunctionType 2 ]", -1},
        {"2", -1},
        {"null", -1},
    };
    for (const auto& [text, kind] : cases) {
        auto f = TPDFFunction::CreateFromObject(objects.Parse(text), nullptr);
        EXPECT_EQ(f ? f->FunctionType() : -1, kind) << text;
    }
    EXPECT_EQ(TPDFFunction::CreateFromObject(nullptr, nullptr), nullptr);
}

TEST(FunctionFactory, ReferencesGoThroughTheResolveEvent) {
    TObjectTable objects;
    TPDFObject* c1 = objects.Parse("[ 0.5 ]");
    int calls = 0;
    TResolveObjectEvent event = [&](TPDFObject* ref) -> TPDFObject* {
        ++calls;
        return PDFCast<TPDFIndRef>(ref)->GetObjNum() == 4 ? c1 : nullptr;
    };
    auto f = TPDFFunction::CreateFromObject(objects.Parse("<< /FunctionType 2 /Domain [0 1] /C1 4 0 R /N 1 >>"), event);
    ASSERT_TRUE(f);
    EXPECT_GE(calls, 1);
    EXPECT_DOUBLE_EQ(Eval(*f, {1})[0], 0.5);
}

// ---- Type 4 ----

struct TCalculatorCase {
    const char* Program;
    std::vector<double> Inputs, Expected;
};

const TCalculatorCase kGhostscriptCases[] = {
#include "fixtures/render/functions/calculator_cases.inc"
};

TEST(CalculatorFunction, AgreesWithGhostscript) {
    for (const TCalculatorCase& c : kGhostscriptCases) {
        TObjectTable objects;
        auto f = Calculator(objects, c.Program, static_cast<int>(c.Inputs.size()), static_cast<int>(c.Expected.size()));
        ASSERT_TRUE(f) << c.Program;
        const auto out = Eval(*f, c.Inputs);
        ASSERT_EQ(out.size(), c.Expected.size()) << c.Program;
        // Ghostscript computes in single precision.
        for (size_t j = 0; j < out.size(); ++j)
            EXPECT_NEAR(out[j], c.Expected[j], 2e-6 * std::max(1.0, std::fabs(c.Expected[j]))) << c.Program;
    }
}

TEST(CalculatorFunction, OwnRulesForNumbersBooleansAndUnknownWords) {
    // Cases where the calculator's rules differ from PostScript's: halves round to even, booleans are
    // numbers, if/ifelse test for exactly 1, unknown words are skipped, an empty stack pops 0.
    const TCalculatorCase cases[] = {
        {"{ round }", {2.5}, {2}},
        {"{ round }", {-2.5}, {-2}},
        {"{ round }", {3.5}, {4}},
        {"{ cvi }", {-1.7}, {-1}},
        {"{ 1 2 lt not }", {0}, {-2}},
        {"{ pop 2 { 5 } if }", {0}, {0}},
        {"{ pop 1 { 5 } if }", {0}, {5}},
        {"{ { 5 } 1 if }", {0}, {5}},
        {"{ 0 { 1 } { 2 } ifelse }", {0}, {2}},
        {"{ 1 { 4 } { 5 } { 6 } ifelse }", {0}, {4}},
        {"{ pop 1 { 1 { 3 } if } if }", {0}, {3}},
        {"{ foo 3 bar }", {1}, {3}},
        {"{ pop add }", {1}, {0}},
        {"{ pop pop pop }", {1}, {0}},
        {"{ 1 -1 bitshift }", {0}, {0}},
        {"{ 1 3 bitshift }", {0}, {8}},
        {"{ 1 -1 atan }", {0}, {135}},
        {"{ 1 2 3 3 1 roll }", {0}, {3, 1, 2}},
        {"1 2", {0}, {1}},              // no braces: the last byte is lost
        {"{ pop 1 } 2 }", {0}, {2}},    // a stray brace does nothing
        {"{ 1 { 2 3 }", {0}, {1}},      // a procedure that never closes swallows the rest
        // Comments run to the end of their line; white space or a comment may come before the program.
        {"{ 2 % times two\n mul }", {3}, {6}},
        {"{ 2%{ 5 }\rmul }", {3}, {6}},
        {"\r\n { 2 mul }\n", {3}, {6}},
        {"% a calculator\n{ 1 add } % ends }", {1}, {2}},
    };
    for (const TCalculatorCase& c : cases) {
        TObjectTable objects;
        auto f = Calculator(objects, c.Program, 1, static_cast<int>(c.Expected.size()));
        ASSERT_TRUE(f) << c.Program;
        EXPECT_EQ(Eval(*f, c.Inputs), c.Expected) << c.Program;
    }
}

// Procedures written before their if or ifelse, nested or in a row, and the arrangements that collect
// procedures some other way (left over, too many, too few, the test after them) each run what the rules say.
TEST(CalculatorFunction, ConditionalsRunTheProcedureTheRulesPick) {
    const TCalculatorCase cases[] = {
        {"{ 0.5 gt { 1 } { 0 } ifelse }", {0.7}, {1}},
        {"{ 0.5 gt { 1 } { 0 } ifelse }", {0.2}, {0}},
        {"{ dup 0 lt { neg } if dup 10 gt { pop 10 } if 2 mul }", {-3}, {6}},
        {"{ dup 0 lt { neg } if dup 10 gt { pop 10 } if 2 mul }", {40}, {20}},
        {"{ dup 1 gt { dup 2 gt { pop 3 } { pop 2 } ifelse } { dup 0 gt { pop 1 } { pop 0 } ifelse } ifelse }", {2.5}, {3}},
        {"{ dup 1 gt { dup 2 gt { pop 3 } { pop 2 } ifelse } { dup 0 gt { pop 1 } { pop 0 } ifelse } ifelse }", {1.5}, {2}},
        {"{ dup 1 gt { dup 2 gt { pop 3 } { pop 2 } ifelse } { dup 0 gt { pop 1 } { pop 0 } ifelse } ifelse }", {0.5}, {1}},
        {"{ dup 1 gt { dup 2 gt { pop 3 } { pop 2 } ifelse } { dup 0 gt { pop 1 } { pop 0 } ifelse } ifelse }", {-1}, {0}},
        {"{ 1 if 4 }", {9}, {9, 4}},                 // no procedure: the test is popped, nothing runs
        {"{ 1 { 2 } ifelse 3 }", {5}, {5, 3}},       // one procedure is too few for ifelse
        {"{ { 2 } { 3 } 1 if }", {5}, {5, 2}},       // two for if: the first runs
        {"{ { 7 } pop 1 { 8 } if }", {5}, {0, 7}},   // a procedure left over is the one if runs
        {"{ { 7 } pop 0 { 8 } if 1 { 9 } if }", {5}, {0, 9}},  // if forgets what it collected
    };
    for (const TCalculatorCase& c : cases) {
        TObjectTable objects;
        auto f = Calculator(objects, c.Program, 1, static_cast<int>(c.Expected.size()));
        ASSERT_TRUE(f) << c.Program;
        EXPECT_EQ(Eval(*f, c.Inputs), c.Expected) << c.Program << " at " << c.Inputs[0];
    }
    // Nesting around the depth where procedures stop being laid out flat: the same answers.
    for (int depth : {30, 31, 32, 33, 34, 40}) {
        std::string program = "{";
        for (int i = 0; i < depth; ++i) program += i % 2 ? " 1 {" : " dup 0 gt {";
        program += " 7";
        for (int i = depth - 1; i >= 0; --i) program += i % 2 ? " } if" : " } { 2 } ifelse";
        program += " }";
        TObjectTable objects;
        auto f = Calculator(objects, program, 1, 1);
        EXPECT_EQ(Eval(*f, {1}), std::vector<double>{7}) << depth;
        EXPECT_EQ(Eval(*f, {-1}), std::vector<double>{2}) << depth;
    }
}

TEST(CalculatorFunction, IntegerEdgesAreDefined) {
    const TCalculatorCase cases[] = {
        {"{ pop -2147483648 -1 idiv }", {0}, {2147483648.0}},
        {"{ pop -2147483648 -1 mod }", {0}, {0}},
        {"{ pop 7 -2 idiv }", {0}, {-3}},
        {"{ pop -7 2 mod }", {0}, {-1}},
        {"{ pop 99999999999 3 idiv }", {0}, {715827882}},  // saturated to the largest 32-bit integer
        {"{ pop 1 31 bitshift }", {0}, {-2147483648.0}},
        {"{ pop 1 32 bitshift }", {0}, {0}},
        {"{ pop 1 2147483647 bitshift }", {0}, {0}},
        {"{ pop -8 -1 bitshift }", {0}, {2147483644}},      // zero fill
        {"{ pop -1 -40 bitshift }", {0}, {0}},
        {"{ pop 1 -2147483648 bitshift }", {0}, {0}},
        {"{ pop 10 300 exp cvi }", {0}, {2147483647}},
        {"{ pop 10 300 exp neg cvi }", {0}, {-2147483648.0}},
        {"{ pop 10 300 exp 10 300 exp mul 1 and }", {0}, {1}},  // infinity saturates, then and
    };
    for (const TCalculatorCase& c : cases) {
        TObjectTable objects;
        auto f = Calculator(objects, c.Program, 1, 1);
        EXPECT_EQ(Eval(*f, c.Inputs), c.Expected) << c.Program;
    }
}

TEST(CalculatorFunction, StackOperatorsStayInsideTheStack) {
    const TCalculatorCase cases[] = {
        {"{ pop 1 2 1000000000 copy }", {0}, {1, 2, 1, 2}},
        {"{ pop 1 2 -3 copy }", {0}, {0, 0, 1, 2}},
        {"{ pop 1 2 5 index }", {0}, {0, 1, 2, 0}},
        {"{ pop 1 2 -1 index }", {0}, {0, 1, 2, 0}},
        {"{ pop 1 2 3 3 2147483647 roll }", {0}, {0, 3, 1, 2}},
        {"{ pop 1 2 3 3 -2147483648 roll }", {0}, {0, 3, 1, 2}},
        {"{ pop 1 2 3 1000000 1 roll }", {0}, {0, 3, 1, 2}},
        {"{ pop 1 2 3 -4 1 roll }", {0}, {0, 1, 2, 3}},
        {"{ pop dup }", {0}, {0, 0, 0, 0}},
        {"{ pop exch }", {0}, {0, 0, 0, 0}},
    };
    for (const TCalculatorCase& c : cases) {
        TObjectTable objects;
        auto f = Calculator(objects, c.Program, 1, static_cast<int>(c.Expected.size()));
        EXPECT_EQ(Eval(*f, c.Inputs), c.Expected) << c.Program;
    }
}

TEST(CalculatorFunction, StackIsCappedAndFreshForEveryEvaluation) {
    TObjectTable objects;
    std::string pushes = "{";
    for (int i = 1; i <= 1000; ++i) pushes += " " + std::to_string(i);
    auto deep = Calculator(objects, pushes + " }", 1, 1);
    // The input and the first 99 numbers fit; later pushes are dropped.
    EXPECT_EQ(Eval(*deep, {0}), std::vector<double>{99});
    auto copies = Calculator(objects, "{ 1 2 3 4 5 6 7 8 9 10 10 copy 10 copy 10 copy 10 copy 10 copy 10 copy "
                                      "10 copy 10 copy 10 copy 10 copy 10 copy }", 1, 1);
    EXPECT_EQ(Eval(*copies, {0}).size(), 1u);

    // The program leaves 100 below its output; a stack kept between runs would add it to the next input.
    auto leftover = Calculator(objects, "{ add 100 exch }", 1, 1);
    EXPECT_EQ(Eval(*leftover, {1}), std::vector<double>{1});
    EXPECT_EQ(Eval(*leftover, {2}), std::vector<double>{2});
}

TEST(CalculatorFunction, ArithmeticFaultsRaise) {
    for (const char* program : {"{ 0 div }", "{ cvi 0 idiv }", "{ cvi 0 mod }", "{ neg sqrt }", "{ neg ln }",
                                "{ pop 0 log }", "{ neg 0.5 exp }", "{ pop 0 -1 exp }"}) {
        TObjectTable objects;
        auto f = Calculator(objects, program, 1, 1);
        EXPECT_THROW(Eval(*f, {2}), EPDFFunctionError) << program;
    }
}

TEST(CalculatorFunction, DeepNestingNeitherRecursesNorRescans) {
    TObjectTable objects;
    constexpr int kDepth = 20000;
    std::string program = "{";
    for (int i = 0; i < kDepth; ++i) program += " 1 {";
    program += " 7";
    for (int i = 0; i < kDepth; ++i) program += " } if";
    program += " }";
    auto nested = Calculator(objects, program, 0, 1);
    EXPECT_EQ(Eval(*nested, {}), std::vector<double>{7});
    // Braces that are only collected, never run.
    auto collected = Calculator(objects, "{" + std::string(200000, '{') + " 5 " + std::string(200000, '}') + " 3 }", 0, 1);
    EXPECT_EQ(Eval(*collected, {}), std::vector<double>{3});
}

}  // namespace
}  // namespace brinvale
