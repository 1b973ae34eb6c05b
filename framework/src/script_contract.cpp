/*
 * Takes a snapshot of whether Shift and Control are held right now.
 */
#include "velmora/framework/script_contract.h"

namespace velmora {

ModifierKeys ModifierKeys::Sample() {
  ModifierKeys keys;
  keys.shift = IsKeyDown(vk::kShift);
  keys.control = IsKeyDown(vk::kControl);
  return keys;
}

}  // namespace velmora
