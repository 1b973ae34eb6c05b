/*
 * Builds the program's Error values, each carrying a kind, a number, a description and a source.
 * The number-only constructor derives the kind through KindOfNumber. Named factories supply fixed
 * numbers and messages, and the path helpers compose a message and record the path as the source.
 * ErrorFromException turns any std::exception into an Error, and CheckedDivide throws one instead
 * of dividing by zero.
 */
#include "velmora/framework/error.h"

#include <new>
#include <utility>

namespace velmora {

namespace {

// Numbers that are not listed, such as err::kInvalidCall, fall to kOther, and both err::kAbort and
// err::kFileAlreadyExists count as refusals.
ErrorKind KindOfNumber(int32_t number) {
  switch (number) {
    case err::kFileNotFound:
    case err::kPathNotFound: return ErrorKind::kNotFound;
    case 321: return ErrorKind::kUnreadable;  // a document of the wrong format
    case err::kPathFileAccess: return ErrorKind::kCannotWrite;
    case err::kFileAlreadyExists:
    case err::kAbort: return ErrorKind::kRefused;
    case err::kOutOfMemory:
    case err::kInternalError: return ErrorKind::kInternal;
    default: return ErrorKind::kOther;
  }
}

// The detail follows a colon only when there is one, so WithDetail("Path not found", "") gives
// just "Path not found".
std::string WithDetail(const char* text, std::string_view detail) {
  std::string out(text);
  if (!detail.empty()) out.append(": ").append(detail);
  return out;
}

}  // namespace

Error::Error(int32_t number, std::string description, std::string source)
    : Error(KindOfNumber(number), number, std::move(description), std::move(source)) {}

Error::Error(ErrorKind kind, int32_t number, std::string description, std::string source)
    : kind_(kind), number_(number), description_(std::move(description)), source_(std::move(source)) {}

// These two-argument forms go through the number constructor, so their kind is derived: Cancel's
// err::kAbort becomes kRefused, and FileNotFound becomes kNotFound.
Error Error::InvalidCall() { return {err::kInvalidCall, "Invalid procedure call or argument"}; }
Error Error::Overflow() { return {err::kOverflow, "Overflow"}; }
Error Error::SubscriptOutOfRange() { return {err::kSubscriptOutOfRange, "Subscript out of range"}; }
Error Error::DivisionByZero() { return {err::kDivisionByZero, "Division by zero"}; }
Error Error::TypeMismatch() { return {err::kTypeMismatch, "Type mismatch"}; }
Error Error::FileNotFound() { return {err::kFileNotFound, "File not found"}; }
Error Error::ObjectNotSet() {
  return {err::kObjectNotSet, "Object variable or With block variable not set"};
}
Error Error::CannotCreate() { return {err::kCannotCreate, "ActiveX component can't create object"}; }
Error Error::MemberNotFound() {
  return {err::kMemberNotFound, "Object doesn't support this property or method"};
}
Error Error::WrongArgumentCount() {
  return {err::kWrongArgumentCount, "Wrong number of arguments or invalid property assignment"};
}
Error Error::Cancel() { return {err::kAbort, "Cancel"}; }

// The kind is passed explicitly, which overrides the kCannotWrite that KindOfNumber would give
// err::kPathFileAccess; CannotRead relies on this to report kUnreadable.
Error Error::PathFileAccess(ErrorKind kind, std::string_view detail, std::string source) {
  return {kind, err::kPathFileAccess, WithDetail("Path/File access error", detail), std::move(source)};
}

// For path "a.txt" and cause "denied", the description is "Path/File access error: 'a.txt' cannot
// be read (denied)." and the source is "a.txt".
Error Error::CannotRead(const std::string& path, std::string_view cause) {
  return PathFileAccess(ErrorKind::kUnreadable, "'" + path + "' cannot be read (" + std::string(cause) + ").", path);
}

Error Error::CannotWrite(const std::string& path, std::string_view cause) {
  return PathFileAccess(ErrorKind::kCannotWrite, "'" + path + "' cannot be written (" + std::string(cause) + ").",
                        path);
}

Error Error::PathNotFound(std::string_view detail, std::string source) {
  return {ErrorKind::kNotFound, err::kPathNotFound, WithDetail("Path not found", detail), std::move(source)};
}

Error Error::FolderNotFound(const std::string& folder) {
  return PathNotFound("the folder '" + folder + "' does not exist.", folder);
}

// An Error passes through unchanged. A bad_alloc becomes err::kOutOfMemory and anything else
// becomes err::kInternalError, with where naming the place and an empty what() replaced by
// "unknown failure".
Error ErrorFromException(const std::exception& e, std::string_view where) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return *error;
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
    return {err::kOutOfMemory, "Out of memory (" + std::string(where) + ")"};
  }
  const char* what = e.what();
  return {err::kInternalError, "Internal error in " + std::string(where) + ": " +
                                   (what != nullptr && *what != '\0' ? what : "unknown failure")};
}

// Only a denominator that compares equal to zero throws, and negative zero does too; very small
// denominators still divide.
double CheckedDivide(double numerator, double denominator) {
  if (denominator == 0.0) throw Error::DivisionByZero();
  return numerator / denominator;
}

}  // namespace velmora
