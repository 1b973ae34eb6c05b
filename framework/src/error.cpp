#include "velmora/framework/error.h"

#include <new>
#include <utility>

namespace velmora {

Error::Error(int32_t number, std::string description, std::string source)
    : number_(number), description_(std::move(description)), source_(std::move(source)) {}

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

Error ErrorFromException(const std::exception& e, std::string_view where) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return *error;
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
    return {err::kOutOfMemory, "Out of memory (" + std::string(where) + ")"};
  }
  const char* what = e.what();
  return {err::kInternalError, "Internal error in " + std::string(where) + ": " +
                                   (what != nullptr && *what != '\0' ? what : "unknown failure")};
}

double CheckedDivide(double numerator, double denominator) {
  if (denominator == 0.0) throw Error::DivisionByZero();
  return numerator / denominator;
}

}  // namespace velmora
