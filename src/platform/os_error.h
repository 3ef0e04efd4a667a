// The error value of every operating-system call we make, and the text it is shown as.
#pragma once

#include <string>

namespace vexlo {

struct OsError {
  std::string context;  // what we were doing ("working directory /x"); empty when the message says it all
  int code = 0;         // errno on POSIX, GetLastError() on Windows; 0 for a refusal of ours
  std::string message;  // the system's description of `code`

  // "<context>: <message> (os error <code>)", without "<context>: " when there is none and
  // without " (os error 0)" for a refusal of ours, which has no system code.
  std::string text() const;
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
