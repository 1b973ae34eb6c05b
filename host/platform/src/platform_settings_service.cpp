/*
 * Serves the host's registry, profile-file and app-setting calls from files on the host. Registry
 * calls go to one of two REGEDIT4 store files, one for the machine root and one for the user root.
 * Profile calls read or rewrite INI files named by drive-style paths, which are resolved onto the
 * host first. App settings are string values under one key per app and section in the user store.
 * Every call builds a new RegistryStore and reads its file again, so no value is cached between
 * calls.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "file_store.h"
#include "profile_file.h"
#include "reg_file.h"
#include "registry_store.h"
#include "velmora/framework/error.h"
#include "velmora/framework/paths.h"
#include "velmora/host/platform/platform.h"

namespace velmora::host {
namespace {

// App settings sit below this key in the user store; AppSettingsKey adds the app name and the
// section, so app "Calc" with section "Main" gives "Software\Velmora\Application
// Settings\Calc\Main".
constexpr const char* kAppSettingsKey = "Software\\Velmora\\Application Settings";

// Each call makes a new store object from the file's path and the root name that every key line in
// that file must begin with.
RegistryStore MachineStore() { return RegistryStore(MachineRegistryFile(), "HKEY_LOCAL_MACHINE"); }
RegistryStore UserStore() { return RegistryStore(UserRegistryFile(), "HKEY_CURRENT_USER"); }

// The store and the path inside it for a root. The classes root is the machine's
// SOFTWARE\Classes, where the platform keeps what it shows there.
RegistryStore StoreFor(RegistryRoot root, const std::string& subKey, std::string& keyPath) {
  switch (root) {
    case RegistryRoot::CurrentUser:
      keyPath = subKey;
      return UserStore();
    case RegistryRoot::ClassesRoot:
      // For example, sub key "txtfile" becomes "SOFTWARE\Classes\txtfile" in the machine store,
      // and an empty sub key names the Classes key itself.
      keyPath = subKey.empty() ? std::string("SOFTWARE\\Classes") : "SOFTWARE\\Classes\\" + subKey;
      return MachineStore();
    case RegistryRoot::LocalMachine:
      break;
  }
  // LocalMachine, and any root value the switch does not list, reach this point: the sub key is
  // used as given in the machine store.
  keyPath = subKey;
  return MachineStore();
}

// A profile file named without a folder lives in the system folder, as on the
// platform the scripts were written for.
std::string ProfileSystemPath(const std::string& fileName) {
  // For example, "D:\a.ini" (drive) and "\a.ini" (rooted) are kept as given, while "win.ini"
  // becomes "C:\Windows\win.ini".
  const bool has_drive = fileName.size() >= 2 && fileName[1] == ':';
  const bool rooted = !fileName.empty() && (fileName.front() == '/' || fileName.front() == '\\');
  return has_drive || rooted ? fileName : "C:\\Windows\\" + fileName;
}

// A drive's root and the system folder always exist where these paths come from, so
// their folders are made on first use; deeper folders are the user's, and a write
// into a missing one fails as it would there.
void MakeAlwaysPresentFolders(const std::string& systemPath) {
  // Only paths with a drive letter get folders made; a rooted path without a drive makes none.
  if (systemPath.size() < 2 || systemPath[1] != ':') return;
  // This call is made for its effect on the drive's root; its result is not used.
  ResolvePathForWriting(systemPath);
  const std::string windows = "C:\\Windows\\";
  // SameName ignores case, and the path must go past the folder name, so "c:\windows\win.ini"
  // qualifies but "C:\Windows\" alone does not.
  if (systemPath.size() > windows.size() && SameName(systemPath.substr(0, windows.size()), windows)) {
    MakeFolders(ResolvePath("C:\\Windows"));
  }
}

std::string AppSettingsKey(const std::string& appName, const std::string& section) {
  return std::string(kAppSettingsKey) + "\\" + appName + "\\" + section;
}

class PlatformSettingsService final : public SettingsService {
 public:
  int32_t OpenKey(RegistryRoot root, const std::string& subKey, uint32_t access, bool create) override {
    std::string path;
    // StoreFor fills path with the key path inside the chosen store, so it has to be declared
    // first.
    const RegistryStore store = StoreFor(root, subKey, path);
    // Creating a key needs the store to be writable even when the key is then used
    // for reading only; opening an existing key read-only never does.
    return store.OpenKey(path, (access & reg::kWriteRights) != 0, create);
  }

  int32_t QueryValue(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                     RegistryValue& value) override {
    std::string path;
    // The store's result code is passed on unchanged, for example kFileNotFound for a missing key
    // or value and kInvalidParameter for a malformed path.
    return StoreFor(root, subKey, path).QueryValue(path, valueName, value);
  }

  int32_t SetValue(RegistryRoot root, const std::string& subKey, const std::string& valueName,
                   const RegistryValue& value) override {
    std::string path;
    // Unlike SaveAppSetting, no createKey argument is passed here.
    return StoreFor(root, subKey, path).SetValue(path, valueName, value);
  }

  std::optional<std::string> ReadProfileString(const std::string& fileName, const std::string& section,
                                               const std::string& key) override {
    // An empty file name reads as missing without touching any file.
    if (fileName.empty()) return std::nullopt;
    std::optional<std::string> content;
    try {
      // ResolvePath runs inside the try, so its errors also read as a missing file.
      content = ReadFileIfExists(ResolvePath(ProfileSystemPath(fileName)));
    } catch (const Error&) {
      // An unreadable profile file reads as missing, as the platform's call does.
      return std::nullopt;
    }
    if (!content) return std::nullopt;
    return FindProfileValue(*content, section, key);
  }

  bool WriteProfileString(const std::string& fileName, const std::string& section, const std::string& key,
                          const std::string& text) override {
    if (fileName.empty()) return false;
    const std::string system_path = ProfileSystemPath(fileName);
    // The folders are made before the MayRewrite check, so they can appear even when the write is
    // then refused.
    MakeAlwaysPresentFolders(system_path);
    const std::string path = ResolvePath(system_path);
    if (!MayRewrite(path)) return false;
    bool accepted = true;
    try {
      const bool written = UpdateFile(path, [&](std::optional<std::string>& content) {
        std::string updated = content.value_or(std::string());
        // accepted is captured by reference so that a text refused by SetProfileValue can still be
        // reported after UpdateFile returns.
        accepted = SetProfileValue(updated, section, key, text);
        // A refused text, or content that comes out byte-identical, leaves the file as it is. A
        // missing file has no content, so an accepted text always counts as a change and the file
        // is created.
        if (!accepted || (content && updated == *content)) return UpdateResult::kUnchanged;
        content = std::move(updated);
        return UpdateResult::kChanged;
      });
      // Both must hold, so a refused text gives false whatever UpdateFile returns.
      return written && accepted;
    } catch (const Error&) {
      return false;
    }
  }

  std::optional<std::string> GetAppSetting(const std::string& appName, const std::string& section,
                                           const std::string& key) override {
    // An empty key is passed through and looks up the key's default value, which the store keeps
    // under an empty name.
    if (appName.empty() || section.empty()) return std::nullopt;
    RegistryValue value;
    if (UserStore().QueryValue(AppSettingsKey(appName, section), key, value) != reg::kSuccess) return std::nullopt;
    // A dword comes back as decimal text, for example 0x10 as "16"; any other type reads as
    // missing.
    if (value.type == reg::kSz) return value.text;
    if (value.type == reg::kDword) return std::to_string(value.number);
    return std::nullopt;
  }

  void SaveAppSetting(const std::string& appName, const std::string& section, const std::string& key,
                      const std::string& text) override {
    // An empty key, which the store would take as the key's default value, is refused here, unlike
    // in GetAppSetting.
    if (appName.empty() || section.empty() || key.empty()) throw Error::InvalidCall();
    const RegistryStore store = UserStore();
    // errno is cleared so that what it holds afterwards comes only from the store's write; zero
    // leaves the reason out of the message. A damaged store file throws its own Error from
    // SetValue, and that Error passes through unchanged.
    errno = 0;
    const int32_t result =
        store.SetValue(AppSettingsKey(appName, section), key, RegistryValue::String(text), /*createKey=*/true);
    if (result != reg::kSuccess) {
      // errno is read at once, before building the message can change it.
      const int reason = errno;
      throw Error::PathFileAccess(ErrorKind::kCannotWrite,
                                  "the setting \"" + key + "\" of " + appName + " cannot be saved in '" +
                                      store.filePath() + "'" +
                                      (reason != 0 ? " (" + std::string(std::strerror(reason)) + ")" : std::string()) +
                                      ".");
    }
  }

  std::vector<std::optional<std::string>> GetAppSettings(const std::string& appName, const std::string& section,
                                                         const std::vector<std::string>& keys) override {
    // One slot per key, in the same order; an empty app or section leaves every slot empty.
    std::vector<std::optional<std::string>> texts(keys.size());
    if (appName.empty() || section.empty()) return texts;
    // QueryValues returns one optional per name in the order given, so values[i] belongs to
    // keys[i].
    const auto values = UserStore().QueryValues(AppSettingsKey(appName, section), keys);
    for (size_t i = 0; i < keys.size(); ++i) {
      if (!values[i]) continue;
      if (values[i]->type == reg::kSz) texts[i] = values[i]->text;
      if (values[i]->type == reg::kDword) texts[i] = std::to_string(values[i]->number);
    }
    return texts;
  }

  void SaveAppSettings(const std::string& appName, const std::string& section,
                       const std::vector<std::pair<std::string, std::string>>& values) override {
    // Every key is checked before anything is written, so one empty key means none of the values
    // is saved.
    if (appName.empty() || section.empty()) throw Error::InvalidCall();
    std::vector<std::pair<std::string, RegistryValue>> stored;
    stored.reserve(values.size());
    for (const auto& [key, text] : values) {
      if (key.empty()) throw Error::InvalidCall();
      stored.emplace_back(key, RegistryValue::String(text));
    }
    const RegistryStore store = UserStore();
    // All the values go into a single SetValues call, so they reach the file in one update.
    const int32_t result = store.SetValues(AppSettingsKey(appName, section), stored, /*createKey=*/true);
    if (result != reg::kSuccess) {
      throw Error::PathFileAccess(ErrorKind::kCannotWrite,
                                  "the settings of " + appName + " cannot be saved in '" + store.filePath() + "'.");
    }
  }
};

}  // namespace

std::string MachineRegistryFile() { return VelmoraHome() + "/machine.reg"; }
std::string UserRegistryFile() { return VelmoraHome() + "/user.reg"; }

std::shared_ptr<SettingsService> MakePlatformSettingsService() {
  return std::make_shared<PlatformSettingsService>();
}

}  // namespace velmora::host
