// The files of a print job in the output folder, which the batch and the helper share. The batch has the
// helper print each workbook into a hidden PDF of its own there, ".brinvale-K.pdf" for a random key K, which
// takes the workbook PDF's name only once it is finished. Beside it are the job's lock ".brinvale-K.lock",
// which the batch holds (flock) for as long as the job runs, and what is written beside the PDF while it is
// replaced ("..brinvale-K.pdf." and more: the save's temporary file, the helper's copy from another disk).
// The lock is held before the PDF is made and goes after it, so the files of a job whose lock no one holds
// are of a batch that ended without removing them (killed, or its machine gone down): the next batch into
// the folder removes them, and so does a helper whose batch has ended. A process id in a file would not
// tell: by then it may be another process's.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace brinvale {

class TPendingPdf {
public:
    // Makes the job's lock, held, and its empty PDF in the folder.
    explicit TPendingPdf(std::u16string_view Folder);
    TPendingPdf(const TPendingPdf&) = delete;
    TPendingPdf& operator=(const TPendingPdf&) = delete;
    // Removes the PDF unless it was moved into place, then the lock.
    ~TPendingPdf();

    bool Created() const { return !path_.empty(); }
    // Why it was not: an errno value.
    int Error() const { return error_; }
    std::u16string Name() const;
    // Gives the PDF the workbook PDF's name, replacing an earlier PDF at once and whole; errno tells why it
    // did not.
    bool MoveTo(std::u16string_view Target);

private:
    enum class TMade { Made, Again, Failed };
    TMade Make(const std::string& folder);

    int lock_ = -1;
    std::string lockPath_;
    std::string path_;
    int error_ = 0;
};

// Removes the files of every job in the folder whose lock no one holds.
void RemoveEndedPrintJobs(std::u16string_view Folder);

// Removes the files of the job whose PDF PdfPath is, when no one holds its lock; nothing for another file.
void RemoveEndedPrintJob(const std::filesystem::path& PdfPath);

}  // namespace brinvale
