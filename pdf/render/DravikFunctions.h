// PDF functions: sampled (type 0), exponential (type 2), stitching (type 3) and PostScript calculator
// (type 4), read from a function dictionary or stream and evaluated for tint transforms and shadings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/DravikStructure.h"
#include "platform/PlatformErrors.h"

namespace brinvale {

using TPDFDoubleArray = std::vector<double>;

// Raised by TPDFFunction::Evaluate for arithmetic faults (division by zero, logarithm or root of a negative
// number, a sampled function that cannot be decoded). The renderer turns it into its error text.
class EPDFFunctionError : public Exception {
public:
    using Exception::Exception;
};

// Limits on function objects read from a file; the fuzzers use tighter ones.
struct TPDFFunctionLimits {
    // Stitching functions nest at most this deep; deeper sub-functions (and any that refer back to a
    // function being read) become missing entries. Real files nest two or three levels.
    int32_t MaxNesting = 16;
    // At most this many functions are read for one top-level function: a /Functions array that names the
    // same stitching function a thousand times at every level would otherwise grow exponentially.
    int32_t MaxFunctions = 1024;
    // A shading samples a function at most this many times (its step count); sampled functions with a
    // huge /Size or deep stitching would otherwise ask for millions of colour stops. 4096 stops are far
    // finer than any gradient needs on screen.
    int32_t MaxStepCount = 4096;
    // The calculator's operand stack: 100 is the depth Acrobat and poppler give PostScript calculator
    // functions, so programs are written within it. Pushes beyond it are dropped.
    int32_t MaxCalculatorStack = 100;

    static TPDFFunctionLimits ForFuzzing() {
        TPDFFunctionLimits limits;
        limits.MaxNesting = 6;
        limits.MaxFunctions = 64;
        limits.MaxStepCount = 512;
        return limits;
    }
};

// Base of the four kinds. A function keeps a borrowed pointer to its dictionary and never writes to the
// document. Create functions with CreateFromObject; the caller owns the result.
class TPDFFunction {
public:
    virtual ~TPDFFunction();
    TPDFFunction(const TPDFFunction&) = delete;
    TPDFFunction& operator=(const TPDFFunction&) = delete;

    // Obj (a dictionary, or a stream whose dictionary is used; a reference is resolved first) made into the
    // function its /FunctionType names; null for anything else. Never raises.
    static std::unique_ptr<TPDFFunction> CreateFromObject(TPDFObject* Obj, const TResolveObjectEvent& OnResolveObject,
                                                          const TPDFFunctionLimits& Limits = TPDFFunctionLimits());

    // Evaluates the function. Missing inputs read as 0. Outputs is resized by the kind (a stitching
    // function leaves it to the sub-function it picks, and leaves it as it was when it picks none).
    // Raises EPDFFunctionError for the arithmetic faults named above.
    virtual void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) const = 0;
    // Convenience form for one input.
    TPDFDoubleArray Evaluate(double Input) const;

    TPDFDictionary* Dictionary() const { return Dictionary_; }
    // Decoded data of a function stream; empty for a dictionary.
    const std::string& ProgramData() const;
    const TPDFDoubleArray& Domain() const { return Domain_; }
    const TPDFDoubleArray& Range() const { return Range_; }
    int32_t InputCount() const { return InputCount_; }
    int32_t OutputCount() const { return OutputCount_; }
    // How many colour stops a shading samples from this function: at least 2, at most the limit.
    int32_t StepCount() const { return StepCount_; }
    // The /FunctionType of the kind: 0, 2, 3 or 4.
    virtual int32_t FunctionType() const = 0;
    // Appends the inputs strictly between Lo and Hi where the function may jump (the bounds of a stitching
    // function and those of its parts), unsorted, until Out holds Max values. A shading puts its colour
    // stops on both sides of each, so that a jump stays sharp however the rest is sampled.
    virtual void AppendBreaks(double Lo, double Hi, std::vector<double>& Out, size_t Max) const;

    TResolveObjectEvent OnResolveObject;

protected:
    struct TLoadContext;
    TPDFFunction(TPDFObject* Obj, TLoadContext& Context);

    // Key readers used by every kind; each resolves an indirect value first.
    // A missing key or a non-array gives an empty array; a non-numeric item reads as 0.
    TPDFDoubleArray ReadNumberArray(const char* Key) const;
    double ReadNumber(const char* Key, double Default) const;
    int32_t ReadInteger(const char* Key, int32_t Default) const;  // rounded, saturated to 32 bits
    TPDFObject* ReadValue(const char* Key) const;
    void SetStepCount(double Steps, const TLoadContext& Context);

    TPDFDictionary* Dictionary_ = nullptr;
    std::shared_ptr<const std::string> ProgramData_;  // shared between functions that read the same stream
    TPDFDoubleArray Domain_;
    TPDFDoubleArray Range_;
    int32_t InputCount_ = 0;
    int32_t OutputCount_ = 0;
    int32_t StepCount_ = 2;

private:
    friend struct TPDFFunctionFactory;
};

// Type 0: a table of samples, interpolated multilinearly between the samples around the point (functions
// with very many inputs take the nearest sample).
class TPDFType0Function final : public TPDFFunction {
public:
    void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) const override;
    int32_t FunctionType() const override { return 0; }
    const TPDFDoubleArray& Size() const { return Size_; }
    int32_t BitsPerSample() const { return BitsPerSample_; }
    int32_t Order() const { return Order_; }
    const TPDFDoubleArray& Encode() const { return Encode_; }
    const TPDFDoubleArray& Decode() const { return Decode_; }

private:
    friend struct TPDFFunctionFactory;
    TPDFType0Function(TPDFObject* Obj, TLoadContext& Context);
    TPDFDoubleArray Size_;
    int32_t BitsPerSample_ = 0;
    int32_t Order_ = 1;
    TPDFDoubleArray Encode_;
    TPDFDoubleArray Decode_;
};

// Type 2: C0 + x^N × (C1 − C0) per output.
class TPDFType2Function final : public TPDFFunction {
public:
    void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) const override;
    int32_t FunctionType() const override { return 2; }
    const TPDFDoubleArray& C0() const { return C0_; }
    const TPDFDoubleArray& C1() const { return C1_; }
    double N() const { return N_; }

private:
    friend struct TPDFFunctionFactory;
    TPDFType2Function(TPDFObject* Obj, TLoadContext& Context);
    TPDFDoubleArray C0_;
    TPDFDoubleArray C1_;
    double N_ = 1;
};

// Type 3: one sub-function per subdomain of the Domain, chosen by Bounds. A subdomain holds its lower
// bound and not its upper one (the last holds both ends), so an input on a bound takes the function after it.
class TPDFType3Function final : public TPDFFunction {
public:
    void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) const override;
    int32_t FunctionType() const override { return 3; }
    // /Bounds with the upper end of the Domain appended.
    const TPDFDoubleArray& Bounds() const { return Bounds_; }
    const TPDFDoubleArray& Encode() const { return Encode_; }
    int32_t FunctionCount() const { return static_cast<int32_t>(Functions_.size()); }
    // Null for an entry that could not be read.
    const TPDFFunction* GetFunction(int32_t Index) const;
    void AppendBreaks(double Lo, double Hi, std::vector<double>& Out, size_t Max) const override;

private:
    friend struct TPDFFunctionFactory;
    TPDFType3Function(TPDFObject* Obj, TLoadContext& Context);
    TPDFDoubleArray Bounds_;
    TPDFDoubleArray Encode_;
    std::vector<std::unique_ptr<TPDFFunction>> Functions_;
};

// Type 4: a PostScript calculator program, tokenised once when it is read (and, when its procedures all
// stand before their if or ifelse, flattened into a list with forward jumps); every evaluation starts
// with an empty operand stack.
class TPDFType4Function final : public TPDFFunction {
public:
    void Evaluate(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) const override;
    int32_t FunctionType() const override { return 4; }

    struct TToken {
        int32_t Op = 0;         // an operator code, or one of the codes for a number and the braces
        int32_t Match = 0;      // for "{": index just past its matching "}" (or the program's end); for a
                                // jump of the flat form, where it goes
        double Value = 0;       // for a number
    };

private:
    friend struct TPDFFunctionFactory;
    TPDFType4Function(TPDFObject* Obj, TLoadContext& Context);
    void Compile(const std::string& Text);
    bool Flatten(size_t Pos, size_t End, int32_t Depth, std::vector<TToken>& Out) const;
    std::vector<TToken> Program_;
    // The flat form, when Flattened_: "{" ... "}" if and "{" ... "}" "{" ... "}" ifelse as forward jumps.
    std::vector<TToken> Flat_;
    bool Flattened_ = false;
    int32_t MaxStack_ = 100;
};

}  // namespace brinvale
