// A command-line driver of the interface object, for checks by outside tools (pdfinfo, qpdf, exiftool):
//
//   pdfprobe info FILE [PASSWORD]                      page count, version and information fields
//   pdfprobe roundtrip IN OUT [PASSWORD]               load and save
//   pdfprobe set IN OUT FIELD=VALUE...                 set information fields (0 version, 1 Author,
//                                                      2 Title, 3 Subject, 4 Keywords, 5 Creator,
//                                                      6 Producer) and save
//   pdfprobe encrypt IN OUT LEVEL OWNERPW USERPW PERMS encrypt at level 0..3 and save; PERMS is eight
//                                                      0/1 flags: print, copy, change, annotate, fill
//                                                      forms, accessibility, assemble, high-quality print
//   pdfprobe text IN OUT PAGE FONT SIZE X Y TEXT...    draw TEXT (the words joined by spaces) on PAGE and
//                                                      save; IN "-" is a new blank page. FONT is 0..13 for
//                                                      the built-in fonts or an installed family with its
//                                                      options ("Liberation Sans [Bold] {1250}"), embedded
//                                                      when the font permits it. X, Y in points from the
//                                                      bottom left; SIZE in points
//   pdfprobe textwidth FONT SIZE TEXT...               the width of TEXT in points
//   pdfprobe render IN PAGE DPI OUT [PASSWORD] [--format N]
//                                                      render page PAGE (1-based) with the interface
//                                                      object's render command in format N (0 BMP, 1 JPEG,
//                                                      2 WMF, 3 EMF, 4 EPS, 5 PNG, 6 GIF, 7 TIFF, 8 GDI+
//                                                      metafile, 9 HTML, 10 bilevel TIFF); without
//                                                      --format the extension of OUT decides (.bmp .jpg
//                                                      .wmf .emf .eps .png .gif .tif .html; others BMP)
//   pdfprobe renderhtml IN PAGE DPI OUT.html           the same page as an HTML page with a canvas script
//   pdfprobe renderpages IN FIRST LAST DPI OUTDIR      render pages FIRST..LAST (LAST 0: to the end) in one
//                                                      process, as BMP files OUTDIR/page-N.bmp; OUTDIR
//                                                      /dev/null renders and throws the images away
//
// render and renderhtml write what was drawn; a rendering failure's text goes to standard error and the
// exit code is then 2. A render that draws nothing (a page that does not exist, an unknown format, a
// resolution not above 0, a page too large) leaves no file: the picture goes to a temporary file beside
// OUT that is renamed to OUT only once it is complete. renderpages does the same for each page. What a
// render skipped or read in part goes to standard error as "warning: " lines ("page N: warning: " for
// renderpages) and leaves the exit code as it is.
//
// Arguments and output are UTF-8. Exit code 0 on success; 2 on a failed command, with the interface
// object's last-error code and its text on standard error ("401: the data is not a readable PDF file"),
// or, where the object leaves no code, "pdfprobe: " and what failed; 1 for a wrong command line.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pdf/core/Dravik0816.h"
#include "pdf/core/DravikUnicode.h"
#include "platform/PlatformStream.h"

namespace {

using brinvale::TDravik0816;

constexpr int kExitFailed = 2;
constexpr int kExitUsage = 1;

constexpr const char* kUsage =
    "usage: pdfprobe info FILE [PASSWORD]\n"
    "       pdfprobe roundtrip IN OUT [PASSWORD]\n"
    "       pdfprobe set IN OUT FIELD=VALUE...\n"
    "       pdfprobe encrypt IN OUT LEVEL OWNERPW USERPW PERMS\n"
    "       pdfprobe text IN OUT PAGE FONT SIZE X Y TEXT...\n"
    "       pdfprobe textwidth FONT SIZE TEXT...\n"
    "       pdfprobe render IN PAGE DPI OUT [PASSWORD] [--format N]\n"
    "       pdfprobe renderhtml IN PAGE DPI OUT.html\n"
    "       pdfprobe renderpages IN FIRST LAST DPI OUTDIR|/dev/null\n";

// Information fields 1..8 with the names printed by "info".
constexpr const char* kFieldNames[] = {"Author",   "Title",    "Subject",      "Keywords",
                                       "Creator",  "Producer", "CreationDate", "ModDate"};

std::u16string Wide(std::string_view Utf8) {
    std::u16string text;
    brinvale::UTF8ToWideString(Utf8, text);
    return text;
}

int Usage() {
    std::cerr << kUsage;
    return kExitUsage;
}

int Failed(const TDravik0816& Dravik) {
    const std::string_view text = brinvale::DravikErrorText(Dravik.LastError());
    std::cerr << Dravik.LastError() << (text.empty() ? "" : ": ") << text << "\n";
    return kExitFailed;
}

// A failure the interface object leaves no error code for (a save, a page or font that is not there).
int Failed(const std::string& What) {
    std::cerr << "pdfprobe: " << What << "\n";
    return kExitFailed;
}

// A save that may have damaged the file says so instead of the plain refusal.
int SaveFailed(const TDravik0816& Dravik, std::string_view Path) {
    return Failed(Dravik.SaveErrorText().empty() ? "cannot write " + std::string(Path) : Dravik.SaveErrorText());
}

bool ParseInt(std::string_view Text, int32_t& Value) {
    const char* end = Text.data() + Text.size();
    const auto [ptr, ec] = std::from_chars(Text.data(), end, Value);
    return ec == std::errc() && ptr == end && !Text.empty();
}

int Info(const std::vector<std::string_view>& Args) {
    if (Args.size() < 1 || Args.size() > 2) return Usage();
    TDravik0816 dravik;
    if (!dravik.LoadFromFile(Wide(Args[0]), Args.size() > 1 ? Wide(Args[1]) : u"")) return Failed(dravik);
    std::cout << "Pages: " << dravik.GetPageCount() << "\n";
    std::cout << "Version: " << brinvale::WideStringToUTF8(dravik.GetInfoField(0)) << "\n";
    for (int32_t i = 1; i <= 8; ++i)
        std::cout << kFieldNames[i - 1] << ": " << brinvale::WideStringToUTF8(dravik.GetInfoField(i)) << "\n";
    return 0;
}

int Roundtrip(const std::vector<std::string_view>& Args) {
    if (Args.size() < 2 || Args.size() > 3) return Usage();
    TDravik0816 dravik;
    if (!dravik.LoadFromFile(Wide(Args[0]), Args.size() > 2 ? Wide(Args[2]) : u"")) return Failed(dravik);
    if (!dravik.SaveToFile(Wide(Args[1]))) return SaveFailed(dravik, Args[1]);
    return 0;
}

int Set(const std::vector<std::string_view>& Args) {
    if (Args.size() < 3) return Usage();
    struct TAssignment {
        int32_t Field;
        std::u16string Value;
    };
    std::vector<TAssignment> assignments;
    for (size_t i = 2; i < Args.size(); ++i) {
        const size_t eq = Args[i].find('=');
        int32_t field = 0;
        if (eq == std::string_view::npos || !ParseInt(Args[i].substr(0, eq), field)) return Usage();
        assignments.push_back({field, Wide(Args[i].substr(eq + 1))});
    }
    TDravik0816 dravik;
    if (!dravik.LoadFromFile(Wide(Args[0]), u"")) return Failed(dravik);
    for (const TAssignment& a : assignments)
        if (!dravik.SetInfoField(a.Field, a.Value))
            return dravik.LastError() ? Failed(dravik) : Failed("field " + std::to_string(a.Field) + " does not take that value");
    if (!dravik.SaveToFile(Wide(Args[1]))) return SaveFailed(dravik, Args[1]);
    return 0;
}

int Encrypt(const std::vector<std::string_view>& Args) {
    if (Args.size() != 6) return Usage();
    int32_t level = 0;
    const std::string_view perms = Args[5];
    if (!ParseInt(Args[2], level) || perms.size() != 8 || perms.find_first_not_of("01") != std::string_view::npos)
        return Usage();
    const auto flag = [&](size_t i) { return perms[i] == '1' ? 1 : 0; };
    TDravik0816 dravik;
    if (!dravik.LoadFromFile(Wide(Args[0]), u"")) return Failed(dravik);
    const int32_t packed = dravik.PackPermissions(flag(0), flag(1), flag(2), flag(3), flag(4), flag(5),
                                                  flag(6), flag(7));
    if (!dravik.ApplyEncryption(Wide(Args[3]), Wide(Args[4]), level, packed)) return Failed(dravik);
    if (!dravik.SaveToFile(Wide(Args[1]))) return SaveFailed(dravik, Args[1]);
    return 0;
}

// ---- text ----

bool ParseDouble(std::string_view Text, double& Value) {
    const char* end = Text.data() + Text.size();
    const auto [ptr, ec] = std::from_chars(Text.data(), end, Value);
    return ec == std::errc() && ptr == end && !Text.empty();
}

std::string JoinWords(const std::vector<std::string_view>& Args, size_t First) {
    std::string text;
    for (size_t i = First; i < Args.size(); ++i) {
        if (i > First) text += ' ';
        text += Args[i];
    }
    return text;
}

// A built-in font by number, else an installed font: embedded when it permits it, else not embedded.
bool SelectFont(TDravik0816& Dravik, std::string_view Font) {
    int32_t index = 0;
    if (ParseInt(Font, index)) return Dravik.AddBuiltInFont(index) != 0;
    if (Dravik.AddInstalledFont(Wide(Font), 1)) return true;
    return Dravik.AddInstalledFont(Wide(Font), 0) != 0;
}

int Text(const std::vector<std::string_view>& Args) {
    if (Args.size() < 8) return Usage();
    int32_t page = 0;
    double size = 0, x = 0, y = 0;
    if (!ParseInt(Args[2], page) || !ParseDouble(Args[4], size) || !ParseDouble(Args[5], x) ||
        !ParseDouble(Args[6], y))
        return Usage();
    TDravik0816 dravik;
    if (Args[0] != "-" && !dravik.LoadFromFile(Wide(Args[0]), u"")) return Failed(dravik);
    if (!dravik.SetCurrentPage(page)) return Failed("there is no page " + std::string(Args[2]));
    if (!SelectFont(dravik, Args[3])) return Failed("the font " + std::string(Args[3]) + " cannot be added");
    if (!dravik.SetTextSize(size) || !dravik.DrawTextAt(x, y, Wide(JoinWords(Args, 7)))) return Failed(dravik);
    if (!dravik.SaveToFile(Wide(Args[1]))) return SaveFailed(dravik, Args[1]);
    return 0;
}

int TextWidth(const std::vector<std::string_view>& Args) {
    if (Args.size() < 3) return Usage();
    double size = 0;
    if (!ParseDouble(Args[1], size)) return Usage();
    TDravik0816 dravik;
    if (!SelectFont(dravik, Args[0])) return Failed("the font " + std::string(Args[0]) + " cannot be added");
    if (!dravik.SetTextSize(size)) return Failed(dravik);
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, dravik.GetTextWidth(Wide(JoinWords(Args, 2))));
    std::cout << std::string_view(buffer, ec == std::errc() ? static_cast<size_t>(end - buffer) : 0) << "\n";
    return 0;
}

// ---- rendering ----

// The output format an OUT file name asks for by its extension; BMP for any other.
int32_t FormatOfName(std::string_view Name) {
    const size_t dot = Name.rfind('.');
    if (dot == std::string_view::npos) return 0;
    std::string ext(Name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    static const std::pair<const char*, int32_t> kExtensions[] = {
        {"bmp", 0}, {"jpg", 1}, {"jpeg", 1}, {"wmf", 2}, {"emf", 3}, {"eps", 4},  {"png", 5},
        {"gif", 6}, {"tif", 7}, {"tiff", 7}, {"html", 9}, {"htm", 9}};
    for (const auto& [e, format] : kExtensions)
        if (ext == e) return format;
    return 0;
}

// A file written through a small buffer of its own, so that a page's picture goes to the file without
// first being gathered whole in memory (a copy into fresh pages, per page) nor a system call per row.
// The bytes go to a temporary file beside Path that only Commit renames to Path, so a failed render leaves
// no file (nor a half-written one) under that name; the temporary file goes with the stream otherwise. A
// name that is there and is no regular file (/dev/null) is written directly.
class TFileOutStream final : public brinvale::TStream {
public:
    explicit TFileOutStream(std::string Path) : Path_(std::move(Path)) {
        // A symbolic link stays: the file it names is the one replaced.
        if (char* real = realpath(Path_.c_str(), nullptr)) {
            Path_ = real;
            free(real);
        }
        struct stat st;
        if (stat(Path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            Fd_ = open(Path_.c_str(), O_WRONLY | O_CLOEXEC);
        } else {
            Temp_ = Path_ + ".XXXXXX";
            Fd_ = mkostemp(Temp_.data(), O_CLOEXEC);
            if (Fd_ < 0) {
                // No name beside it (a name at the length limit, say): written under its own name.
                Temp_.clear();
                Fd_ = open(Path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            }
        }
        Buffer_.reserve(kCapacity);
    }
    ~TFileOutStream() override {
        if (Fd_ >= 0) close(Fd_);
        if (!Temp_.empty()) unlink(Temp_.c_str());
    }
    TFileOutStream(const TFileOutStream&) = delete;
    TFileOutStream& operator=(const TFileOutStream&) = delete;
    bool IsOpen() const { return Fd_ >= 0; }
    // Whether every byte reached the file, it closed cleanly and now stands under its name.
    bool Commit() {
        Flush();
        const bool closed = Fd_ >= 0 && close(Fd_) == 0;
        Fd_ = -1;
        if (!closed || Failed_) return false;
        if (Temp_.empty()) return true;
        // mkostemp makes the file for its owner alone; a picture is as readable as any other new file.
        const mode_t mask = umask(0);
        umask(mask);
        if (chmod(Temp_.c_str(), 0666 & ~mask) != 0 || rename(Temp_.c_str(), Path_.c_str()) != 0) return false;
        Temp_.clear();
        return true;
    }

    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void* Buffer, int32_t Count) override {
        if (Failed_ || Count <= 0) return 0;
        if (Buffer_.size() + static_cast<size_t>(Count) > kCapacity) Flush();
        if (static_cast<size_t>(Count) >= kCapacity) return WriteOut(static_cast<const char*>(Buffer), Count) ? Count : 0;
        Buffer_.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
        return Count;
    }
    int64_t Seek(int64_t Offset, brinvale::TSeekOrigin Origin) override {
        Flush();
        const int whence = Origin == brinvale::TSeekOrigin::soBeginning ? SEEK_SET
                           : Origin == brinvale::TSeekOrigin::soCurrent ? SEEK_CUR
                                                                         : SEEK_END;
        return lseek(Fd_, Offset, whence);
    }
    void SetSize(int64_t NewSize) override {
        Flush();
        if (ftruncate(Fd_, NewSize) != 0) Failed_ = true;
    }

private:
    static constexpr size_t kCapacity = size_t{64} << 10;

    bool WriteOut(const char* Bytes, size_t Count) {
        while (Count > 0 && !Failed_) {
            const ssize_t n = write(Fd_, Bytes, Count);
            if (n <= 0) {
                Failed_ = true;
                break;
            }
            Bytes += n;
            Count -= static_cast<size_t>(n);
        }
        return !Failed_;
    }
    void Flush() {
        if (!Buffer_.empty()) WriteOut(Buffer_.data(), Buffer_.size());
        Buffer_.clear();
    }

    std::string Path_;
    std::string Temp_;  // empty when writing to Path_ itself, or once renamed
    int Fd_ = -1;
    bool Failed_ = false;
    std::string Buffer_;
};

// The warnings of the last render, each on a line of standard error after Prefix.
void PrintRenderWarnings(const TDravik0816& Dravik, const std::string& Prefix) {
    for (const std::string& w : Dravik.RenderWarnings()) std::cerr << Prefix << "warning: " << w << "\n";
}

// A render that drew nothing: its text, and no file.
int RenderFailed(const TDravik0816& Dravik) {
    std::cerr << (Dravik.RenderErrorText().empty() ? "pdfprobe: nothing was rendered" : Dravik.RenderErrorText()) << "\n";
    return kExitFailed;
}

// Renders one page in Format (0 BMP, 9 HTML) into the file Out.
int RenderTo(const std::vector<std::string_view>& Args, int32_t Format, size_t MaxArgs) {
    if (Args.size() < 4 || Args.size() > MaxArgs) return Usage();
    int32_t page = 0;
    double dpi = 0;
    if (!ParseInt(Args[1], page) || !ParseDouble(Args[2], dpi)) return Usage();
    TDravik0816 dravik;
    if (!dravik.LoadFromFile(Wide(Args[0]), Args.size() > 4 ? Wide(Args[4]) : u"")) return Failed(dravik);
    brinvale::TMemoryStream stream;
    const int32_t written = dravik.RenderPageImage(dpi, page, Format, stream);
    PrintRenderWarnings(dravik, "");
    if (!written) return RenderFailed(dravik);
    // What was drawn is kept also when the page's content failed part of the way.
    TFileOutStream out{std::string(Args[3])};
    bool wrote = out.IsOpen();
    try {
        if (wrote) out.WriteString(stream.Bytes());
    } catch (const std::exception&) {
        wrote = false;
    }
    if (!wrote || !out.Commit()) {
        std::cerr << "pdfprobe: cannot write " << Args[3] << "\n";
        return kExitFailed;
    }
    if (!dravik.RenderErrorText().empty()) {
        std::cerr << dravik.RenderErrorText() << "\n";
        return kExitFailed;
    }
    return 0;
}

int Render(std::vector<std::string_view> Args) {
    int32_t format = -1;
    for (size_t i = 0; i < Args.size(); ++i) {
        if (Args[i] != "--format") continue;
        if (i + 1 >= Args.size() || !ParseInt(Args[i + 1], format) || format < 0) return Usage();
        Args.erase(Args.begin() + static_cast<std::ptrdiff_t>(i), Args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        break;
    }
    if (format < 0) format = Args.size() >= 4 ? FormatOfName(Args[3]) : 0;
    return RenderTo(Args, format, 5);
}
int RenderHTML(const std::vector<std::string_view>& Args) { return RenderTo(Args, 9, 4); }

// Renders a page range of one loaded document, the way a batch renderer does. A page that fails is reported
// and the rest are still rendered; the exit code then says so. A range that runs past the last page (or a
// document without pages) fails at the first page that is not there, which is reported once.
int RenderPages(const std::vector<std::string_view>& Args) {
    if (Args.size() != 5) return Usage();
    int32_t first = 0, last = 0;
    double dpi = 0;
    if (!ParseInt(Args[1], first) || !ParseInt(Args[2], last) || !ParseDouble(Args[3], dpi) || first < 1 ||
        (last != 0 && last < first))
        return Usage();
    TDravik0816 dravik;
    if (!dravik.LoadFromFile(Wide(Args[0]), u"")) return Failed(dravik);
    const int32_t count = dravik.GetPageCount();
    // "To the end" asks for at least the first page, which is then there or not.
    if (last == 0) last = std::max(count, first);
    const bool discard = Args[4] == "/dev/null";
    int result = 0;
    for (int32_t page = first; page <= last; ++page) {
        const std::string path = discard ? std::string(Args[4])
                                         : std::string(Args[4]) + "/page-" + std::to_string(page) + ".bmp";
        TFileOutStream out(path);
        if (!out.IsOpen()) {
            std::cerr << "pdfprobe: cannot write " << path << "\n";
            return kExitFailed;
        }
        const int32_t written = dravik.RenderPageImage(dpi, page, 0, out);
        PrintRenderWarnings(dravik, "page " + std::to_string(page) + ": ");
        if (!written || !dravik.RenderErrorText().empty()) {
            std::cerr << "page " << page << ": " << dravik.RenderErrorText() << "\n";
            result = kExitFailed;
            // The pages after a missing one are missing too.
            if (page > count) break;
        }
        // A page that drew nothing leaves no file; its temporary file goes with the stream.
        if (written && !out.Commit()) {
            std::cerr << "pdfprobe: cannot write " << path << "\n";
            return kExitFailed;
        }
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string_view command = argv[1];
    const std::vector<std::string_view> args(argv + 2, argv + argc);
    try {
        if (command == "info") return Info(args);
        if (command == "roundtrip") return Roundtrip(args);
        if (command == "set") return Set(args);
        if (command == "encrypt") return Encrypt(args);
        if (command == "text") return Text(args);
        if (command == "textwidth") return TextWidth(args);
        if (command == "render") return Render(args);
        if (command == "renderhtml") return RenderHTML(args);
        if (command == "renderpages") return RenderPages(args);
    } catch (const std::exception& e) {
        // Only the constructor raises, when not even a blank document can be built.
        std::cerr << "pdfprobe: " << e.what() << "\n";
        return kExitFailed;
    }
    return Usage();
}
