#pragma once
// CProcPrefs: ReacquireBuilder's four preferences and their settings file,
// "Build Repeat EVQ Settings.txt" beside the plug-in: one "key<Tab>value" line per
// preference, CR LF, in the order MakeBatch, StarterBatch, NewBatch, KeepExclList.
//
// Only KeepExclList changes what a run does (append to the method's exclusion list
// instead of replacing it); the three batch preferences are kept and shown.

#include <string>

namespace velmora::reacquirebuilder {

class CProcPrefs {
 public:
  static constexpr const char* kFileName = "Build Repeat EVQ Settings.txt";
  // The settings file in the folder the plug-in was loaded from (or the test program
  // that links the same code).
  static std::string SettingsFile();

  // Reads the file when it exists; a missing file leaves the defaults. Lines may come
  // in any order; lines with fewer than two fields or an unknown key are skipped.
  // Raises 44 for an empty file and 13 when a yes/no value is not a number.
  void LoadPrefs();
  // Replaces the file with the four lines. Raises 75/76 when it cannot be written;
  // the previous file is then kept whole.
  void SavePrefs() const;

  bool MakeBatch() const noexcept { return make_batch_; }
  void MakeBatch(bool value) noexcept { make_batch_ = value; }
  const std::string& StarterBatch() const noexcept { return starter_batch_; }  // full path of a .vbat
  void StarterBatch(std::string value) { starter_batch_ = std::move(value); }
  const std::string& NewBatch() const noexcept { return new_batch_; }
  void NewBatch(std::string value) { new_batch_ = std::move(value); }
  bool KeepExclList() const noexcept { return keep_excl_list_; }
  void KeepExclList(bool value) noexcept { keep_excl_list_ = value; }

 private:
  bool make_batch_ = false;
  std::string starter_batch_;
  std::string new_batch_;
  bool keep_excl_list_ = false;
};

}  // namespace velmora::reacquirebuilder
