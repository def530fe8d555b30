// brinvale-register [--machine]: lists the virtual printer for this user and, when Ghostscript is
// installed, writes its key to the machine hive. --machine does only the second part (run it as the
// administrator when the machine hive is not writable for the user).
// Exit codes: 0 done, 1 the printer cannot be listed, 3 the machine key cannot be written, 2 usage.
#include <cstdio>
#include <string_view>

#include "helper/PrinterRegistration.h"

int main(int argc, char** argv) {
    using namespace brinvale;
    const bool machineOnly = argc == 2 && std::string_view(argv[1]) == "--machine";
    if (argc > 2 || (argc == 2 && !machineOnly)) {
        std::fprintf(stderr, "Usage: brinvale-register [--machine]\n");
        return 2;
    }
    if (!machineOnly && !RegisterVirtualPrinter()) {
        std::fprintf(stderr, "brinvale-register: BrinvalePDF Writer cannot be listed in win.ini\n");
        return 1;
    }
    switch (RegisterGhostscriptKey(GhostscriptInstalled())) {
        case TGhostscriptRegistration::NotInstalled:
            std::fprintf(stderr, "brinvale-register: Ghostscript (gs) is not installed; the program needs it\n");
            return 0;
        case TGhostscriptRegistration::Failed:
            std::fprintf(stderr, "brinvale-register: the Ghostscript key cannot be written to the machine hive\n");
            return 3;
        default:
            return 0;
    }
}
