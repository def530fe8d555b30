// Exception classes of the platform runtime that the engine and the program raise and catch.
#pragma once

#include <stdexcept>
#include <string>

namespace brinvale {

// Root of every exception the system raises on purpose; carries the system's own message text.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A file could not be opened or created.
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

// Text that does not convert to a number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// An operating-system call failed.
class EOSError : public Exception {
public:
    using Exception::Exception;
};

// A stream could not read or write the bytes that were asked for.
class EReadError : public Exception {
public:
    using Exception::Exception;
};

class EWriteError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace brinvale
