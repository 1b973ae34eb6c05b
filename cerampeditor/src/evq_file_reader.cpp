#include "evq_file_reader.h"

#include "velmora/framework/atomic_file.h"
#include "velmora/framework/codepage.h"
#include "velmora/framework/dialog_utils.h"
#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/settings.h"
#include "velmora/framework/text_file_reader.h"

namespace velmora::cerampeditor {

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr int kExplanationLines = 6;  // three lines of text, two empty, the header

// The field at 0-based `index`, as a missing field is a malformed file.
const std::string& FieldAt(const std::vector<std::string>& fields, size_t index) {
  if (index >= fields.size()) throw Error::SubscriptOutOfRange();
  return fields[index];
}

}  // namespace

std::string EVQFileReader::RampFilePath() {
  // Only read: finding the file needs no right to change the machine's settings, so
  // a user who may not write the machine registry can still edit the ramp.
  const std::string folder = DirectoryOf(ReadRegistryValue(HKEY_LOCAL_MACHINE, kInstallKey, kInstallValue));
  if (folder.empty()) throw Error(1, std::string("Cannot open registry key '") + kInstallKey + "'.");
  return folder + kRampFileName;
}

void EVQFileReader::SetDefaults(int numChargeStates) {
  max_allowed_ce_ = kDefaultMaxAllowedCE;
  slopes_.assign(static_cast<size_t>(numChargeStates), GeneralNumber(kDefaultSlope));
  intercepts_.assign(static_cast<size_t>(numChargeStates), GeneralNumber(kDefaultIntercept));
}

void EVQFileReader::Initialise(int numChargeStates) {
  try {
    ReadFile(RampFilePath(), numChargeStates);
  } catch (const Error&) {
    SetDefaults(numChargeStates);
  }
}

void EVQFileReader::ReadFile(const std::string& path, int numChargeStates) {
  // The acquisition software reads by position, so this does too: the labels are
  // not looked at, and a line inserted by hand shifts everything after it.
  TabTextFileReader reader(TabTextFileReader::EmptyFile::kAllow);
  reader.SetFile(path);
  for (int i = 0; i < kExplanationLines; ++i) reader.ReadNextLine();

  std::vector<std::string> slopes;
  std::vector<std::string> intercepts;
  for (int row = 0; row < numChargeStates; ++row) {
    const std::vector<std::string> fields = reader.ReadNextLine();
    slopes.push_back(FieldAt(fields, 1));
    intercepts.push_back(FieldAt(fields, 2));
  }
  reader.ReadNextLine();
  const double max_allowed_ce = ToDouble(FieldAt(reader.ReadNextLine(), 1));

  max_allowed_ce_ = max_allowed_ce;
  slopes_ = std::move(slopes);
  intercepts_ = std::move(intercepts);
}

std::string EVQFileReader::FileText() const {
  if (slopes_.size() != intercepts_.size()) throw Error::SubscriptOutOfRange();
  std::string text;
  text += "If the collision energy specified for an EVQ dependent scan is zero, then the CE is";
  text += kLineEnd;
  text += "overridden according to |CE| = (slope) * (m/z) + (intercept) up to a maximum.";
  text += kLineEnd;
  text += "(Note that items are separated with tabs. Do not insert extra lines into this file.)";
  text += kLineEnd;
  text += kLineEnd;
  text += kLineEnd;
  text += "Charge\tSlope\tIntercept\t";
  text += kLineEnd;
  for (size_t row = 0; row < slopes_.size(); ++row) {
    text += row == 0 ? std::string("Unknown") : GeneralNumber(static_cast<double>(row));
    text += '\t' + slopes_[row] + '\t' + intercepts_[row] + kLineEnd;
  }
  text += kLineEnd;
  text += "Maximum CE\t" + GeneralNumber(max_allowed_ce_) + kLineEnd;
  return text;
}

void EVQFileReader::WriteFile(const std::string& path) const {
  ReplaceFileAtomically(ResolvePath(path), Utf8ToCp1252(FileText()), MissingFolder::kCreateLast);
}

void EVQFileReader::SaveEVQFile() {
  const std::string path = RampFilePath();
  try {
    WriteFile(path);
  } catch (const Error& error) {
    if (error.number() == err::kPathNotFound) {
      // The folder above Preferences is the install folder the registry names: a
      // wrong value is the likely cause, so say where it comes from.
      throw Error(1, error.description() + " The ramp file " + path + " lies in the install folder that the value \"" +
                         kInstallValue + "\" of HKEY_LOCAL_MACHINE\\" + kInstallKey + " names.");
    }
    throw Error(1, error.description());
  }
}

}  // namespace velmora::cerampeditor
