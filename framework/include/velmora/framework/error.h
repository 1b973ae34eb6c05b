#pragma once
// The one error type of the system and of the host.
//
// Every failure travels as an Error: a 32-bit number and a description, plus the
// source that raised it. Code raises where it finds the fault and each boundary
// (the member the host called, the button handler) catches once.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace velmora {

// Run-time error numbers of the platform the scripts were written for. The scripts
// translate some of them into their own messages, so the framework must produce the
// same number in the same situation.
namespace err {
inline constexpr int32_t kInvalidCall = 5;
inline constexpr int32_t kOverflow = 6;
inline constexpr int32_t kOutOfMemory = 7;
inline constexpr int32_t kSubscriptOutOfRange = 9;
inline constexpr int32_t kDivisionByZero = 11;
inline constexpr int32_t kTypeMismatch = 13;
inline constexpr int32_t kInternalError = 51;
inline constexpr int32_t kFileNotFound = 53;
inline constexpr int32_t kObjectNotSet = 91;
inline constexpr int32_t kCannotCreate = 429;
inline constexpr int32_t kMemberNotFound = 438;
inline constexpr int32_t kWrongArgumentCount = 450;
// E_ABORT: the user's cancel in a progress window (0x80004004 as signed 32 bits).
inline constexpr int32_t kAbort = static_cast<int32_t>(0x80004004u);
}  // namespace err

class Error : public std::exception {
 public:
  Error(int32_t number, std::string description, std::string source = {});

  int32_t number() const noexcept { return number_; }
  const std::string& description() const noexcept { return description_; }
  const std::string& source() const noexcept { return source_; }
  const char* what() const noexcept override { return description_.c_str(); }

  // A user's cancel in the host's progress window ends an operation silently;
  // it is recognised by its description, as the scripts do.
  bool IsCancel() const noexcept { return description_ == "Cancel"; }

  // The platform's standard errors with their standard descriptions.
  static Error InvalidCall();
  static Error Overflow();
  static Error SubscriptOutOfRange();
  static Error DivisionByZero();
  static Error TypeMismatch();
  static Error FileNotFound();
  static Error ObjectNotSet();
  static Error CannotCreate();
  static Error MemberNotFound();
  static Error WrongArgumentCount();
  static Error Cancel();

 private:
  int32_t number_;
  std::string description_;
  std::string source_;
};

// What a boundary raises for a C++ exception that is not an Error (a library's
// std::length_error, a std::bad_alloc): the number and description a user can act
// on, instead of a host that ends. `where` names what was running ("ProcessActive").
//   std::bad_alloc  7 "Out of memory (<where>)"
//   anything else  51 "Internal error in <where>: <what()>"
Error ErrorFromException(const std::exception& e, std::string_view where);

// Floating division as the scripts' platform does it: a zero divisor raises error 11
// instead of producing an infinity or NaN that would flow silently into results.
double CheckedDivide(double numerator, double denominator);

}  // namespace velmora
