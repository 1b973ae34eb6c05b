#pragma once
// EVQFileReader: the collision-energy ramp parameters of data-dependent (EVQ)
// methods, and the text file in the acquisition software's preferences folder that
// holds them.
//
// The acquisition software reads the file by line position, so the layout is fixed:
// three lines of explanation, two empty lines, a header, one line per charge row
// (first "Unknown", then charges 1, 2, ...), an empty line and the maximum. Lines end
// with CR LF, fields are separated by one Tab, and the text is Windows-1252.
//
// Slopes and intercepts are kept as the text read or typed, so a file is written
// back exactly as the user entered it; only the maximum is a number.

#include <string>
#include <vector>

namespace velmora::cerampeditor {

// Where the install folder is recorded, machine-wide. The value name is spelt as the
// acquisition software's installer writes it.
inline constexpr const char* kInstallKey = "Software\\Norvane\\Velmora\\Install";
inline constexpr const char* kInstallValue = "Zorvan Acquistion";
inline constexpr const char* kRampFileName = "Preferences\\CeRampEditor.txt";

inline constexpr double kDefaultMaxAllowedCE = 80.0;
inline constexpr double kDefaultSlope = 0.05;
inline constexpr double kDefaultIntercept = 10.0;

class EVQFileReader {
 public:
  // The ramp file's path: the install folder (the registry value's text up to and
  // including its last separator) followed by "Preferences\CeRampEditor.txt". Raises
  // error 1 "Cannot open registry key '<key>'." when the key or the value is missing
  // or names no folder: a relative path would put the file where the acquisition
  // software never looks.
  static std::string RampFilePath();

  // Reads the file; on any failure (no install folder recorded, no file, a short or
  // malformed file) uses the defaults instead, silently: MaxAllowedCE 80 and, for
  // each of the numChargeStates rows, slope 0.05 and intercept 10.
  void Initialise(int numChargeStates);

  // MaxAllowedCE 80, and slope 0.05 and intercept 10 for each row.
  void SetDefaults(int numChargeStates);

  // Reads the file at `path` (a path of the system); raises on any failure and then
  // leaves the object unchanged.
  void ReadFile(const std::string& path, int numChargeStates);

  // Writes the file (replacing it) from the three fields. Raises error 1 with the
  // failure's description, which names the file and the cause (a read-only file, a
  // full disk, an install folder that does not exist); the previous file is then
  // left as it was.
  void SaveEVQFile();
  // Writes to `path` (a path of the system). Only the file's own folder (Preferences)
  // may be created: a missing folder above it means the install folder is wrong, and
  // creating it would hide that. Raises 76 or 75 (atomic_file.h) or 5.
  void WriteFile(const std::string& path) const;

  // The file's content (UTF-8; the file itself is Windows-1252).
  std::string FileText() const;

  double MaxAllowedCE() const noexcept { return max_allowed_ce_; }
  void SetMaxAllowedCE(double value) noexcept { max_allowed_ce_ = value; }
  // Row 0 is the "Unknown" charge, row k is charge k.
  const std::vector<std::string>& CE_Slopes() const noexcept { return slopes_; }
  void SetCE_Slopes(std::vector<std::string> slopes) { slopes_ = std::move(slopes); }
  const std::vector<std::string>& CE_Intercepts() const noexcept { return intercepts_; }
  void SetCE_Intercepts(std::vector<std::string> intercepts) { intercepts_ = std::move(intercepts); }

 private:
  double max_allowed_ce_ = kDefaultMaxAllowedCE;
  std::vector<std::string> slopes_;
  std::vector<std::string> intercepts_;
};

}  // namespace velmora::cerampeditor
