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
inline constexpr int32_t kFileAlreadyExists = 58;
inline constexpr int32_t kPathFileAccess = 75;  // a file or folder that cannot be read or written
inline constexpr int32_t kPathNotFound = 76;    // a folder that does not exist
inline constexpr int32_t kObjectNotSet = 91;
inline constexpr int32_t kCannotCreate = 429;
inline constexpr int32_t kMemberNotFound = 438;
inline constexpr int32_t kWrongArgumentCount = 450;
// E_ABORT: the user's cancel in a progress window (0x80004004 as signed 32 bits).
inline constexpr int32_t kAbort = static_cast<int32_t>(0x80004004u);
}  // namespace err

// What a failure means to a caller outside the scripts (a batch that goes on, a workflow
// engine reading the command line's exit status). The number is what a script sees and
// cannot tell this: 75 is raised for a file that cannot be read as well as for one that
// cannot be written. Set from the number unless the raiser says otherwise.
enum class ErrorKind : uint8_t {
  kOther,        // the work itself failed: a value out of range, nothing to work on
  kNotFound,     // a file or folder that is not there (53, 76)
  kUnreadable,   // input that cannot be read or is damaged (321; 75 raised by a read)
  kCannotWrite,  // a destination that cannot or may not be written (75)
  kRefused,      // refused until asked for (58), or cancelled by the user
  kInternal,     // a fault of the program itself (7, 51)
};

class Error : public std::exception {
 public:
  Error(int32_t number, std::string description, std::string source = {});
  Error(ErrorKind kind, int32_t number, std::string description, std::string source = {});

  int32_t number() const noexcept { return number_; }
  const std::string& description() const noexcept { return description_; }
  const std::string& source() const noexcept { return source_; }
  ErrorKind kind() const noexcept { return kind_; }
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

  // The platform's errors for files and folders, each written once here. `source` is the
  // path concerned, where there is one.
  //   75 "Path/File access error", or "Path/File access error: <detail>"; `kind` says
  //      whether reading (kUnreadable) or writing (kCannotWrite) failed.
  static Error PathFileAccess(ErrorKind kind, std::string_view detail = {}, std::string source = {});
  //   75 "Path/File access error: '<path>' cannot be read (<cause>)." (kUnreadable)
  static Error CannotRead(const std::string& path, std::string_view cause);
  //   75 "Path/File access error: '<path>' cannot be written (<cause>)." (kCannotWrite)
  static Error CannotWrite(const std::string& path, std::string_view cause);
  //   76 "Path not found", or "Path not found: <detail>"
  static Error PathNotFound(std::string_view detail = {}, std::string source = {});
  //   76 "Path not found: the folder '<folder>' does not exist."
  static Error FolderNotFound(const std::string& folder);

 private:
  ErrorKind kind_;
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
