#include "velmora/framework/variant.h"

#include <cctype>

#include "velmora/framework/names.h"
#include "velmora/framework/numbers.h"

namespace velmora {
namespace {

// Strips only spaces from both ends, not tabs or line breaks; a string of spaces becomes empty.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

// Copying value_ first shares the array's pointer; the Array branch then swaps in a fresh
// VariantArray copied from other's, so writes through one copy never reach the other.
Variant::Variant(const Variant& other) : value_(other.value_) {
  if (type() == Type::Array) {
    value_ = std::make_shared<VariantArray>(*std::get<std::shared_ptr<VariantArray>>(other.value_));
  }
}

// The copy is built before *this is touched, so a copy that throws leaves this variant unchanged;
// self-assignment is skipped.
Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The platform's True is -1 when it becomes a number.
double Variant::ToDouble() const {
  // Object and Array leave the switch and reach the TypeMismatch throw; a string is parsed by the
  // numbers library, which raises 13 for text such as "abc".
  switch (type()) {
    case Type::Empty: return 0.0;
    case Type::Bool: return std::get<bool>(value_) ? -1.0 : 0.0;
    case Type::Int16: return std::get<int16_t>(value_);
    case Type::Int32: return std::get<int32_t>(value_);
    case Type::Double: return std::get<double>(value_);
    case Type::String: return velmora::ToDouble(std::get<std::string>(value_));
    case Type::Object:
    case Type::Array: break;
  }
  throw Error::TypeMismatch();
}

int16_t Variant::ToInt16() const {
  if (type() == Type::Int16) return std::get<int16_t>(value_);
  if (type() == Type::String) return velmora::ToInt16(std::string_view(std::get<std::string>(value_)));
  return velmora::ToInt16(ToDouble());
}

int32_t Variant::ToInt32() const {
  if (type() == Type::Int32) return std::get<int32_t>(value_);
  if (type() == Type::String) return velmora::ToInt32(std::string_view(std::get<std::string>(value_)));
  return velmora::ToInt32(ToDouble());
}

bool Variant::ToBool() const {
  switch (type()) {
    case Type::Empty: return false;
    case Type::Bool: return std::get<bool>(value_);
    // "True" and "False", in any case and with surrounding spaces, are matched first; any other
    // text must parse as a number, so "0" is false and "abc" raises 13.
    case Type::String: {
      const auto text = Trimmed(std::get<std::string>(value_));
      if (EqualsIgnoreCase(text, "True")) return true;
      if (EqualsIgnoreCase(text, "False")) return false;
      return ToDouble() != 0.0;
    }
    default: return ToDouble() != 0.0;
  }
}

std::string Variant::ToString() const {
  switch (type()) {
    case Type::Empty: return {};
    case Type::Bool: return std::get<bool>(value_) ? "True" : "False";
    case Type::Int16: return std::to_string(std::get<int16_t>(value_));
    case Type::Int32: return std::to_string(std::get<int32_t>(value_));
    case Type::Double: return GeneralNumber(std::get<double>(value_));
    case Type::String: return std::get<std::string>(value_);
    case Type::Object:
    case Type::Array: break;
  }
  throw Error::TypeMismatch();
}

// Empty gives a null reference rather than an error; every other non-object type raises 13.
Ref<Object> Variant::ToObject() const {
  if (type() == Type::Empty) return {};
  if (type() != Type::Object) throw Error::TypeMismatch();
  return std::get<Ref<Object>>(value_);
}

// The reference points into this variant's own array and stays valid only while the variant holds
// it.
VariantArray& Variant::ToArray() const {
  if (type() != Type::Array) throw Error::TypeMismatch();
  return *std::get<std::shared_ptr<VariantArray>>(value_);
}

}  // namespace velmora
