// libFuzzer target for the registry store files (user.reg, machine.reg). Seeds:
// corpus/reg (stores the host wrote while playing the example sessions, and
// hand-written files with every value type).
//
// Besides "no crash", it checks what keeps a store from losing settings: a file that
// parses is written back by Serialize into text that parses to the same file (a
// second write changes nothing), and a value set into it reads back after the write.
// A damaged file must be refused with an Error, never anything else.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "reg_file.h"
#include "velmora/framework/error.h"
#include "velmora/host/testing/fuzz_support.h"

namespace {

using velmora::host::RegFile;

std::optional<RegFile> TryParse(std::string_view text, const std::string& root) {
  try {
    return RegFile::Parse(text, "fuzz.reg", root);
  } catch (const velmora::Error&) {
    return std::nullopt;
  }
}

bool SameValue(const velmora::RegistryValue& a, const velmora::RegistryValue& b) {
  return a.type == b.type && a.text == b.text && a.number == b.number && a.bytes == b.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = velmora::testing::AsText(data, size);
  for (const std::string root : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"}) {
    std::optional<RegFile> file = TryParse(text, root);
    if (!file) continue;

    // What the host writes back must read again, to the same file.
    const std::string written = file->Serialize();
    const std::optional<RegFile> reread = TryParse(written, root);
    if (!reread || reread->Serialize() != written) std::abort();

    // A value set the way RegistryStore::SetValue does reads back after the write,
    // whatever else the file holds. The text needs hex(1) (a line break).
    const std::string key = root + "\\Software\\Fuzz";
    const auto value = velmora::RegistryValue::String("line 1\r\nline \"2\" \\ end");
    RegFile::SetValue(file->FindOrAdd(key), "Value", value);
    const std::optional<RegFile> after = TryParse(file->Serialize(), root);
    if (!after || after->Find(key) == nullptr) std::abort();
    const velmora::RegistryValue* stored = RegFile::FindValue(*after->Find(key), "value");
    if (stored == nullptr || !SameValue(*stored, value)) std::abort();
  }
  return 0;
}
