#include "velmora/framework/automation.h"

#include <cctype>

namespace velmora {

bool MemberNameEquals(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

Variant& Arg(Args args, size_t index) {
  if (index >= args.size()) throw Error::WrongArgumentCount();
  return args[index];
}

const Variant* OptionalArg(Args args, size_t index) {
  if (index >= args.size() || args[index].IsEmpty()) return nullptr;
  return &args[index];
}

}  // namespace velmora
