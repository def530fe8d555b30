#include "pdf/render/DravikFunctions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory_resource>
#include <numbers>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "pdf/core/DravikExtra.h"
#include "pdf/core/DravikMath.h"
#include "pdf/core/DravikStructure.h"

namespace brinvale {

namespace {

// The runtime's texts for the two arithmetic faults, as the renderer's error text shows them.
constexpr const char* kZeroDivide = "Floating point division by zero";
constexpr const char* kInvalidOp = "Invalid floating point operation";

[[noreturn]] void RaiseZeroDivide() { throw EPDFFunctionError(kZeroDivide); }
[[noreturn]] void RaiseInvalidOp() { throw EPDFFunctionError(kInvalidOp); }

double Interpolate(double x, double xmin, double xmax, double ymin, double ymax) {
    return ymin + (x - xmin) * (ymax - ymin) / (xmax - xmin);
}

// Raise to the lower bound first, then lower to the upper one.
double Clip(double x, double lo, double hi) {
    if (x < lo) x = lo;
    if (x > hi) x = hi;
    return x;
}

double At(const TPDFDoubleArray& a, size_t i, double def) { return i < a.size() ? a[i] : def; }

int32_t SaturateInt32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Nearest integer with halves to the even neighbour, kept as a double (no range limit).
double RoundHalfEvenDouble(double x) {
    if (!std::isfinite(x) || std::fabs(x) >= 4503599627370496.0) return x;  // 2^52: already whole
    const double r = std::round(x);
    if (std::fabs(r - x) == 0.5) return 2.0 * std::round(x / 2.0);
    return r;
}

// x^n with the faults of the runtime's power function.
double Power(double x, double n) {
    if (n == 0) return 1;
    if (x == 0) {
        if (n > 0) return 0;
        RaiseZeroDivide();
    }
    if (x < 0 && n != std::trunc(n)) RaiseInvalidOp();
    return std::pow(x, n);
}

}  // namespace

// ---- Loading ----

// What one top-level CreateFromObject shares with the sub-functions it reads.
struct TPDFFunction::TLoadContext {
    TLoadContext(const TPDFFunctionLimits& L, const TResolveObjectEvent& E) : Limits(L), OnResolveObject(E) {}
    const TPDFFunctionLimits& Limits;
    const TResolveObjectEvent& OnResolveObject;
    int32_t Depth = 0;
    int32_t Created = 0;
    std::vector<const TPDFDictionary*> InProgress;  // the chain of stitching functions being read
    // Decoded data per stream, so a stream named by many sub-functions is decoded and held once.
    std::unordered_map<const TPDFStream*, std::shared_ptr<const std::string>> Data;
};

struct TPDFFunctionFactory {
    static std::unique_ptr<TPDFFunction> Create(TPDFObject* Obj, TPDFFunction::TLoadContext& Context) {
        Obj = ResolvePDFObject(Obj, Context.OnResolveObject);
        TPDFDictionary* dict = PDFCast<TPDFDictionary>(Obj);
        if (auto* stream = PDFCast<TPDFStream>(Obj)) dict = stream->Dictionary();
        if (!dict) return nullptr;
        if (Context.Depth >= Context.Limits.MaxNesting || Context.Created >= Context.Limits.MaxFunctions) return nullptr;
        if (std::find(Context.InProgress.begin(), Context.InProgress.end(), dict) != Context.InProgress.end())
            return nullptr;  // a function that contains itself

        int64_t type = -1;
        if (auto* num = PDFCast<TPDFNumeric>(ResolvePDFObject(dict->GetValue("FunctionType"), Context.OnResolveObject)))
            type = num->GetInteger();
        if (type != 0 && type != 2 && type != 3 && type != 4) return nullptr;

        ++Context.Created;
        ++Context.Depth;
        Context.InProgress.push_back(dict);
        std::unique_ptr<TPDFFunction> result;
        switch (type) {
            case 0: result.reset(new TPDFType0Function(Obj, Context)); break;
            case 2: result.reset(new TPDFType2Function(Obj, Context)); break;
            case 3: result.reset(new TPDFType3Function(Obj, Context)); break;
            default: result.reset(new TPDFType4Function(Obj, Context)); break;
        }
        Context.InProgress.pop_back();
        --Context.Depth;
        return result;
    }
};

std::unique_ptr<TPDFFunction> TPDFFunction::CreateFromObject(TPDFObject* Obj, const TResolveObjectEvent& OnResolveObject,
                                                             const TPDFFunctionLimits& Limits) {
    TLoadContext context(Limits, OnResolveObject);
    return TPDFFunctionFactory::Create(Obj, context);
}

TPDFFunction::~TPDFFunction() = default;

TPDFFunction::TPDFFunction(TPDFObject* Obj, TLoadContext& Context) : OnResolveObject(Context.OnResolveObject) {
    Dictionary_ = PDFCast<TPDFDictionary>(Obj);
    if (auto* stream = PDFCast<TPDFStream>(Obj)) {
        Dictionary_ = stream->Dictionary();
        auto& data = Context.Data[stream];
        if (!data) data = std::make_shared<const std::string>(stream->GetDecodedData());
        ProgramData_ = data;
    }
    Domain_ = ReadNumberArray("Domain");
    Range_ = ReadNumberArray("Range");
    InputCount_ = static_cast<int32_t>(Domain_.size() / 2);
    OutputCount_ = static_cast<int32_t>(Range_.size() / 2);
}

TPDFObject* TPDFFunction::ReadValue(const char* Key) const {
    return Dictionary_ ? ResolvePDFObject(Dictionary_->GetValue(Key), OnResolveObject) : nullptr;
}

TPDFDoubleArray TPDFFunction::ReadNumberArray(const char* Key) const {
    TPDFDoubleArray values;
    auto* arr = PDFCast<TPDFArray>(ReadValue(Key));
    if (!arr) return values;
    values.reserve(arr->Count());
    for (int32_t i = 0; i < arr->Count(); ++i) {
        auto* num = PDFCast<TPDFNumeric>(ResolvePDFObject(arr->GetItem(i), OnResolveObject));
        values.push_back(num ? num->GetValue() : 0.0);
    }
    return values;
}

double TPDFFunction::ReadNumber(const char* Key, double Default) const {
    auto* num = PDFCast<TPDFNumeric>(ReadValue(Key));
    return num ? num->GetValue() : Default;
}

int32_t TPDFFunction::ReadInteger(const char* Key, int32_t Default) const {
    auto* num = PDFCast<TPDFNumeric>(ReadValue(Key));
    return num ? SaturateInt32(num->GetInteger()) : Default;
}

void TPDFFunction::SetStepCount(double Steps, const TLoadContext& Context) {
    if (!(Steps >= 2)) Steps = 2;  // the shading needs two stops to space them; NaN included
    StepCount_ = static_cast<int32_t>(std::min<double>(Steps, Context.Limits.MaxStepCount));
}

void TPDFFunction::AppendBreaks(double, double, std::vector<double>&, size_t) const {}

TPDFDoubleArray TPDFFunction::Evaluate(double Input) const {
    TPDFDoubleArray out;
    Evaluate(TPDFDoubleArray{Input}, out);
    return out;
}

const std::string& TPDFFunction::ProgramData() const {
    static const std::string empty;
    return ProgramData_ ? *ProgramData_ : empty;
}

// ---- Type 0 ----

namespace {

// Beyond this many inputs a sampled function reads the nearest sample instead of interpolating: every
// input between two samples doubles the samples read per output (9 inputs would ask for 512). Sampled
// colour tables rarely have more than four inputs; one with nine holds so few samples per input that
// it is coarse anyway.
constexpr int32_t kMaxInterpolatedInputs = 8;
constexpr uint32_t kMaxSampleCorners = uint32_t{1} << kMaxInterpolatedInputs;

// Sample counts per input as whole numbers of at least 1: a Size entry below 1 (or missing) would leave no
// sample to take, so it reads as a single sample. Large values saturate; positions past the data read 0.
uint64_t SampleCount(const TPDFDoubleArray& Size, size_t i) {
    const double s = RoundHalfEvenDouble(At(Size, i, 1));
    if (!(s >= 1)) return 1;
    return s >= 9.0e15 ? uint64_t{9000000000000000} : static_cast<uint64_t>(s);
}

// BitsPerSample bits (1..32) at BitPos, most significant first; bytes past the end read as 0.
uint64_t ReadBits(const std::string& Data, uint64_t BitPos, int32_t Bits) {
    const uint64_t byteCount = Data.size();
    uint64_t byte = BitPos / 8;
    const int32_t skip = static_cast<int32_t>(BitPos % 8);
    // 32 bits starting mid-byte span five bytes.
    uint64_t window = 0;
    for (int k = 0; k < 5; ++k, ++byte)
        window = (window << 8) | (byte < byteCount ? static_cast<uint8_t>(Data[byte]) : 0u);
    window >>= (40 - skip - Bits);
    return window & ((uint64_t{1} << Bits) - 1);
}

// Index + Count × Stride, saturating at the largest index: a position that far lies past any data.
uint64_t SaturatingIndex(uint64_t Index, uint64_t Count, uint64_t Stride) {
    const auto step = CheckedMul(Count, Stride);
    const auto sum = step ? CheckedAdd(Index, *step) : std::nullopt;
    return sum ? *sum : std::numeric_limits<uint64_t>::max();
}

// Output j of the sample point whose first value is value number Index; positions past the data read 0.
double ReadSample(const std::string& Data, uint64_t Index, int32_t j, int32_t Bits) {
    const auto start = CheckedMul(Index, static_cast<uint64_t>(Bits));
    const auto bitPos = start ? CheckedAdd(*start, static_cast<uint64_t>(j) * static_cast<uint64_t>(Bits)) : std::nullopt;
    if (!bitPos || *bitPos >= static_cast<uint64_t>(Data.size()) * 8) return 0;
    return static_cast<double>(ReadBits(Data, *bitPos, Bits));
}

}  // namespace

TPDFType0Function::TPDFType0Function(TPDFObject* Obj, TLoadContext& Context) : TPDFFunction(Obj, Context) {
    Size_ = ReadNumberArray("Size");
    BitsPerSample_ = ReadInteger("BitsPerSample", 0);
    Order_ = ReadInteger("Order", 1);
    Encode_ = ReadNumberArray("Encode");
    Decode_ = ReadNumberArray("Decode");
    if (Encode_.empty()) {
        for (int32_t i = 0; i < InputCount_; ++i) {
            Encode_.push_back(0);
            Encode_.push_back(At(Size_, i, 1) - 1);
        }
    }
    if (!Size_.empty()) SetStepCount(RoundHalfEvenDouble(Size_[0]), Context);
    if (Decode_.empty()) Decode_ = Range_;
}

void TPDFType0Function::Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) const {
    // Without a width the decoding divisor 2^0 − 1 is 0; wider than 32 bits is not a PDF sample size.
    if (BitsPerSample_ == 0) RaiseZeroDivide();
    if (BitsPerSample_ < 0 || BitsPerSample_ > 32) RaiseInvalidOp();

    // Samples are interpolated multilinearly between the 2^m samples around the point. Order 3 (cubic
    // spline) is evaluated linearly too, as several readers do: linear never overshoots the samples, and
    // the two differ little on the fine tables that ask for cubic.
    const bool interpolate = InputCount_ <= kMaxInterpolatedInputs;

    // Sample indices in 64 bits, saturating: an index past the data reads zeros, it never wraps around.
    uint64_t base = 0;  // the corner with the lower sample on every input
    uint64_t stride = static_cast<uint64_t>(OutputCount_);
    // Inputs that fall between two samples: the step to the upper neighbour and the weight it gets.
    // Inputs that sit on a sample (or at the table's end) add no corners.
    struct TAxis {
        uint64_t Stride;
        double Fraction;
    };
    std::array<TAxis, kMaxInterpolatedInputs> axes{};
    int32_t axisCount = 0;
    for (int32_t i = 0; i < InputCount_; ++i) {
        const double d0 = Domain_[2 * i], d1 = Domain_[2 * i + 1];
        if (d1 == d0) RaiseZeroDivide();
        const uint64_t size = SampleCount(Size_, i);
        const double x = Clip(At(Inputs, i, 0), d0, d1);
        double e = Interpolate(x, d0, d1, At(Encode_, 2 * i, 0), At(Encode_, 2 * i + 1, static_cast<double>(size) - 1));
        e = Clip(e, 0, static_cast<double>(size - 1));
        if (std::isnan(e)) e = 0;
        const double k = interpolate ? std::floor(e) : RoundHalfEvenDouble(e);
        base = SaturatingIndex(base, static_cast<uint64_t>(k), stride);
        if (interpolate && e > k) axes[axisCount++] = {stride, e - k};
        stride = SaturatingIndex(0, stride, size);
    }

    // The corners' sample indices; corner bit a set means the upper neighbour on axis a.
    std::array<uint64_t, kMaxSampleCorners> corners;
    const uint32_t cornerCount = uint32_t{1} << axisCount;
    for (uint32_t c = 0; c < cornerCount; ++c) {
        uint64_t index = base;
        for (int32_t a = 0; a < axisCount; ++a)
            if ((c >> a) & 1u) index = SaturatingIndex(index, 1, axes[a].Stride);
        corners[c] = index;
    }

    const std::string& data = ProgramData();
    const double maxSample = std::ldexp(1.0, BitsPerSample_) - 1;
    std::array<double, kMaxSampleCorners> values;
    Outputs.assign(OutputCount_, 0.0);
    for (int32_t j = 0; j < OutputCount_; ++j) {
        for (uint32_t c = 0; c < cornerCount; ++c) values[c] = ReadSample(data, corners[c], j, BitsPerSample_);
        // Fold the corners one axis at a time, the highest bit first: a + t(b − a) keeps equal
        // neighbours exact, so flat regions of the table decode to exactly their value.
        for (int32_t a = axisCount - 1; a >= 0; --a) {
            const uint32_t half = uint32_t{1} << a;
            const double t = axes[a].Fraction;
            for (uint32_t c = 0; c < half; ++c) values[c] += t * (values[c + half] - values[c]);
        }
        const double lo = At(Decode_, 2 * j, Range_[2 * j]), hi = At(Decode_, 2 * j + 1, Range_[2 * j + 1]);
        Outputs[j] = Clip(Interpolate(values[0], 0, maxSample, lo, hi), Range_[2 * j], Range_[2 * j + 1]);
    }
}

// ---- Type 2 ----

TPDFType2Function::TPDFType2Function(TPDFObject* Obj, TLoadContext& Context) : TPDFFunction(Obj, Context) {
    C0_ = ReadNumberArray("C0");
    C1_ = ReadNumberArray("C1");
    if (C0_.empty()) C0_ = {0};
    if (C1_.empty()) C1_ = {1};
    N_ = ReadNumber("N", 1);
    if (OutputCount_ == 0) OutputCount_ = static_cast<int32_t>(C0_.size());
    // Only N = 1 is a straight line between its ends; a curve is sampled as finely as the device shows.
    if (N_ != 1) SetStepCount(Context.Limits.MaxStepCount, Context);
}

void TPDFType2Function::Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) const {
    const double p = Power(At(Inputs, 0, 0), N_);
    Outputs.assign(OutputCount_, 0.0);
    // A short C0 or C1 reads the defaults 0 and 1 for the missing outputs.
    for (int32_t j = 0; j < OutputCount_; ++j) {
        const double c0 = At(C0_, j, 0), c1 = At(C1_, j, 1);
        Outputs[j] = c0 + p * (c1 - c0);
    }
}

// ---- Type 3 ----

TPDFType3Function::TPDFType3Function(TPDFObject* Obj, TLoadContext& Context) : TPDFFunction(Obj, Context) {
    Bounds_ = ReadNumberArray("Bounds");
    if (Domain_.size() >= 2) Bounds_.push_back(Domain_[1]);
    Encode_ = ReadNumberArray("Encode");
    if (Encode_.empty()) Encode_ = {0, 1};
    double steps = 2;
    if (auto* functions = PDFCast<TPDFArray>(ReadValue("Functions"))) {
        Functions_.reserve(functions->Count());
        for (int32_t i = 0; i < functions->Count(); ++i) {
            Functions_.push_back(TPDFFunctionFactory::Create(functions->GetItem(i), Context));
            if (Functions_.back()) steps += Functions_.back()->StepCount();
        }
    }
    SetStepCount(steps, Context);
}

const TPDFFunction* TPDFType3Function::GetFunction(int32_t Index) const {
    return Index >= 0 && Index < FunctionCount() ? Functions_[Index].get() : nullptr;
}

void TPDFType3Function::Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) const {
    // Without a Domain there are no subdomains: like poppler and MuPDF, which refuse such a function,
    // nothing is evaluated.
    // A reversed Domain has no subdomains either.
    if (Domain_.size() < 2 || Bounds_.empty() || !(Domain_[0] <= Domain_[1])) return;
    const double x = Clip(At(Inputs, 0, 0), Domain_[0], Domain_[1]);
    // The first subdomain whose upper bound lies above x, else the last: an x on a bound takes the
    // function after it, as readers draw a stitched gradient whose bound is one end of its Domain.
    size_t i = 0;
    while (i + 1 < Bounds_.size() && !(x < Bounds_[i])) ++i;
    const double lower = i == 0 ? Domain_[0] : Bounds_[i - 1], upper = Bounds_[i];
    const TPDFFunction* sub = GetFunction(static_cast<int32_t>(std::min<size_t>(i, INT32_MAX)));
    if (!sub) return;
    // A missing Encode pair maps the subdomain onto 0..1.
    const double e0 = At(Encode_, 2 * i, 0), e1 = At(Encode_, 2 * i + 1, 1);
    const double xs = upper == lower ? e0 : Interpolate(x, lower, upper, e0, e1);
    sub->Evaluate(TPDFDoubleArray{xs}, Outputs);
}

void TPDFType3Function::AppendBreaks(double Lo, double Hi, std::vector<double>& Out, size_t Max) const {
    if (Domain_.size() < 2 || !(Domain_[0] <= Domain_[1])) return;
    for (size_t i = 0; i < Bounds_.size() && Out.size() < Max; ++i) {
        const double lower = i == 0 ? Domain_[0] : Bounds_[i - 1], upper = Bounds_[i];
        if (i + 1 < Bounds_.size() && upper > Lo && upper < Hi) Out.push_back(upper);
        // The part's own breaks, taken back from its input through the Encode pair.
        const TPDFFunction* sub = GetFunction(static_cast<int32_t>(std::min<size_t>(i, INT32_MAX)));
        const double e0 = At(Encode_, 2 * i, 0), e1 = At(Encode_, 2 * i + 1, 1);
        if (!sub || !(upper > lower) || e0 == e1) continue;
        const double from = std::max(lower, Lo), to = std::min(upper, Hi);
        if (!(from < to)) continue;
        const double s0 = Interpolate(from, lower, upper, e0, e1), s1 = Interpolate(to, lower, upper, e0, e1);
        const size_t first = Out.size();
        sub->AppendBreaks(std::min(s0, s1), std::max(s0, s1), Out, Max);
        for (size_t k = first; k < Out.size(); ++k) Out[k] = Interpolate(Out[k], e0, e1, lower, upper);
        // Rounding may carry one onto the range's end: only places strictly inside count.
        Out.erase(std::remove_if(Out.begin() + ptrdiff_t(first), Out.end(), [&](double x) { return !(x > from && x < to); }),
                  Out.end());
    }
}

// ---- Type 4 ----

namespace {

enum TCalcOp : int32_t {
    opNumber, opOpen, opClose,
    opAdd, opSub, opMul, opDiv, opIdiv, opMod, opNeg, opAbs, opCeiling, opFloor, opRound, opTruncate, opCvi, opCvr,
    opSqrt, opLn, opLog, opSin, opCos, opAtan, opExp,
    opEq, opNe, opGt, opGe, opLt, opLe, opAnd, opOr, opXor, opNot, opBitshift, opTrue, opFalse,
    opPop, opExch, opDup, opCopy, opIndex, opRoll, opIf, opIfelse,
    // Only in the flattened program: pop the test and go to Match unless it is 1; go to Match.
    opJumpUnlessOne, opJump,
};

const std::unordered_map<std::string_view, TCalcOp>& CalcOperators() {
    static const std::unordered_map<std::string_view, TCalcOp> table = {
        {"add", opAdd}, {"sub", opSub}, {"mul", opMul}, {"div", opDiv}, {"idiv", opIdiv}, {"mod", opMod},
        {"neg", opNeg}, {"abs", opAbs}, {"ceiling", opCeiling}, {"floor", opFloor}, {"round", opRound},
        {"truncate", opTruncate}, {"cvi", opCvi}, {"cvr", opCvr}, {"sqrt", opSqrt}, {"ln", opLn}, {"log", opLog},
        {"sin", opSin}, {"cos", opCos}, {"atan", opAtan}, {"exp", opExp}, {"eq", opEq}, {"ne", opNe},
        {"gt", opGt}, {"ge", opGe}, {"lt", opLt}, {"le", opLe}, {"and", opAnd}, {"or", opOr}, {"xor", opXor},
        {"not", opNot}, {"bitshift", opBitshift}, {"true", opTrue}, {"false", opFalse}, {"pop", opPop},
        {"exch", opExch}, {"dup", opDup}, {"copy", opCopy}, {"index", opIndex}, {"roll", opRoll},
        {"if", opIf}, {"ifelse", opIfelse},
    };
    return table;
}

// The operand stack of one evaluation: pops below the bottom give 0, pushes beyond the cap are dropped.
// Its values live in Memory (a buffer the evaluation keeps on the stack) unless the cap is larger.
class TCalcStack {
public:
    TCalcStack(size_t Cap, double* Memory, size_t MemorySize) : Cap_(Cap), Values_(Memory) {
        if (Cap > MemorySize) {
            Heap_.resize(Cap);
            Values_ = Heap_.data();
        }
    }
    TCalcStack(const TCalcStack&) = delete;
    TCalcStack& operator=(const TCalcStack&) = delete;
    void Push(double v) {
        if (Size_ < Cap_) Values_[Size_++] = v;
    }
    double Pop() { return Size_ ? Values_[--Size_] : 0.0; }
    // Rounded half to even and saturated to 32 bits; NaN is 0. Whole numbers (most operands of roll,
    // index and the tests) are taken as they are.
    int32_t PopInt() {
        const double v = Pop();
        if (v >= -2147483648.0 && v <= 2147483647.0 && v == static_cast<double>(static_cast<int32_t>(v)))
            return static_cast<int32_t>(v);
        return SaturateInt32(RoundHalfEven(v));
    }
    size_t Size() const { return Size_; }
    // The value N places below the top; 0 outside the stack.
    double Peek(int64_t N) const { return N >= 0 && static_cast<uint64_t>(N) < Size_ ? Values_[Size_ - 1 - N] : 0.0; }
    void Roll(int64_t N, int64_t J) {
        N = std::min<int64_t>(N, static_cast<int64_t>(Size_));
        if (N <= 0) return;
        J %= N;
        if (J < 0) J += N;
        if (J == 0) return;
        double* end = Values_ + Size_;
        std::rotate(end - N, end - J, end);
    }

private:
    size_t Cap_;
    size_t Size_ = 0;
    double* Values_;
    std::vector<double> Heap_;
};

double Bool(bool b) { return b ? 1.0 : 0.0; }

double Degrees(double radians) { return radians * 180.0 / std::numbers::pi; }
double Radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

int32_t BitShift(int32_t a, int32_t shift) {
    const uint32_t u = static_cast<uint32_t>(a);
    if (shift > 0) return shift >= 32 ? 0 : static_cast<int32_t>(u << shift);
    if (shift < 0) return shift <= -32 ? 0 : static_cast<int32_t>(u >> -shift);
    return a;
}

// Numbers and every operator but the braces and the conditionals.
[[gnu::always_inline]] inline void ApplyOperator(TCalcStack& st, const TPDFType4Function::TToken& t) {
    const int32_t op = t.Op;
    switch (op) {
        case opNumber: st.Push(t.Value); break;
        case opAdd: { const double b = st.Pop(), a = st.Pop(); st.Push(a + b); break; }
        case opSub: { const double b = st.Pop(), a = st.Pop(); st.Push(a - b); break; }
        case opMul: { const double b = st.Pop(), a = st.Pop(); st.Push(a * b); break; }
        case opDiv: {
            const double b = st.Pop(), a = st.Pop();
            if (b == 0) RaiseZeroDivide();
            st.Push(a / b);
            break;
        }
        case opIdiv:
        case opMod: {
            // In 64 bits, so that the smallest integer divided by -1 has its true value.
            const int64_t b = st.PopInt(), a = st.PopInt();
            if (b == 0) RaiseZeroDivide();
            st.Push(static_cast<double>(op == opIdiv ? a / b : a % b));
            break;
        }
        case opNeg: st.Push(-st.Pop()); break;
        case opAbs: st.Push(std::fabs(st.Pop())); break;
        case opCeiling: st.Push(std::ceil(st.Pop())); break;
        case opFloor: st.Push(std::floor(st.Pop())); break;
        case opRound: st.Push(RoundHalfEvenDouble(st.Pop())); break;
        case opTruncate: st.Push(std::trunc(st.Pop())); break;
        case opCvi: {
            const double a = std::trunc(st.Pop());
            st.Push(std::isnan(a) ? 0.0 : std::clamp(a, -2147483648.0, 2147483647.0));
            break;
        }
        case opCvr: break;  // the value stays as it is on the stack
        case opSqrt: {
            const double a = st.Pop();
            if (a < 0) RaiseInvalidOp();
            st.Push(std::sqrt(a));
            break;
        }
        case opLn:
        case opLog: {
            const double a = st.Pop();
            if (a < 0) RaiseInvalidOp();
            if (a == 0) RaiseZeroDivide();
            st.Push(op == opLn ? std::log(a) : std::log10(a));
            break;
        }
        case opSin: st.Push(std::sin(Radians(st.Pop()))); break;
        case opCos: st.Push(std::cos(Radians(st.Pop()))); break;
        case opAtan: {
            const double den = st.Pop(), num = st.Pop();
            double angle = Degrees(std::atan2(num, den));
            if (angle < 0) angle += 360;
            if (angle >= 360) angle -= 360;
            st.Push(angle);
            break;
        }
        case opExp: { const double b = st.Pop(), a = st.Pop(); st.Push(Power(a, b)); break; }
        case opEq: { const double b = st.Pop(), a = st.Pop(); st.Push(Bool(a == b)); break; }
        case opNe: { const double b = st.Pop(), a = st.Pop(); st.Push(Bool(a != b)); break; }
        case opGt: { const double b = st.Pop(), a = st.Pop(); st.Push(Bool(a > b)); break; }
        case opGe: { const double b = st.Pop(), a = st.Pop(); st.Push(Bool(a >= b)); break; }
        case opLt: { const double b = st.Pop(), a = st.Pop(); st.Push(Bool(a < b)); break; }
        case opLe: { const double b = st.Pop(), a = st.Pop(); st.Push(Bool(a <= b)); break; }
        case opAnd: { const int32_t b = st.PopInt(), a = st.PopInt(); st.Push(a & b); break; }
        case opOr: { const int32_t b = st.PopInt(), a = st.PopInt(); st.Push(a | b); break; }
        case opXor: { const int32_t b = st.PopInt(), a = st.PopInt(); st.Push(a ^ b); break; }
        case opNot: st.Push(~st.PopInt()); break;
        case opBitshift: {
            const int32_t shift = st.PopInt(), a = st.PopInt();
            st.Push(BitShift(a, shift));
            break;
        }
        case opTrue: st.Push(1); break;
        case opFalse: st.Push(0); break;
        case opPop: st.Pop(); break;
        case opExch: {
            const double b = st.Pop(), a = st.Pop();
            st.Push(b);
            st.Push(a);
            break;
        }
        case opDup: st.Push(st.Peek(0)); break;
        case opCopy: {
            // Copies at most what the stack holds.
            const int64_t asked = st.PopInt();
            const int64_t n = std::min<int64_t>(asked, static_cast<int64_t>(st.Size()));
            for (int64_t k = 0; k < n; ++k) st.Push(st.Peek(n - 1));
            break;
        }
        case opIndex: st.Push(st.Peek(st.PopInt())); break;
        case opRoll: {
            const int64_t j = st.PopInt(), n = st.PopInt();
            st.Roll(n, j);
            break;
        }
        default: break;
    }
}

}  // namespace

TPDFType4Function::TPDFType4Function(TPDFObject* Obj, TLoadContext& Context)
    : TPDFFunction(Obj, Context), MaxStack_(std::max(Context.Limits.MaxCalculatorStack, 1)) {
    std::string text = PDFTextWithoutComments(ProgramData());
    // The program is the procedure that the first "{" opens, white space before it included.
    const size_t first = text.find_first_not_of(std::string_view("\0\t\n\f\r ", 6));
    if (first != std::string::npos && text[first] == '{') text.erase(0, first + 1);
    const size_t last = text.rfind('}');
    if (last != std::string::npos) text.resize(last);
    else if (!text.empty()) text.pop_back();
    Compile(text);
    // A program may bend or jump anywhere: a shading samples it as finely as the device shows.
    SetStepCount(Context.Limits.MaxStepCount, Context);
}

void TPDFType4Function::Compile(const std::string& Text) {
    const auto& ops = CalcOperators();
    std::vector<size_t> open;  // positions of "{" still waiting for their "}"
    size_t i = 0;
    while (i < Text.size()) {
        const char c = Text[i];
        if (IsPDFWhiteSpace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        TToken token;
        if (c == '{' || c == '}') {
            token.Op = c == '{' ? opOpen : opClose;
            ++i;
        } else {
            const size_t start = i++;
            while (i < Text.size() && !EndsPDFToken(static_cast<unsigned char>(Text[i]))) ++i;
            const std::string_view word(Text.data() + start, i - start);
            if (word[0] < 'a' || word[0] > 'z') {
                token.Op = opNumber;
                token.Value = PDFStrToFloat(word);
            } else {
                const auto it = ops.find(word);
                if (it == ops.end()) continue;  // a word that is no operator is skipped
                token.Op = it->second;
            }
        }
        if (token.Op == opOpen) open.push_back(Program_.size());
        if (token.Op == opClose && !open.empty()) {
            Program_[open.back()].Match = static_cast<int32_t>(Program_.size() + 1);
            open.pop_back();
        }
        Program_.push_back(token);
    }
    // A procedure that is never closed runs to the end of the program.
    for (size_t pos : open) Program_[pos].Match = static_cast<int32_t>(Program_.size());
    Flattened_ = open.empty() && Flatten(0, Program_.size(), 0, Flat_);
    if (!Flattened_) Flat_.clear();
}

// Programs whose every procedure stands right before the if or ifelse that takes it (as producers write
// them) also get a flat form: the test is popped where the procedures begin and jumps pick the one that
// runs, which is what collecting them and running the chosen one does. Anything else (procedures left
// over, an ifelse with one, nesting past the limit) keeps the general form.
bool TPDFType4Function::Flatten(size_t Pos, size_t End, int32_t Depth, std::vector<TToken>& Out) const {
    constexpr int32_t kMaxFlatNesting = 32;
    if (Depth > kMaxFlatNesting) return false;
    TToken jump;
    while (Pos < End) {
        const TToken& t = Program_[Pos];
        if (t.Op != opOpen) {
            // An if or ifelse with no procedure before it pops its test and runs nothing; a stray "}" does nothing.
            if (t.Op == opIf || t.Op == opIfelse) {
                jump.Op = opPop;
                Out.push_back(jump);
            } else if (t.Op != opClose) {
                Out.push_back(t);
            }
            ++Pos;
            continue;
        }
        const auto first = static_cast<size_t>(t.Match);  // just past the first procedure's "}"
        if (first >= End) return false;
        const size_t test = Out.size();
        jump.Op = opJumpUnlessOne;
        Out.push_back(jump);
        if (!Flatten(Pos + 1, first - 1, Depth + 1, Out)) return false;
        if (Program_[first].Op == opIf) {
            Out[test].Match = static_cast<int32_t>(Out.size());
            Pos = first + 1;
            continue;
        }
        if (Program_[first].Op != opOpen) return false;
        const auto second = static_cast<size_t>(Program_[first].Match);
        if (second >= End || Program_[second].Op != opIfelse) return false;
        const size_t skip = Out.size();
        jump.Op = opJump;
        Out.push_back(jump);
        Out[test].Match = static_cast<int32_t>(Out.size());
        if (!Flatten(first + 1, second - 1, Depth + 1, Out)) return false;
        Out[skip].Match = static_cast<int32_t>(Out.size());
        Pos = second + 1;
    }
    return true;
}

// Procedures are ranges of the compiled program. "{" records its procedure and skips it; if/ifelse run the
// chosen procedure as if its text stood at the reading position (a frame returns to the caller's place)
// and forget the procedures collected so far. A frame starts with no procedures and can only collect the
// ones nested inside it, so frames nest no deeper than the braces, and every token runs at most once.
void TPDFType4Function::Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) const {
    // Shadings evaluate a program for every few pixels: its stacks live here, not on the heap.
    std::array<double, 128> values;
    TCalcStack st(static_cast<size_t>(MaxStack_), values.data(), values.size());
    for (int32_t i = 0; i < InputCount_; ++i) st.Push(At(Inputs, i, 0));
    if (Flattened_) {
        // Jumps only go forward: every step runs at most once here too.
        for (size_t pc = 0; pc < Flat_.size();) {
            const TToken& t = Flat_[pc++];
            if (t.Op == opJumpUnlessOne) {
                if (st.PopInt() != 1) pc = static_cast<size_t>(t.Match);
            } else if (t.Op == opJump) {
                pc = static_cast<size_t>(t.Match);
            } else {
                ApplyOperator(st, t);
            }
        }
        Outputs.assign(OutputCount_, 0.0);
        for (int32_t j = OutputCount_ - 1; j >= 0; --j) Outputs[j] = st.Pop();
        return;
    }

    struct TRange {
        size_t Pos, End;
    };
    std::array<std::byte, 1024> buffer;
    std::pmr::monotonic_buffer_resource memory(buffer.data(), buffer.size());
    std::pmr::vector<TRange> frames(&memory);
    std::pmr::vector<TRange> procs(&memory);
    size_t pos = 0, end = Program_.size();
    auto runProc = [&](const TRange& proc) {
        frames.push_back({pos, end});
        pos = proc.Pos;
        end = proc.End;
    };

    for (;;) {
        while (pos >= end && !frames.empty()) {
            pos = frames.back().Pos;
            end = frames.back().End;
            frames.pop_back();
        }
        if (pos >= end) break;
        const TToken& t = Program_[pos++];
        switch (t.Op) {
            case opOpen: {
                const size_t match = std::min<size_t>(static_cast<size_t>(t.Match), end);
                procs.push_back({pos, match});
                pos = match;
                break;
            }
            case opClose: break;
            case opIf: {
                const int32_t test = st.PopInt();
                const bool run = test == 1 && !procs.empty();
                const TRange chosen = run ? procs[0] : TRange{0, 0};
                procs.clear();
                if (run) runProc(chosen);
                break;
            }
            case opIfelse: {
                const int32_t test = st.PopInt();
                const bool run = procs.size() >= 2;
                const TRange chosen = run ? procs[test == 1 ? 0 : 1] : TRange{0, 0};
                procs.clear();
                if (run) runProc(chosen);
                break;
            }
            default: ApplyOperator(st, t); break;
        }
    }

    Outputs.assign(OutputCount_, 0.0);
    for (int32_t j = OutputCount_ - 1; j >= 0; --j) Outputs[j] = st.Pop();
}

}  // namespace brinvale
