#pragma once
// MakeExclusionListForm, "IonBlocker": the m/z of every peak of the active spectrum
// above an intensity threshold, written as one line of an exclusion list that the
// instrument software reads (masses not to be selected for fragmentation).
//
// A profile spectrum is centroided first, in place: the host shows its centroids
// afterwards. The output file and the threshold are kept for the user between runs.

#include <string>

#include "velmora/framework/forms/form.h"
#include "velmora/framework/forms/simple_controls.h"
#include "velmora/framework/forms/text_box.h"
#include "velmora/framework/host/explore.h"

namespace velmora::ionblocker {

// Where the dialog's values are kept for the user.
inline constexpr const char* kSettingsApp = "IonBlocker";
inline constexpr const char* kSettingsSection = "Main";
inline constexpr const char* kDefaultFileName = "C:\\Exclusion List.txt";

inline constexpr const char* kNoSpectrumText = "You must activate a spectrum in Velmora before running this script.";
inline constexpr const char* kNoFileNameText = "You must specify a file name for the exclusion list.";

// The exclusion list of a spectrum: for each point above `threshold`, in spectrum
// order, its m/z ("0.0000", the user's decimal separator), a tab, "0.0" and a tab;
// the one line ends with CR LF.
std::string ExclusionListText(SpectrumData& spectrum, double threshold);

class MakeExclusionListForm : public Form {
 public:
  MakeExclusionListForm();

  Label& Label2;
  TextBox& TextFileName;
  Frame& Frame1;
  Label& Label1;
  TextBox& ThresholdEdit;
  Label& CentroidHeightTitle;
  TextBox& CentroidHeightEdit;
  Label& CentroidHeightUnits;
  Label& CentroidMergeTitle;
  TextBox& CentroidMergeEdit;
  Label& CentroidMergeUnits;
  CommandButton& Cancel;
  CommandButton& OK;

 private:
  void FormLoad();
  void ExportClick();
  // Replaces the list file whole; a missing folder or a file that cannot be written
  // is told with the name the user typed.
  void WriteList(const std::string& fileName, const std::string& text);

  Ref<SpectrumKind> spectrum_;
};

}  // namespace velmora::ionblocker
