#pragma once
// For tests: what a call raised, as a value a table of cases can compare.

#include <cstdint>
#include <string>
#include <utility>

#include "velmora/framework/error.h"

namespace velmora::testing {

// The number of the Error the call raised; 0 when it raised none.
template <class F>
int32_t ErrorNumberOf(F&& call) {
  try {
    std::forward<F>(call)();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

// "number: description" of the Error the call raised; "no error" when it raised none.
template <class F>
std::string ErrorText(F&& call) {
  try {
    std::forward<F>(call)();
  } catch (const Error& e) {
    return std::to_string(e.number()) + ": " + e.description();
  }
  return "no error";
}

}  // namespace velmora::testing
