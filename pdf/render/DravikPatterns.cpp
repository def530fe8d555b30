#include "pdf/render/DravikPatterns.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "pdf/core/DravikStructure.h"

namespace brinvale {

namespace {

bool ReadNumber(TPDFObject* Obj, double& Value) {
    if (auto* n = PDFCast<TPDFNumeric>(Obj)) {
        Value = n->GetValue();
        return true;
    }
    return false;
}

}  // namespace

TDVKPattern::TDVKPattern(TPDFSimpleColorManager* ColorManager, const TPDFFunctionLimits& FunctionLimits,
                         int64_t MaxPatches)
    : ColorManager_(ColorManager), FunctionLimits_(FunctionLimits), MaxPatches_(MaxPatches) {}

TDVKPattern::~TDVKPattern() = default;

TPDFObject* TDVKPattern::Resolve(TPDFObject* Obj) const { return ResolvePDFObject(Obj, OnResolveObject); }

void TDVKPattern::Load(TPDFDictionary* PatternDict, TPDFStream* PatternStream) {
    Dictionary_ = PatternDict;
    Stream_ = PatternStream;
    Kind_ = KindNone;
    StopCount_ = 0;
    Stops_.clear();
    Breaks_.clear();
    DeviceStops_.clear();
    if (!PatternDict) return;
    Matrix_ = TPDFMatrix();
    if (auto* m = PDFCast<TPDFArray>(Resolve(PatternDict->GetValue("Matrix"))); m && m->Count() == 6) {
        double v[6];
        bool numbers = true;
        for (int32_t i = 0; i < 6; ++i) numbers = numbers && ReadNumber(Resolve(m->GetItem(i)), v[i]);
        if (numbers) Matrix_ = {v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    if (auto* type = PDFCast<TPDFNumeric>(Resolve(PatternDict->GetValue("PatternType")))) {
        if (type->GetValue() == 1) LoadTiling(PatternDict);
        if (type->GetValue() == 2) {
            TPDFObject* shading = Resolve(PatternDict->GetValue("Shading"));
            auto* stream = PDFCast<TPDFStream>(shading);
            auto* dict = stream ? stream->Dictionary() : PDFCast<TPDFDictionary>(shading);
            if (dict) {
                Stream_ = stream;
                LoadShading(dict);
                // A shading pattern paints its background where the shading itself does not; sh does not.
                if (Kind_ != KindNone)
                    if (auto* bg = PDFCast<TPDFArray>(Resolve(dict->GetValue("Background"))); bg && Space_) {
                        std::vector<double> values;
                        for (int32_t i = 0; i < bg->Count() && i < 32; ++i) {
                            double v = 0;
                            ReadNumber(Resolve(bg->GetItem(i)), v);
                            values.push_back(v);
                        }
                        if (int32_t(values.size()) >= Space_->Components()) {
                            Background_ = ColorOf(values.data(), values.size());
                            HasBackground_ = true;
                        }
                    }
            }
        }
        return;
    }
    if (PDFCast<TPDFNumeric>(Resolve(PatternDict->GetValue("ShadingType")))) LoadShading(PatternDict);
}

TPDFRGBColor TDVKPattern::ColorOf(const double* Values, size_t Count) { return Space_->ToRGB(Values, Count); }

bool TDVKPattern::LoadFunctions(TPDFObject* Obj, int32_t Inputs) {
    Functions_.clear();
    Obj = Resolve(Obj);
    const int32_t n = Space_->Components();
    auto one = [&](TPDFObject* item) -> std::unique_ptr<TPDFFunction> {
        item = Resolve(item);
        if (!PDFCast<TPDFDictionary>(item) && !PDFCast<TPDFStream>(item)) return nullptr;
        auto f = TPDFFunction::CreateFromObject(item, OnResolveObject, FunctionLimits_);
        if (!f || f->InputCount() != Inputs) return nullptr;
        return f;
    };
    if (auto* arr = PDFCast<TPDFArray>(Obj)) {
        // One function per colour component, each with one output.
        if (arr->Count() != n) return false;
        for (int32_t i = 0; i < arr->Count(); ++i) {
            auto f = one(arr->GetItem(i));
            if (!f) {
                Functions_.clear();
                return false;
            }
            Functions_.push_back(std::move(f));
        }
        return true;
    }
    auto f = one(Obj);
    if (!f) return false;
    if (f->OutputCount() != n) {
        // Without a Range the outputs are counted by evaluating once.
        if (f->OutputCount() != 0) return false;
        TPDFDoubleArray out;
        f->Evaluate(TPDFDoubleArray(size_t(Inputs), 0.0), out);
        if (int32_t(out.size()) != n) return false;
    }
    Functions_.push_back(std::move(f));
    return true;
}

void TDVKPattern::EvaluateFunctions(const TPDFDoubleArray& Inputs, TPDFDoubleArray& Outputs) {
    if (Functions_.size() == 1) {
        Functions_[0]->Evaluate(Inputs, Outputs);
        return;
    }
    Outputs.assign(Functions_.size(), 0.0);
    for (size_t i = 0; i < Functions_.size(); ++i) {
        Component_.clear();
        Functions_[i]->Evaluate(Inputs, Component_);
        if (!Component_.empty()) Outputs[i] = Component_[0];
    }
}

void TDVKPattern::LoadShading(TPDFDictionary* ShadingDict) {
    Kind_ = KindNone;
    auto* type = PDFCast<TPDFNumeric>(Resolve(ShadingDict->GetValue("ShadingType")));
    if (!type) return;
    const double t = type->GetValue();
    if (t != 1 && t != 2 && t != 3 && t != 4 && t != 5 && t != 6 && t != 7) return;
    Space_ = std::make_unique<TPDFColorSpaceConverter>(ColorManager_, OnResolveObject);
    // Indexed spaces are for mesh vertices without a function only; Pattern spaces never load.
    if (!Space_->Load(ShadingDict->GetValue("ColorSpace"))) return;

    HasShadingBBox_ = false;
    if (auto* box = PDFCast<TPDFArray>(Resolve(ShadingDict->GetValue("BBox"))); box && box->Count() == 4) {
        double v[4];
        bool numbers = true;
        for (int32_t i = 0; i < 4; ++i) numbers = numbers && ReadNumber(Resolve(box->GetItem(i)), v[i]);
        if (numbers) {
            ShadingBBox_ = {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
            HasShadingBBox_ = true;
        }
    }
    if (t == 1) return LoadFunctionBased(ShadingDict);
    if (t == 2 || t == 3) return LoadAxialRadial(ShadingDict, t == 3);
    LoadMesh(ShadingDict, Stream_ && Stream_->Dictionary() == ShadingDict ? Stream_ : nullptr, static_cast<int32_t>(t));
}

void TDVKPattern::LoadAxialRadial(TPDFDictionary* ShadingDict, bool Radial) {
    if (Space_->Family() == "Indexed") return;
    const int32_t coordCount = Radial ? 6 : 4;
    auto* coords = PDFCast<TPDFArray>(Resolve(ShadingDict->GetValue("Coords")));
    if (!coords || coords->Count() != coordCount) return;
    for (int32_t i = 0; i < coordCount; ++i)
        if (!ReadNumber(Resolve(coords->GetItem(i)), Coords_[i])) return;
    // Negative radii have no circle to draw.
    if (Radial && (Coords_[2] < 0 || Coords_[5] < 0)) return;

    Domain_[0] = 0;
    Domain_[1] = 1;
    if (auto* domain = PDFCast<TPDFArray>(Resolve(ShadingDict->GetValue("Domain"))); domain && domain->Count() == 2) {
        double d0, d1;
        if (ReadNumber(Resolve(domain->GetItem(0)), d0) && ReadNumber(Resolve(domain->GetItem(1)), d1)) {
            Domain_[0] = d0;
            Domain_[1] = d1;
        }
    }
    Extend_[0] = Extend_[1] = false;
    if (auto* extend = PDFCast<TPDFArray>(Resolve(ShadingDict->GetValue("Extend"))); extend && extend->Count() == 2) {
        if (auto* start = PDFCast<TPDFBoolean>(Resolve(extend->GetItem(0)))) {
            Extend_[0] = start->GetValue();
            if (auto* end = PDFCast<TPDFBoolean>(Resolve(extend->GetItem(1)))) Extend_[1] = end->GetValue();
        }
    }
    if (!LoadFunctions(ShadingDict->GetValue("Function"), 1)) return;

    Stops_.clear();
    DeviceStops_.clear();
    int32_t count = 2;
    for (const auto& f : Functions_) count = std::max(count, f->StepCount());
    // Spaces whose conversion is not linear (CMYK, CIE, tint transforms) are sampled finely: a ramp
    // between two converted end colours would miss the colours between.
    const std::string& family = Space_->Family();
    MinStops_ = family != "DeviceGray" && family != "DeviceRGB" ? 32 : 2;
    count = std::max(count, MinStops_);
    StopCount_ = std::min(std::max(count, 2), std::max(FunctionLimits_.MaxStepCount, 2));
    // Where the functions may jump, as places along the gradient (0 at the Domain's start, 1 at its end).
    Breaks_.clear();
    const double lo = std::min(Domain_[0], Domain_[1]), hi = std::max(Domain_[0], Domain_[1]);
    const size_t maxBreaks = size_t(std::max(FunctionLimits_.MaxStepCount, 2));
    for (const auto& f : Functions_) f->AppendBreaks(lo, hi, Breaks_, maxBreaks);
    for (double& b : Breaks_) b = (b - Domain_[0]) / (Domain_[1] - Domain_[0]);
    std::erase_if(Breaks_, [](double b) { return !(b > 0 && b < 1); });
    std::sort(Breaks_.begin(), Breaks_.end());
    Breaks_.erase(std::unique(Breaks_.begin(), Breaks_.end()), Breaks_.end());
    // The stops are sampled when they are asked for, and no more of them than the device shows: a page of
    // small gradients each of thousands of samples needs a few dozen of each. The ends are taken now, so
    // that a function that cannot be evaluated fails here.
    StopAt(Domain_[0]);
    StopAt(Domain_[1]);
    Kind_ = Radial ? KindRadial : KindAxial;
}

std::array<double, 3> TDVKPattern::StopAt(double T) {
    Inputs_.assign(1, T);
    Outputs_.clear();
    EvaluateFunctions(Inputs_, Outputs_);
    return ColorOf(Outputs_.data(), Outputs_.size());
}

const std::vector<std::array<double, 3>>& TDVKPattern::Stops() {
    if (Stops_.empty() && (Kind_ == KindAxial || Kind_ == KindRadial)) {
        Stops_.reserve(size_t(StopCount_));
        for (int32_t i = 0; i < StopCount_; ++i)
            Stops_.push_back(StopAt(Domain_[0] + (Domain_[1] - Domain_[0]) * i / (StopCount_ - 1)));
    }
    return Stops_;
}

void TDVKPattern::LoadFunctionBased(TPDFDictionary* ShadingDict) {
    if (Space_->Family() == "Indexed") return;
    FunctionDomain_ = {0, 1, 0, 1};
    if (auto* domain = PDFCast<TPDFArray>(Resolve(ShadingDict->GetValue("Domain"))); domain && domain->Count() == 4) {
        double v[4];
        bool numbers = true;
        for (int32_t i = 0; i < 4; ++i) numbers = numbers && ReadNumber(Resolve(domain->GetItem(i)), v[i]);
        if (numbers) FunctionDomain_ = {v[0], v[1], v[2], v[3]};
    }
    FunctionMatrix_ = TPDFMatrix();
    if (auto* m = PDFCast<TPDFArray>(Resolve(ShadingDict->GetValue("Matrix"))); m && m->Count() == 6) {
        double v[6];
        bool numbers = true;
        for (int32_t i = 0; i < 6; ++i) numbers = numbers && ReadNumber(Resolve(m->GetItem(i)), v[i]);
        if (numbers) FunctionMatrix_ = {v[0], v[1], v[2], v[3], v[4], v[5]};
    }
    if (!LoadFunctions(ShadingDict->GetValue("Function"), 2)) return;
    Kind_ = KindFunction;
}

bool TDVKPattern::FunctionColor(double X, double Y, TPDFRGBColor& Color) {
    if (Kind_ != KindFunction) return false;
    const auto& d = FunctionDomain_;
    if (!(X >= std::min(d[0], d[1]) && X <= std::max(d[0], d[1]) && Y >= std::min(d[2], d[3]) &&
          Y <= std::max(d[2], d[3])))
        return false;
    // Called for every few pixels of a shading: the arrays are kept between calls.
    Inputs_.assign({X, Y});
    EvaluateFunctions(Inputs_, Outputs_);
    Color = ColorOf(Outputs_.data(), Outputs_.size());
    return true;
}

namespace {

// Reads the packed values of a mesh shading's stream, most significant bit first.
class TBitReader {
public:
    explicit TBitReader(const std::string& Data) : Data_(Data) {}
    // False (and nothing read) when fewer than Bits bits are left.
    bool Read(int32_t Bits, uint64_t& Value) {
        if (Bits <= 0 || Bits > 32 || Position_ + uint64_t(Bits) > uint64_t(Data_.size()) * 8) return false;
        Value = 0;
        for (int32_t i = 0; i < Bits;) {
            const uint64_t byte = static_cast<uint8_t>(Data_[Position_ >> 3]);
            const int32_t offset = static_cast<int32_t>(Position_ & 7);
            const int32_t take = std::min(8 - offset, Bits - i);
            Value = (Value << take) | ((byte >> (8 - offset - take)) & ((1u << take) - 1));
            Position_ += take;
            i += take;
        }
        return true;
    }
    // Each vertex and patch begins on a byte.
    void Align() { Position_ = (Position_ + 7) & ~uint64_t{7}; }

private:
    const std::string& Data_;
    uint64_t Position_ = 0;
};

// A mesh vertex before its colour is converted: the point and its colour values (or the parameter t of
// the shading's function).
struct TMeshVertex {
    TPDFPoint Point;
    std::array<double, 32> Values{};
};

TPDFPoint Lerp(const TPDFPoint& A, const TPDFPoint& B, double T) { return {A.x + (B.x - A.x) * T, A.y + (B.y - A.y) * T}; }

}  // namespace

void TDVKPattern::LoadMesh(TPDFDictionary* ShadingDict, TPDFStream* ShadingStream, int32_t Type) {
    Patches_.clear();
    if (!ShadingStream) return;
    const bool hasFunction = ShadingDict->GetValue("Function") != nullptr;
    if (hasFunction) {
        if (Space_->Family() == "Indexed" || !LoadFunctions(ShadingDict->GetValue("Function"), 1)) return;
    }
    const int32_t values = hasFunction ? 1 : Space_->Components();
    if (values < 1 || values > 32) return;
    auto integer = [&](const char* key) {
        double v = 0;
        return ReadNumber(Resolve(ShadingDict->GetValue(key)), v) ? v : -1.0;
    };
    const double coordBits = integer("BitsPerCoordinate"), compBits = integer("BitsPerComponent");
    const double flagBits = Type == 5 ? 0 : integer("BitsPerFlag");
    auto validBits = [](double b) { return b >= 1 && b <= 32 && b == std::floor(b); };
    if (!validBits(coordBits) || !validBits(compBits) || compBits > 16 || (Type != 5 && !validBits(flagBits)))
        return;
    auto* decode = PDFCast<TPDFArray>(Resolve(ShadingDict->GetValue("Decode")));
    if (!decode || decode->Count() < 4 + 2 * values) return;
    std::vector<double> ranges(size_t(4 + 2 * values));
    for (size_t i = 0; i < ranges.size(); ++i)
        if (!ReadNumber(Resolve(decode->GetItem(static_cast<int32_t>(i))), ranges[i])) return;
    int32_t perRow = 0;
    if (Type == 5) {
        const double v = integer("VerticesPerRow");
        if (!(v >= 2) || v > 1e6) return;
        perRow = static_cast<int32_t>(v);
    }

    const std::string data = ShadingStream->GetDecodedData();
    TBitReader reader(data);
    const int32_t cb = static_cast<int32_t>(coordBits), vb = static_cast<int32_t>(compBits);
    const double coordMax = std::ldexp(1.0, cb) - 1, valueMax = std::ldexp(1.0, vb) - 1;
    auto readPoint = [&](TPDFPoint& p) {
        uint64_t x, y;
        if (!reader.Read(cb, x) || !reader.Read(cb, y)) return false;
        p = {ranges[0] + x * (ranges[1] - ranges[0]) / coordMax, ranges[2] + y * (ranges[3] - ranges[2]) / coordMax};
        return true;
    };
    auto readValues = [&](std::array<double, 32>& out) {
        for (int32_t i = 0; i < values; ++i) {
            uint64_t v;
            if (!reader.Read(vb, v)) return false;
            const double lo = ranges[size_t(4 + 2 * i)], hi = ranges[size_t(5 + 2 * i)];
            out[size_t(i)] = lo + v * (hi - lo) / valueMax;
        }
        return true;
    };
    auto readFlag = [&](uint64_t& flag) { return reader.Read(static_cast<int32_t>(flagBits), flag); };
    auto full = [&] { return int64_t(Patches_.size()) >= MaxPatches_; };
    if (Type == 4 || Type == 5) {
        // About a triangle a vertex: room for them at once rather than copying a large mesh as it grows.
        const double vertexBits = std::ceil((flagBits + 2 * coordBits + values * compBits) / 8) * 8;
        const double vertices = double(data.size()) * 8 / vertexBits;
        Patches_.reserve(size_t(std::min(vertices, double(MaxPatches_))));
    }

    TPDFDoubleArray out;
    auto colorOf = [&](const std::array<double, 32>& v) {
        if (Functions_.empty()) return ColorOf(v.data(), size_t(values));
        out.clear();
        EvaluateFunctions({v[0]}, out);
        return ColorOf(out.data(), out.size());
    };
    // A triangle becomes a patch with straight sides and a repeated corner. Coloured through a function,
    // a triangle whose parameter changes much is split first: the function need not be linear.
    const double tSpan = std::abs(ranges[5] - ranges[4]);
    std::function<void(const TMeshVertex&, const TMeshVertex&, const TMeshVertex&, int32_t)> triangle =
        [&](const TMeshVertex& a, const TMeshVertex& b, const TMeshVertex& c, int32_t depth) {
            if (full()) return;
            if (!Functions_.empty() && depth < 3) {
                const double ta = a.Values[0], tb = b.Values[0], tc = c.Values[0];
                const double spread = std::max({ta, tb, tc}) - std::min({ta, tb, tc});
                if (spread > tSpan / 8) {
                    auto mid = [](const TMeshVertex& p, const TMeshVertex& q) {
                        TMeshVertex m;
                        m.Point = Lerp(p.Point, q.Point, 0.5);
                        m.Values[0] = (p.Values[0] + q.Values[0]) / 2;
                        return m;
                    };
                    const TMeshVertex ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
                    triangle(a, ab, ca, depth + 1);
                    triangle(ab, b, bc, depth + 1);
                    triangle(ca, bc, c, depth + 1);
                    triangle(ab, bc, ca, depth + 1);
                    return;
                }
            }
            TPatch patch;
            patch.Triangle = true;
            const TPDFPoint corners[4] = {a.Point, b.Point, c.Point, a.Point};
            for (int32_t side = 0; side < 4; ++side) {
                const TPDFPoint& p = corners[side];
                const TPDFPoint& q = corners[(side + 1) % 4];
                patch.Points[size_t(side * 3)] = p;
                patch.Points[size_t(side * 3 + 1)] = Lerp(p, q, 1.0 / 3);
                patch.Points[size_t(side * 3 + 2)] = Lerp(p, q, 2.0 / 3);
            }
            patch.Colors = {colorOf(a.Values), colorOf(b.Values), colorOf(c.Values), colorOf(a.Values)};
            Patches_.push_back(patch);
        };

    if (Type == 4) {
        TMeshVertex v[3];
        int32_t have = 0;
        while (!full()) {
            uint64_t flag;
            TMeshVertex next;
            if (!readFlag(flag) || !readPoint(next.Point) || !readValues(next.Values)) break;
            reader.Align();
            if (have < 3) {
                // The first vertices of a triangle: their flags do not matter.
                v[have++] = next;
                if (have == 3) triangle(v[0], v[1], v[2], 0);
                continue;
            }
            if (flag == 0) {
                v[0] = next;
                have = 1;
            } else if (flag == 1) {
                v[0] = v[1];
                v[1] = v[2];
                v[2] = next;
                triangle(v[0], v[1], v[2], 0);
            } else if (flag == 2) {
                v[1] = v[2];
                v[2] = next;
                triangle(v[0], v[1], v[2], 0);
            } else {
                break;  // a flag that means nothing: the data is damaged from here on
            }
        }
    } else if (Type == 5) {
        std::vector<TMeshVertex> previous, row;
        while (!full()) {
            TMeshVertex next;
            if (!readPoint(next.Point) || !readValues(next.Values)) break;
            reader.Align();
            row.push_back(next);
            if (int32_t(row.size()) < perRow) continue;
            if (!previous.empty())
                for (int32_t i = 0; i + 1 < perRow; ++i) {
                    triangle(previous[size_t(i)], previous[size_t(i + 1)], row[size_t(i)], 0);
                    triangle(previous[size_t(i + 1)], row[size_t(i + 1)], row[size_t(i)], 0);
                }
            previous.swap(row);
            row.clear();
        }
    } else {
        const bool tensor = Type == 7;
        // A tensor patch's inner controls follow its boundary next to corners 0, 1, 2 and 3 in that order.
        TPatch last;
        std::array<std::array<double, 32>, 4> lastValues{};
        bool haveLast = false;
        while (!full()) {
            uint64_t flag;
            if (!readFlag(flag) || flag > 3 || (flag != 0 && !haveLast)) break;
            TPatch patch;
            patch.Tensor = tensor;
            std::array<std::array<double, 32>, 4> cornerValues{};
            size_t first = 0;
            int32_t firstColor = 0;
            if (flag != 0) {
                // The side shared with the patch before: its points 3f..3f+3 and corners f, f+1.
                const size_t from = size_t(flag) * 3;
                for (size_t i = 0; i < 4; ++i) patch.Points[i] = last.Points[(from + i) % 12];
                cornerValues[0] = lastValues[size_t(flag)];
                cornerValues[1] = lastValues[size_t((flag + 1) % 4)];
                first = 4;
                firstColor = 2;
            }
            bool ok = true;
            for (size_t i = first; i < 12 && ok; ++i) ok = readPoint(patch.Points[i]);
            for (size_t i = 12; tensor && i < 16 && ok; ++i) ok = readPoint(patch.Points[i]);
            for (int32_t c = firstColor; c < 4 && ok; ++c) ok = readValues(cornerValues[size_t(c)]);
            if (!ok) break;
            reader.Align();
            for (size_t c = 0; c < 4; ++c) patch.Colors[c] = colorOf(cornerValues[c]);
            Patches_.push_back(patch);
            last = patch;
            lastValues = cornerValues;
            haveLast = true;
        }
    }
    if (!Patches_.empty()) Kind_ = KindMesh;
}

void TDVKPattern::LoadTiling(TPDFDictionary* PatternDict) {
    // Types 2 (no distortion) and 3 (faster tiling) may paint as type 1 (constant spacing) does: they only
    // allow a reader to adjust the cell or its spacing by up to a device pixel.
    auto* tiling = PDFCast<TPDFNumeric>(Resolve(PatternDict->GetValue("TilingType")));
    if (!tiling || (tiling->GetValue() != 1 && tiling->GetValue() != 2 && tiling->GetValue() != 3)) return;
    auto* box = PDFCast<TPDFArray>(Resolve(PatternDict->GetValue("BBox")));
    if (!box || box->Count() != 4) return;
    double v[4];
    for (int32_t i = 0; i < 4; ++i)
        if (!ReadNumber(Resolve(box->GetItem(i)), v[i])) return;
    // Without both steps there is no lattice to lay the cells on: readers paint nothing with it.
    if (!ReadNumber(Resolve(PatternDict->GetValue("XStep")), XStep_) ||
        !ReadNumber(Resolve(PatternDict->GetValue("YStep")), YStep_))
        return;
    // Cells lie at every whole multiple of the steps, so a negative step places them as its size does.
    XStep_ = std::fabs(XStep_);
    YStep_ = std::fabs(YStep_);
    Kind_ = KindTiling;
    BBox_[0] = std::min(v[0], v[2]);
    BBox_[2] = std::max(v[0], v[2]);
    BBox_[1] = std::min(v[1], v[3]);
    BBox_[3] = std::max(v[1], v[3]);
    PaintType_ = PatternDict->GetInteger("PaintType", 1) == 2 ? 2 : 1;
}

double TDVKPattern::GetCoord(int32_t Index) const {
    const int32_t count = Kind_ == KindRadial ? 6 : 4;
    return Index >= 0 && Index < count ? Coords_[Index] : 0;
}

bool TDVKPattern::GetExtend(int32_t Index) const { return Index >= 0 && Index < 2 ? Extend_[Index] : false; }

double TDVKPattern::GetStopColor(int32_t Stop, int32_t Component) {
    if (Stop < 0 || Stop >= GetStopCount() || Component < 0 || Component > 2) return 0;
    return Stops()[size_t(Stop)][size_t(Component)];
}

namespace {

// Indices of the stops to keep: the first, the last, and wherever a straight ramp from the last kept stop
// would miss a stop in between by more than Tolerance in some channel. One pass: the slopes from the last
// kept stop that still meet every stop passed narrow to an interval per channel, and a ramp to the next
// stop is allowed while its slope lies in all three.
std::vector<size_t> ThinStops(const std::vector<std::array<double, 3>>& Colors, const std::vector<double>& Positions,
                              double Tolerance) {
    const size_t n = Colors.size();
    std::vector<size_t> kept;
    if (n == 0) return kept;
    kept.push_back(0);
    size_t from = 0;
    std::array<double, 3> lo, hi;
    auto reset = [&] {
        lo.fill(-HUGE_VAL);
        hi.fill(HUGE_VAL);
    };
    reset();
    for (size_t e = 1; e < n; ++e) {
        const double span = Positions[e] - Positions[from];
        bool fits = span > 0;
        for (size_t c = 0; c < 3 && fits; ++c) {
            const double slope = (Colors[e][c] - Colors[from][c]) / span;
            fits = slope >= lo[c] && slope <= hi[c];
        }
        if (!fits) {
            kept.push_back(e - 1);
            from = e - 1;
            reset();
        }
        const double run = Positions[e] - Positions[from];
        if (run > 0)
            for (size_t c = 0; c < 3; ++c) {
                lo[c] = std::max(lo[c], (Colors[e][c] - Tolerance - Colors[from][c]) / run);
                hi[c] = std::min(hi[c], (Colors[e][c] + Tolerance - Colors[from][c]) / run);
            }
    }
    if (kept.back() != n - 1) kept.push_back(n - 1);
    return kept;
}

}  // namespace

const TDVKPattern::TGradientStops& TDVKPattern::DeviceStops(double DeviceLength) {
    const int32_t n = GetStopCount();
    // One stop a pixel at most, by classes of lengths a power of two apart: uses at about the same scale
    // share one set, and a page of many sizes builds a handful.
    int32_t budget = n;
    if (DeviceLength + 1 < n) {
        budget = 2;
        while (budget < n && budget < DeviceLength + 1) budget *= 2;
        budget = std::clamp(budget, std::min(MinStops_, n), n);
    }
    auto find = [&](int32_t key) -> TGradientStops* {
        for (const auto& entry : DeviceStops_)
            if (entry.first == key) return entry.second.get();
        return nullptr;
    };
    if (TGradientStops* found = find(budget)) return *found;
    // Half a level: the kept ramps land on the level each stop rounds to, or next to it.
    constexpr double kTolerance = 0.5 / 255;
    // Evenly spaced samples, as many as the device shows (all the function's where it shows them all),
    // and both sides of every place the function may jump at, where two stops meet.
    constexpr double kSide = 1e-9;
    std::vector<std::array<double, 3>> colors;
    std::vector<double> positions;
    colors.reserve(size_t(budget) + 2 * Breaks_.size());
    positions.reserve(colors.capacity());
    auto colorAt = [this](double s) { return StopAt(Domain_[0] + (Domain_[1] - Domain_[0]) * s); };
    auto near = [](const std::array<double, 3>& a, const std::array<double, 3>& b) {
        for (size_t c = 0; c < 3; ++c)
            if (!(std::fabs(a[c] - b[c]) <= kTolerance)) return false;
        return true;
    };
    auto both = [&](double at, const std::array<double, 3>& before, const std::array<double, 3>& after) {
        colors.push_back(before);
        positions.push_back(at);
        // A function that goes on without a jump needs one stop there.
        if (near(before, after)) return;
        colors.push_back(after);
        positions.push_back(at);
    };
    // The ends too: the colour at an end itself (which an extended shading paints beyond it) may differ
    // from the one the gradient comes to, as with a stitching function whose bound is that end.
    both(0, colorAt(0), colorAt(kSide));
    size_t next = 0;
    for (int32_t j = 1; j < budget - 1; ++j) {
        const double s = double(j) / double(budget - 1);
        for (; next < Breaks_.size() && Breaks_[next] <= s; ++next)
            both(Breaks_[next], colorAt(Breaks_[next] - kSide), colorAt(Breaks_[next] + kSide));
        if (positions.back() == s) continue;
        colors.push_back(colorAt(s));
        positions.push_back(s);
    }
    for (; next < Breaks_.size(); ++next)
        both(Breaks_[next], colorAt(Breaks_[next] - kSide), colorAt(Breaks_[next] + kSide));
    both(1, colorAt(1 - kSide), colorAt(1));
    // Each run between two jumps is thinned on its own; the stops on either side of a jump stay.
    auto result = std::make_unique<TGradientStops>();
    for (size_t from = 0, i = 1; i <= positions.size(); ++i) {
        if (i < positions.size() && positions[i] != positions[i - 1]) continue;
        const std::vector<std::array<double, 3>> runColors(colors.begin() + ptrdiff_t(from), colors.begin() + ptrdiff_t(i));
        const std::vector<double> runPositions(positions.begin() + ptrdiff_t(from), positions.begin() + ptrdiff_t(i));
        for (size_t k : ThinStops(runColors, runPositions, kTolerance)) {
            result->Colors.push_back(runColors[k]);
            result->Positions.push_back(runPositions[k]);
        }
        from = i;
    }
    DeviceStops_.emplace_back(budget, std::move(result));
    return *DeviceStops_.back().second;
}

double TDVKPattern::GetBBox(int32_t Index) const { return Index >= 0 && Index < 4 ? BBox_[Index] : 0; }

double TDVKPattern::GetStep(int32_t Index) const {
    if (Index == 0) return XStep_;
    if (Index == 1) return YStep_;
    return 1.0;
}

double TDVKPattern::GetMatrixValue(int32_t Index) const {
    const double values[6] = {Matrix_.a, Matrix_.b, Matrix_.c, Matrix_.d, Matrix_.e, Matrix_.f};
    return Index >= 0 && Index < 6 ? values[Index] : 0;
}

}  // namespace brinvale
