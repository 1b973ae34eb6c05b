#include "make_exclusion_list_form.h"

#include <vector>


#include "velmora/framework/atomic_file.h"
#include "velmora/framework/components.h"
#include "velmora/framework/error.h"
#include "velmora/framework/host/processing.h"
#include "velmora/framework/number_utils.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/settings.h"
#include "velmora/framework/ui.h"

namespace velmora::ionblocker {

namespace {

constexpr const char* kFileNameKey = "TextFileName";
constexpr const char* kThresholdKey = "ThresholdEdit";
constexpr const char* kCentroidHeightKey = "CentroidHeightEdit";
constexpr const char* kCentroidMergeKey = "CentroidMergeEdit";

// The centroid rows are hidden at load; what lies below them moves up by their height.
constexpr int32_t kHiddenRows = 750;

}  // namespace

std::string ExclusionListText(SpectrumData& spectrum, double threshold) {
  std::string text;
  const int32_t n = spectrum.PointCount();
  for (int32_t i = 1; i <= n; ++i) {
    if (spectrum.YValue(i) > threshold) text += Format(spectrum.XValue(i), "0.0000") + "\t0.0\t";
  }
  return text + "\r\n";
}

MakeExclusionListForm::MakeExclusionListForm()
    : Form("MakeExclusionListForm"),
      Label2(Add<Label>("Label2", {120, 120, 1935, 255})),
      TextFileName(Add<TextBox>("TextFileName", {360, 480, 4815, 285})),
      Frame1(Add<Frame>("Frame1", {120, 1080, 5055, 1695})),
      Label1(Add<Label>("Label1", {240, 360, 855, 255})),
      ThresholdEdit(Add<TextBox>("ThresholdEdit", {2640, 360, 1095, 285})),
      CentroidHeightTitle(Add<Label>("CentroidHeightTitle", {240, 840, 2055, 255})),
      CentroidHeightEdit(Add<TextBox>("CentroidHeightEdit", {2640, 840, 1095, 285})),
      CentroidHeightUnits(Add<Label>("CentroidHeightUnits", {3840, 840, 375, 255})),
      CentroidMergeTitle(Add<Label>("CentroidMergeTitle", {240, 1200, 2055, 255})),
      CentroidMergeEdit(Add<TextBox>("CentroidMergeEdit", {2640, 1200, 1095, 285})),
      CentroidMergeUnits(Add<Label>("CentroidMergeUnits", {3840, 1200, 615, 255})),
      Cancel(Add<CommandButton>("Cancel", {2760, 3000, 1095, 375})),
      OK(Add<CommandButton>("OK", {4080, 3000, 1095, 375})) {
  SetCaption("IonBlocker");
  SetBorderStyle(3);        // fixed dialog: no minimise or maximise box, not in the task bar
  SetStartUpPosition(2);    // centred on the screen
  SetClientSize(5385, 3570);
  Label2.SetCaption("Exclusion List File Name:");
  Frame1.SetCaption("Options");
  // The threshold and the centroid options stand in the Options frame, at places
  // measured from its corner.
  for (Control* c : std::vector<Control*>{&Label1, &ThresholdEdit, &CentroidHeightTitle, &CentroidHeightEdit,
                                          &CentroidHeightUnits, &CentroidMergeTitle, &CentroidMergeEdit,
                                          &CentroidMergeUnits}) {
    c->SetContainer(Frame1);
  }
  Label1.SetCaption("Threshold:");
  CentroidHeightTitle.SetCaption("Centroid Height Percentage:");
  CentroidHeightUnits.SetCaption("%");
  CentroidMergeTitle.SetCaption("Centroid Merge Distance:");
  CentroidMergeUnits.SetCaption("amu");
  Cancel.SetCaption("Cancel");
  OK.SetCaption("Export");

  OnLoad = [this] { FormLoad(); };
  Cancel.Click = [this] { Unload(); };
  OK.Click = [this] { ExportClick(); };
}

void MakeExclusionListForm::FormLoad() {
  try {
    auto host = As<HostApplication>(GetObject(HostApplication::kComponentName));
    auto graph = As<GraphWindow>(host->ActiveControl());
    spectrum_ = As<SpectrumKind>(graph->SeriesColl()->Item(1)->DataObject());
    Control* const centroid_options[] = {&CentroidHeightTitle, &CentroidHeightEdit, &CentroidHeightUnits,
                                         &CentroidMergeTitle, &CentroidMergeEdit, &CentroidMergeUnits};
    if (spectrum_->CentroidFlag() != 0) {
      for (Control* c : centroid_options) c->SetEnabled(false);
    }
    TextFileName.SetText(GetAppSetting(kSettingsApp, kSettingsSection, kFileNameKey, kDefaultFileName));
    ThresholdEdit.SetText(GetAppSetting(kSettingsApp, kSettingsSection, kThresholdKey, "1"));
    CentroidHeightEdit.SetText(GetAppSetting(kSettingsApp, kSettingsSection, kCentroidHeightKey, "50"));
    CentroidMergeEdit.SetText(
        GetAppSetting(kSettingsApp, kSettingsSection, kCentroidMergeKey, GeneralNumber(0.1)));
    // The centroid options are kept but not offered: the centroider uses its own.
    for (Control* c : centroid_options) c->SetVisible(false);
    Cancel.SetTop(Cancel.Top() - kHiddenRows);
    OK.SetTop(OK.Top() - kHiddenRows);
    Frame1.SetHeight(Frame1.Height() - kHiddenRows);
    SetClientSize(ClientWidth(), ClientHeight() - kHiddenRows);
  } catch (const Error& e) {
    if (!e.IsCancel()) MsgBox(kNoSpectrumText, mb::kOKOnly, "Error");
    Unload();
  }
}

void MakeExclusionListForm::ExportClick() {
  try {
    // 1. The settings, checked, then kept in the order of the dialog.
    const std::string fileName = TextFileName.Text();
    if (fileName.empty()) throw Error(1, kNoFileNameText);
    const double threshold = GetValidatedNumber(ThresholdEdit, 0, 1000000);
    GetValidatedNumber(CentroidHeightEdit, 1, 100);
    GetValidatedNumber(CentroidMergeEdit, 0.001, 10);
    SaveAppSetting(kSettingsApp, kSettingsSection, kFileNameKey, fileName);
    SaveAppSetting(kSettingsApp, kSettingsSection, kThresholdKey, ThresholdEdit.Text());
    SaveAppSetting(kSettingsApp, kSettingsSection, kCentroidHeightKey, CentroidHeightEdit.Text());
    SaveAppSetting(kSettingsApp, kSettingsSection, kCentroidMergeKey, CentroidMergeEdit.Text());

    // 2. A profile spectrum becomes its centroids, in the host too. Once only: a
    // second Export after a failed write finds the flag set.
    if (spectrum_->CentroidFlag() != 1) {
      auto centroider = As<Centroider>(CreateObject("Curvetta.Centroider"));
      centroider->CentroidSpectrum(spectrum_, Ref<CentroidOptions>());
      try {
        spectrum_->CentroidFlag(1);
      } catch (const Error&) {
        // The points are centroids whatever the flag says.
      }
    }

    // 3. and 4. One line of every centroid above the threshold, the list replaced whole.
    WriteList(fileName, ExclusionListText(*spectrum_, threshold));
    Unload();
  } catch (const Error& e) {
    if (!e.IsCancel()) MsgBox(e.description(), mb::kOKOnly, "Error");
  }
}

void MakeExclusionListForm::WriteList(const std::string& fileName, const std::string& text) {
  // The instrument software may read the list at any moment: it sees the old list or
  // the new one, never half of one. A mistyped folder is not created: the list would
  // land where the instrument never looks. Only a drive's root is taken as there.
  try {
    ReplaceFileAtomically(ResolvePathForWriting(fileName), text, MissingFolder::kRefuse);
  } catch (const Error& e) {
    if (e.number() == err::kPathNotFound) {
      throw Error(e.kind(), e.number(), "The exclusion list cannot be written to \"" + fileName +
                                     "\": its folder does not exist. The previous list, if any, is unchanged.");
    }
    if (e.number() == err::kPathFileAccess) {
      throw Error(e.kind(), e.number(), "The exclusion list cannot be written to \"" + fileName + "\". " +
                                       e.description() + " The previous list, if any, is unchanged.");
    }
    throw;
  }
}

}  // namespace velmora::ionblocker
