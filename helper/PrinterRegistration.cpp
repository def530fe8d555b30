#include "helper/PrinterRegistration.h"

#include <string>

#include "platform/PlatformProcess.h"
#include "platform/PlatformProfile.h"
#include "platform/PlatformRegistry.h"

namespace brinvale {
namespace {

constexpr std::u16string_view kPrinterName = u"BrinvalePDF Writer";

bool PrinterListed() {
    for (const TPrinterInfo& printer : GetInstalledPrinters())
        if (printer.Name == kPrinterName) return true;
    return false;
}

}  // namespace

bool RegisterVirtualPrinter() {
    if (PrinterListed()) return true;
    const std::u16string entry = std::u16string(kVirtualPrinterDriver) + u"," + std::u16string(kVirtualPrinterPort);
    return WriteProfileString(u"Devices", kPrinterName, entry) && PrinterListed();
}

TGhostscriptRegistration RegisterGhostscriptKey(bool ghostscriptInstalled) {
    if (!ghostscriptInstalled) return TGhostscriptRegistration::NotInstalled;
    try {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        if (registry.KeyExists(kGhostscriptMachineKey)) return TGhostscriptRegistration::AlreadyThere;
        return registry.OpenKey(kGhostscriptMachineKey, true) ? TGhostscriptRegistration::Written
                                                              : TGhostscriptRegistration::Failed;
    } catch (const ERegistryException&) {
        return TGhostscriptRegistration::Failed;
    }
}

bool GhostscriptInstalled() { return !FindExecutable("gs").empty(); }

}  // namespace brinvale
