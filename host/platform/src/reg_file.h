#pragma once
// The registry store's file: REGEDIT4 text.
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Norvane\Velmora\Install]
//   "AppLocation"="/opt/velmora"
//   "Switch"=dword:00000001
//
// Strings are written between quotes with \\ and \" escaped; a string holding a line
// break or another control character is written as hex(1) bytes so the file stays
// one value per line. Other value types found in a hand-written file (hex:, hex(n):)
// are kept byte for byte. Comment lines (";") are kept in place. Key and value names
// are matched without regard to case. The file's text is UTF-8.

#include <string>
#include <string_view>
#include <vector>

#include "velmora/framework/settings_service.h"

namespace velmora::host {

class RegFile {
 public:
  struct Entry {
    bool isComment = false;
    std::string comment;  // the whole comment line
    std::string name;     // empty for the key's default value ("@")
    RegistryValue value;
  };
  struct Key {
    std::string path;  // full path, root first: "HKEY_CURRENT_USER\Software\..."
    std::vector<Entry> entries;
  };

  // Parses the file's text. Every key must lie under `rootName`. Raises Error 321
  // naming the file and the line when the text is not a store file.
  static RegFile Parse(std::string_view text, const std::string& fileName, const std::string& rootName);

  std::string Serialize() const;

  // The key, or null. A key also exists when only keys below it are written down.
  const Key* Find(std::string_view path) const;
  bool Exists(std::string_view path) const;
  // The key, added at the end when missing.
  Key& FindOrAdd(std::string_view path);

  // Sets a value of a key that must exist in the file (FindOrAdd first).
  static void SetValue(Key& key, std::string_view name, const RegistryValue& value);
  static const RegistryValue* FindValue(const Key& key, std::string_view name);

 private:
  std::vector<std::string> preamble_;  // comments before the first key
  std::vector<Key> keys_;
};

// Equality of names without regard to ASCII case, as the registry compares.
bool SameName(std::string_view a, std::string_view b);

}  // namespace velmora::host
