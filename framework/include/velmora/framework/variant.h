#pragma once
// Variant: the value that crosses the automation boundary.
//
// It holds one of: empty, bool, 16-bit and 32-bit integers, double, text, an object
// reference, or an array (with its lower bound, since the scripts' arrays may start
// at 0 or 1). Conversions follow the scripts' platform: numbers convert with
// round-half-to-even and raise 6 on overflow; text converts through the locale-aware
// parser and raises 13 when it is not numeric.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "velmora/framework/object.h"

namespace velmora {

class Variant;

struct VariantArray {
  std::vector<Variant> items;
  int32_t lowerBound = 0;
};

class Variant {
 public:
  enum class Type { Empty, Bool, Int16, Int32, Double, String, Object, Array };

  Variant() = default;
  Variant(bool v) : value_(v) {}                          // NOLINT
  Variant(int16_t v) : value_(v) {}                       // NOLINT
  Variant(int32_t v) : value_(v) {}                       // NOLINT
  Variant(double v) : value_(v) {}                        // NOLINT
  Variant(std::string v) : value_(std::move(v)) {}        // NOLINT
  Variant(const char* v) : value_(std::string(v)) {}      // NOLINT
  Variant(Ref<Object> v) : value_(std::move(v)) {}        // NOLINT
  template <class T>
  Variant(const Ref<T>& v) : value_(Ref<Object>(v)) {}    // NOLINT
  Variant(VariantArray v)                                 // NOLINT
      : value_(std::make_shared<VariantArray>(std::move(v))) {}

  // Arrays are values, as in the scripts' platform: a copy of a Variant holding an
  // array owns its own copy of the elements.
  Variant(const Variant& other);
  Variant& operator=(const Variant& other);
  Variant(Variant&&) noexcept = default;
  Variant& operator=(Variant&&) noexcept = default;
  ~Variant() = default;

  Type type() const noexcept { return static_cast<Type>(value_.index()); }
  bool IsEmpty() const noexcept { return type() == Type::Empty; }

  bool ToBool() const;
  int16_t ToInt16() const;
  int32_t ToInt32() const;
  double ToDouble() const;
  std::string ToString() const;
  Ref<Object> ToObject() const;          // raises 13 unless an object (empty gives Nothing)
  VariantArray& ToArray() const;         // raises 13 unless an array

 private:
  std::variant<std::monostate, bool, int16_t, int32_t, double, std::string, Ref<Object>,
               std::shared_ptr<VariantArray>>
      value_;
};

}  // namespace velmora
