#include "proc_prefs.h"

#include "velmora/framework/atomic_file.h"
#include "velmora/framework/codepage.h"
#include "velmora/framework/dialog_utils.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/text_file_reader.h"

namespace velmora::reacquirebuilder {
namespace {

// The keys exactly as every earlier version wrote them.
constexpr const char* kMakeBatchKey = "Build new batch?";
constexpr const char* kStarterKey = "Starter Name:";
constexpr const char* kNewNameKey = "New Name:";
constexpr const char* kKeepKey = "Keep previous exclusion list:";

// Only the whole number 1 is yes: "2", "0.6" or "1.4" are not. Text that is no
// number raises 13.
bool TextToBool(const std::string& text) { return ToDouble(text) == 1.0; }

}  // namespace

std::string CProcPrefs::SettingsFile() {
  return LibraryFolderOf(reinterpret_cast<const void*>(&CProcPrefs::SettingsFile)) + kFileName;
}

void CProcPrefs::LoadPrefs() {
  const std::string file = SettingsFile();
  if (!FileExists(file)) return;
  TextFileReader reader;
  reader.Delim(true, "\t");
  reader.SetFile(file);
  while (reader.MoreLines()) {
    const auto fields = reader.ReadNextLine();
    if (fields.size() < 2) continue;
    const std::string& key = fields[0];
    const std::string& value = fields[1];
    if (key == kMakeBatchKey) {
      make_batch_ = TextToBool(value);
    } else if (key == kStarterKey) {
      starter_batch_ = value;
    } else if (key == kNewNameKey) {
      new_batch_ = value;
    } else if (key == kKeepKey) {
      keep_excl_list_ = TextToBool(value);
    }
  }
}

void CProcPrefs::SavePrefs() const {
  // One replacement of the whole file rather than a delete and four appends: a crash
  // or a full disk half-way never leaves the user without settings.
  std::string text;
  auto line = [&](const char* key, const std::string& value) { text += std::string(key) + "\t" + value + "\r\n"; };
  line(kMakeBatchKey, make_batch_ ? "1" : "0");
  line(kStarterKey, starter_batch_);
  line(kNewNameKey, new_batch_);
  line(kKeepKey, keep_excl_list_ ? "1" : "0");
  ReplaceFileAtomically(ResolvePath(SettingsFile()), Utf8ToTextFile(text), MissingFolder::kRefuse);
}

}  // namespace velmora::reacquirebuilder
