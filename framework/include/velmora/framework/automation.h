#pragma once
// The automation boundary: objects whose members the host binds by name.
//
// A plug-in class declares its members once, in a static table (name plus a
// function that calls the C++ member). The table gives both the dispatch and the
// declared member order that the plug-in's info struct reports, so the two can
// never drift apart. Member names are matched case-insensitively, as the host does.

#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmora/framework/error.h"
#include "velmora/framework/names.h"
#include "velmora/framework/object.h"
#include "velmora/framework/variant.h"

namespace velmora {

// Arguments of a call. By-reference arguments are Variants the callee may change;
// optional arguments the caller left out are absent (the span is shorter).
using Args = std::span<Variant>;

class Automation : public virtual Object {
 public:
  // Declared members in their declared order.
  virtual std::vector<std::string> MemberNames() const = 0;
  virtual bool HasMember(std::string_view name) const = 0;
  // Calls a method or reads a property. Raises 438 when the member is absent.
  virtual Variant Invoke(std::string_view name, Args args) = 0;
  Variant Invoke(std::string_view name) { return Invoke(name, Args{}); }
  // Writes a property. Raises 438 when the member is absent or read-only.
  virtual void PutProperty(std::string_view name, const Variant& value) = 0;
};


template <class T>
struct Member {
  const char* name;
  // A method, or a property's read when `put` is set or the member takes no arguments.
  Variant (*invoke)(T& self, Args args);
  // A property's write; null for methods and read-only properties.
  void (*put)(T& self, const Variant& value) = nullptr;
};

// Base for classes exposed by name. T provides
//   static std::span<const Member<T>> Members();
template <class T>
class Dispatchable : public Automation {
 public:
  using Automation::Invoke;  // the no-argument call stays visible beside the override
  std::vector<std::string> MemberNames() const override {
    std::vector<std::string> names;
    for (const auto& m : T::Members()) names.emplace_back(m.name);
    return names;
  }
  bool HasMember(std::string_view name) const override { return Find(name) != nullptr; }
  // Only Errors cross the boundary: any other exception escaping a member (a bug,
  // a library's length_error, memory running out) becomes an Error naming the
  // member, so the host shows a message instead of ending.
  Variant Invoke(std::string_view name, Args args) override {
    const Member<T>* m = Find(name);
    if (m == nullptr || m->invoke == nullptr) throw Error::MemberNotFound();
    return Guarded(*m, [&] { return m->invoke(static_cast<T&>(*this), args); });
  }
  void PutProperty(std::string_view name, const Variant& value) override {
    const Member<T>* m = Find(name);
    if (m == nullptr || m->put == nullptr) throw Error::MemberNotFound();
    Guarded(*m, [&] { m->put(static_cast<T&>(*this), value); });
  }

 private:
  template <class Call>
  static auto Guarded(const Member<T>& m, Call&& call) {
    try {
      return call();
    } catch (const Error&) {
      throw;
    } catch (const std::exception& e) {
      throw ErrorFromException(e, m.name);
    } catch (...) {
      throw Error(err::kInternalError, std::string("Internal error in ") + m.name + ": unknown failure");
    }
  }
  static const Member<T>* Find(std::string_view name) {
    for (const auto& m : T::Members()) {
      if (EqualsIgnoreCase(m.name, name)) return &m;
    }
    return nullptr;
  }
};

// Argument access for member tables: the i-th argument (0-based), or raises 450
// when the caller passed fewer.
Variant& Arg(Args args, size_t index);
// The i-th argument, or nothing when the caller omitted it (an optional argument).
const Variant* OptionalArg(Args args, size_t index);

// A Variant converted to the C++ type `V` of a property's value.
template <class V>
V VariantAs(const Variant& value) {
  if constexpr (std::is_same_v<V, bool>) {
    return value.ToBool();
  } else if constexpr (std::is_same_v<V, int16_t>) {
    return value.ToInt16();
  } else if constexpr (std::is_same_v<V, int32_t>) {
    return value.ToInt32();
  } else if constexpr (std::is_same_v<V, double>) {
    return value.ToDouble();
  } else {
    static_assert(std::is_same_v<V, std::string>, "a property value is a bool, an integer, a double or a string");
    return value.ToString();
  }
}

// `self` itself: the holder of PropertyMember's value for a class that holds its own.
template <class T>
T& Self(T& self) {
  return self;
}

// A read-write property member whose value the object `HolderOf(self)` keeps, read by
// its `Get` and written by its `Set`: read with no argument; a call with one argument,
// or a property put, writes it, for callers that can only call members by name
// (sessions).
template <class T, auto HolderOf, auto Get, auto Set>
Member<T> PropertyMember(const char* name) {
  using Value = std::decay_t<decltype((HolderOf(std::declval<T&>()).*Get)())>;
  return {name,
          [](T& self, Args args) {
            if (const Variant* value = OptionalArg(args, 0)) {
              (HolderOf(self).*Set)(VariantAs<Value>(*value));
              return Variant();
            }
            return Variant((HolderOf(self).*Get)());
          },
          [](T& self, const Variant& value) { (HolderOf(self).*Set)(VariantAs<Value>(value)); }};
}

}  // namespace velmora
