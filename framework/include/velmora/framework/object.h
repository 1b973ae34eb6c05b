#pragma once
// Host and plug-in objects are shared objects reached through Ref<T>.
//
// Ref<T> behaves like an object variable of the scripts' platform: it may be empty
// ("Nothing"), and using an empty one raises error 91.

#include <memory>
#include <type_traits>
#include <utility>

#include "velmora/framework/error.h"

namespace velmora {

// Common base of every object that crosses the host/plug-in boundary, so that any
// reference can be held as Ref<Object> and cast back with As<T>.
class Object {
 public:
  virtual ~Object() = default;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}  // NOLINT: `Set x = Nothing`
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(std::shared_ptr<U> p) : p_(std::move(p)) {}  // NOLINT: implicit like an object assignment
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : p_(other.shared()) {}  // NOLINT

  // Raises error 91 when empty.
  T* operator->() const { return &Get(); }
  T& operator*() const { return Get(); }
  T& Get() const {
    if (!p_) throw Error::ObjectNotSet();
    return *p_;
  }

  bool IsNothing() const noexcept { return p_ == nullptr; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void Reset() noexcept { p_.reset(); }
  const std::shared_ptr<T>& shared() const noexcept { return p_; }
  T* get() const noexcept { return p_.get(); }

  template <class U>
  bool operator==(const Ref<U>& other) const noexcept {
    return static_cast<const void*>(dynamic_cast<const Object*>(p_.get())) ==
           static_cast<const void*>(dynamic_cast<const Object*>(other.get()));
  }

 private:
  std::shared_ptr<T> p_;
};

template <class T, class... Args>
Ref<T> MakeRef(Args&&... args) {
  return Ref<T>(std::make_shared<T>(std::forward<Args>(args)...));
}

// Casts like the platform's `Set t = o`: an empty reference stays empty; an object
// of another kind raises error 13.
template <class T, class U>
Ref<T> As(const Ref<U>& ref) {
  if (!ref) return Ref<T>();
  auto cast = std::dynamic_pointer_cast<T>(ref.shared());
  if (!cast) throw Error::TypeMismatch();
  return Ref<T>(std::move(cast));
}

// True when the reference holds an object of kind T (TypeOf ... Is ...).
template <class T, class U>
bool Is(const Ref<U>& ref) noexcept {
  return ref && dynamic_cast<T*>(ref.get()) != nullptr;
}

}  // namespace velmora
