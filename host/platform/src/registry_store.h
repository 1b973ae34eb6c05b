#pragma once
// One registry store file (machine-wide or per-user) with the registry's calls.
//
// Every call reads the file afresh, so a value written by another process is seen at
// once; every change is made under the file's lock on freshly read content (see
// file_store.h).
//
// A file that is damaged (or cannot be read) fails soft for readers and hard for
// writers: queries find nothing, so every setting takes its default, and opening a
// key for reading succeeds where it would otherwise be created; anything that would
// change the file raises the parser's Error (321, naming file and line) and leaves
// the file as it is. Either way the problem is told to the user once
// (ReportStoreProblem).

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora/framework/settings_service.h"

namespace velmora::host {

class RegistryStore {
 public:
  // `rootName` is the root every key of the file lies under ("HKEY_LOCAL_MACHINE").
  RegistryStore(std::string filePath, std::string rootName);

  const std::string& filePath() const noexcept { return filePath_; }

  // `keyPath` is relative to the root ("" is the root itself). Results are reg:: codes.
  int32_t OpenKey(const std::string& keyPath, bool write, bool create) const;
  int32_t QueryValue(const std::string& keyPath, const std::string& valueName, RegistryValue& value) const;
  // Several values of one key from one reading of the file, in the order of `names`;
  // nothing for a missing key or value.
  std::vector<std::optional<RegistryValue>> QueryValues(const std::string& keyPath,
                                                        const std::vector<std::string>& names) const;
  // With createKey the key (and its parents) is created when missing, in the same
  // locked change as the value.
  int32_t SetValue(const std::string& keyPath, const std::string& valueName, const RegistryValue& value,
                   bool createKey = false) const;
  // Several values of one key in one locked change: the file is read and written once,
  // whatever the number of values, and readers see all of them or none.
  int32_t SetValues(const std::string& keyPath, const std::vector<std::pair<std::string, RegistryValue>>& values,
                    bool createKey = false) const;

  // Writes the values that are not already stored (first start). Returns false when
  // the file cannot be written.
  struct Seed {
    std::string keyPath;
    std::string valueName;  // empty: only the key
    RegistryValue value;
  };
  bool AddMissing(const std::vector<Seed>& seeds) const;

 private:
  std::string FullPath(const std::string& keyPath) const;

  std::string filePath_;
  std::string rootName_;
};

// Tells the user about a store problem once per message: on stderr and to the
// listener of SetStoreProblemListener.
void ReportStoreProblem(const std::string& message);

// A key path as the registry accepts it: parts separated by '\', no empty part (a
// trailing '\' is allowed and dropped). False for a malformed path.
bool NormaliseKeyPath(const std::string& keyPath, std::string& normalised);

}  // namespace velmora::host
