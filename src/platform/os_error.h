// The error value of every operating-system call we make, and the text it is shown as.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vexlo {

struct OsError {
  std::string context;  // what we were doing ("working directory /x"); empty when the message says it all
  int code = 0;         // errno on POSIX, GetLastError() on Windows; 0 for a refusal of ours
  std::string message;  // the system's description of `code`

  // "<context>: <message> (os error <code>)", without "<context>: " when there is none and
  // without " (os error 0)" for a refusal of ours, which has no system code.
  std::string text() const;
};

// What an operation that yields something gives back: the value, or the OsError that stopped
// it. An operation with nothing to give back returns std::optional<OsError> instead: these two
// are the only shapes a failure of ours takes. It is a variant underneath, so std::get_if and
// std::visit read it too.
template <class T>
class Result : public std::variant<T, OsError> {
 public:
  using std::variant<T, OsError>::variant;

  bool ok() const noexcept { return this->index() == 0; }
  // Only when ok() (std::bad_variant_access otherwise).
  T& value() & { return std::get<0>(*this); }
  const T& value() const& { return std::get<0>(*this); }
  T&& value() && { return std::get<0>(std::move(*this)); }
  // Only when !ok().
  OsError& error() & { return std::get<1>(*this); }
  const OsError& error() const& { return std::get<1>(*this); }
  OsError&& error() && { return std::get<1>(std::move(*this)); }
};

// The system's description of `code`, without a trailing line break.
std::string os_error_message(int code);

// "<system description> (os error <code>)", e.g. "No such file or directory (os error 2)".
std::string os_error_text(int code);

// An OsError for `code`, with its message looked up now.
OsError os_error(int code, std::string context = {});

// An OsError for the calling thread's last error (errno / GetLastError()).
OsError last_os_error(std::string context = {});

}  // namespace vexlo
