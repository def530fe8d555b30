#include "helper/OfficeBridgeScript.h"

namespace brinvale {

const std::string_view kOfficeBridgeScript = R"PY(
import os, stat, sys, threading, time

DONE, NO_UNO, UNREACHABLE, REFUSED, EXPORT_FAILED, LOST, PROTECTED, FAILED = 0, 9, 10, 11, 12, 13, 14, 15


def say(text):
    sys.stderr.write("Quorlin.exe: LibreOffice: %s\n" % text)


def pipe_socket(name):
    # LibreOffice puts the socket of a named pipe in /tmp when it may write there, else in /var/tmp.
    folder = "/tmp" if os.access("/tmp", os.W_OK) else "/var/tmp"
    return os.path.join(folder, "OSL_PIPE_%d_%s" % (os.getuid(), name))


def socket_is_private(path):
    # Another user's socket under our name would see every workbook; one open to others, accept them.
    try:
        info = os.lstat(path)
    except OSError:
        return False
    return stat.S_ISSOCK(info.st_mode) and info.st_uid == os.getuid() and info.st_mode & 0o077 == 0


def running(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except OSError:
        return True


def connect(uno, name, wait, watched):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    UnoException = uno.getClass("com.sun.star.uno.Exception")
    deadline = time.monotonic() + wait
    while True:
        if socket_is_private(pipe_socket(name)):
            try:
                return resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % name)
            except UnoException:
                pass
        # An instance that has ended will never answer.
        if time.monotonic() >= deadline or (watched > 0 and not running(watched)):
            return None
        time.sleep(0.05)


def unanswered(name):
    say("no answer on the pipe %s" % name)
    sys.stderr.flush()
    os._exit(UNREACHABLE)


def prop(uno, name, value):
    p = uno.createUnoStruct("com.sun.star.beans.PropertyValue")
    p.Name, p.Value = name, value
    return p


def password_protected(path):
    # Looked at only once LibreOffice has refused the file, which it does, without asking, for a workbook
    # that needs a password: an encrypted Office Open XML package (a compound file holding the
    # "EncryptedPackage" stream), an encrypted Excel 97 workbook (FILEPASS right after the first BOF), or an
    # OpenDocument whose manifest lists encryption data.
    try:
        with open(path, "rb") as f:
            head = f.read(1 << 20)
    except OSError:
        return False
    if head.startswith(b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"):
        if "EncryptedPackage".encode("utf-16-le") in head:
            return True
        bof = head.find(b"\x09\x08\x10\x00\x00\x06\x05\x00")
        return bof >= 0 and head[bof + 20:bof + 22] == b"\x2f\x00"
    if head.startswith(b"PK"):
        import zipfile
        try:
            with zipfile.ZipFile(path) as package:
                with package.open("META-INF/manifest.xml") as manifest:
                    return b"encryption-data" in manifest.read(1 << 20)
        except Exception:
            return False
    return False


def convert(uno, desktop, source, target):
    IllegalArgument = uno.getClass("com.sun.star.lang.IllegalArgumentException")
    IOException = uno.getClass("com.sun.star.io.IOException")
    try:
        source_url, target_url = uno.systemPathToFileUrl(source), uno.systemPathToFileUrl(target)
    except Exception as failure:
        say("no file URL for %r: %s" % (source, failure))
        return REFUSED
    # MacroExecutionMode 0 never runs macros; UpdateDocMode 0 fetches no linked data.
    load = tuple(prop(uno, n, v) for n, v in (("Hidden", True), ("ReadOnly", True),
                                              ("MacroExecutionMode", 0), ("UpdateDocMode", 0)))
    try:
        doc = desktop.loadComponentFromURL(source_url, "_blank", 0, load)
    except (IllegalArgument, IOException) as failure:
        if password_protected(source):
            say("the workbook is password-protected")
            return PROTECTED
        say("cannot open the workbook: %s" % failure.Message)
        return REFUSED
    if doc is None:
        if password_protected(source):
            say("the workbook is password-protected")
            return PROTECTED
        say("cannot open the workbook")
        return REFUSED
    try:
        if not doc.supportsService("com.sun.star.sheet.SpreadsheetDocument"):
            say("the file is not a spreadsheet")
            return REFUSED
        try:
            doc.storeToURL(target_url, (prop(uno, "FilterName", "calc_pdf_Export"),))
        except IOException as failure:
            say("cannot write the PDF: %s" % failure.Message)
            return EXPORT_FAILED
        # The export does not always raise when it wrote nothing.
        if not os.path.isfile(target) or os.path.getsize(target) == 0:
            say("no PDF was written")
            return EXPORT_FAILED
        return DONE
    finally:
        try:
            doc.close(True)
        except Exception:
            try:
                doc.dispose()
            except Exception:
                pass


def main(argv):
    if len(argv) != {"convert": 7, "terminate": 5}.get(argv[1] if len(argv) > 1 else "", -1):
        say("usage: convert PIPE WAIT_MS PID SOURCE TARGET | terminate PIPE WAIT_MS PID")
        return 2
    try:
        import uno
    except ImportError:
        say("Python has no UNO (python3-uno)")
        return NO_UNO
    wait, watched = int(argv[3]) / 1000.0, int(argv[4])
    # A stopped or stuck instance takes the connection and never answers, so its first call blocks for good;
    # the wait bounds the connection and the first call however they block.
    watchdog = threading.Timer(wait, unanswered, (argv[2],))
    watchdog.daemon = True
    watchdog.start()
    ctx = connect(uno, argv[2], wait, watched)
    if ctx is None:
        unanswered(argv[2])
    UnoException = uno.getClass("com.sun.star.uno.Exception")
    Disposed = uno.getClass("com.sun.star.lang.DisposedException")
    try:
        try:
            desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        except UnoException as failure:
            say("the instance failed before the work: %s" % failure.Message)
            return UNREACHABLE
        watchdog.cancel()
        if argv[1] == "terminate":
            try:
                return DONE if desktop.terminate() else LOST
            except UnoException:
                return DONE  # the bridge goes with the instance
        return convert(uno, desktop, argv[5], argv[6])
    except UnoException as failure:
        # Only a connection that is gone means that the instance was lost; an error that LibreOffice raised
        # from the work is the workbook's.
        if isinstance(failure, Disposed) or (watched > 0 and not running(watched)):
            say("the instance failed: %s" % failure.Message)
            return LOST
        say("failed on the workbook: %s" % failure.Message)
        return FAILED


code = main(sys.argv)
# Python's own shutdown can crash in the UNO bridge's teardown after the work is done; skip it.
sys.stdout.flush()
sys.stderr.flush()
os._exit(code)
)PY";

}  // namespace brinvale
