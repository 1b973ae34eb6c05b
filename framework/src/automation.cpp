/*
 * Fetches arguments by position: a missing required one raises; a missing or empty optional one
 * gives null.
 */
#include "velmora/framework/automation.h"

namespace velmora {

Variant& Arg(Args args, size_t index) {
  if (index >= args.size()) throw Error::WrongArgumentCount();
  return args[index];
}

const Variant* OptionalArg(Args args, size_t index) {
  if (index >= args.size() || args[index].IsEmpty()) return nullptr;
  return &args[index];
}

}  // namespace velmora
