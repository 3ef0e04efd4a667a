// Checks of an OsError that take its code and its text together: the code the system gave,
// and the text it is shown as, which must be the system's own words for that code.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/os_error.h"

namespace vexlo::test {

// Passes when `error` is the system's error `code`, shown as "<context>: " (when there is
// one) before the system's text for `code`.
inline ::testing::AssertionResult is_os_error(const std::optional<OsError>& error, int code,
                                              const std::string& context = {}) {
  if (!error) return ::testing::AssertionFailure() << "no error; expected os error " << code;
  const std::string expected = OsError{context, code, os_error_message(code)}.text();
  if (error->code != code || error->text() != expected)
    return ::testing::AssertionFailure() << "code " << error->code << ", \"" << error->text() << "\"; expected code "
                                         << code << ", \"" << expected << "\"";
  return ::testing::AssertionSuccess();
}

template <class T>
::testing::AssertionResult is_os_error(const Result<T>& result, int code, const std::string& context = {}) {
  if (result.ok()) return ::testing::AssertionFailure() << "a value; expected os error " << code;
  return is_os_error(std::optional<OsError>(result.error()), code, context);
}

}  // namespace vexlo::test
