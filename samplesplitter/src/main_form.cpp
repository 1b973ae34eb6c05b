/*
 * Builds and drives the Sample Splitter window. The constructor places every control in twips,
 * assigns each to its tab or frame, and wires events to the private handlers. Loading lists the
 * project's data files, and selecting one fills the sample lists and derives default output names
 * for each tab. Transfer, Unpack and Decompose first check their inputs, then disable controls
 * with SetBusy, show a progress window held in progress_, and call the host's extraction
 * component; EndOperation undoes both, whether the operation succeeds or fails. Decompose hands
 * the actual work to WalkTic, which scans the TIC and answers the host's save dialog with
 * keystrokes.
 */
#include "main_form.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "velmora/framework/components.h"
#include "velmora/framework/dialog_utils.h"
#include "velmora/framework/error.h"
#include "velmora/framework/host/data.h"
#include "velmora/framework/host/processing.h"
#include "velmora/framework/names.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/ui.h"

namespace velmora::samplesplitter {

namespace {

// Tab indices used by SetTabCaption and SetContainer; they follow the order of the three captions
// set in the constructor.
constexpr int16_t kTransferTab = 0;
constexpr int16_t kUnpackTab = 1;
constexpr int16_t kDecomposeTab = 2;
// Message box styles are formed by adding flags, because the box takes one combined value.
constexpr int32_t kWarning = mb::kOKOnly + mb::kExclamation;
constexpr int32_t kInformation = mb::kOKOnly + mb::kInformation;
// A line of 80 spaces in the lists' font, twips: the lists scroll sideways that far.
constexpr int32_t kEightySpacesTwips = 80 * 45;
// Shown under a format hint when a destination lacks .vdat or the host fails with kExtractFailed;
// kDirectoryExample serves Unpack, whose input is a folder.
constexpr const char* kPathExample = "e.g. C:\\Norvane Data\\Projects\\MyProject\\Data\\MyData.vdat";
constexpr const char* kDirectoryExample = "e.g. C:\\Norvane Data\\Projects\\MyProject\\Data";

// ".vdat" anywhere in the name, in any letter case.
bool NamesVdat(const std::string& destination) { return ToLowerAscii(destination).find(".vdat") != std::string::npos; }

// The separator a folder text uses, so that what we append reads like the rest of it.
char SeparatorOf(const std::string& folder) { return folder.find('\\') != std::string::npos ? '\\' : '/'; }

// The text is resolved first and then checked; any error, such as a missing drive, is read as no
// folder rather than thrown.
bool FolderExists(const std::string& folder) {
  std::error_code ec;
  return std::filesystem::is_directory(ResolvePath(folder), ec);
}

// A folder as a folder tree shows it: without a trailing separator, except a root.
std::string TreePath(std::string folder) {
  // Trailing separators are removed one at a time, stopping at a drive root: "C:\Data\" becomes
  // "C:\Data" and "C:\" stays as it is. A lone "/" also stays, because the size must exceed 1.
  while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/') &&
         !(folder.size() == 3 && folder[1] == ':')) {
    folder.pop_back();
  }
  return folder;
}

}  // namespace

// Each special character is wrapped in braces and the rest is copied unchanged, so "Run+1.vdat"
// becomes "Run{+}1.vdat". WalkTic relies on this so that a destination path types exactly as
// written.
std::string LiteralKeys(const std::string& text) {
  std::string keys;
  for (char c : text) {
    if (std::string_view("+^%~(){}[]").find(c) != std::string_view::npos) {
      keys += '{';
      keys += c;
      keys += '}';
    } else {
      keys += c;
    }
  }
  return keys;
}

// Each control is created by Add under its name with a rectangle in twips (left, top, width,
// height). Controls on different tabs share positions, for example lblTransferAvail and
// lblUnpackDir both at 2760,600; SetContainer below assigns each to its tab.
MainForm::MainForm()
    : Form("frmMain"),
      mnuFile(Add<Menu>("mnuFile")),
      mnuOpen(Add<Menu>("mnuOpen")),
      mnuExit(Add<Menu>("mnuExit")),
      Command1(Add<CommandButton>("Command1", {120, 120, 1095, 375})),
      lstFiles(Add<ListBox>("lstFiles", {120, 600, 1215, 255})),
      lstFileDisp(Add<ListBox>("lstFileDisp", {120, 600, 2415, 4350})),
      sstMain(Add<TabControl>("sstMain", {2640, 120, 6495, 4830})),
      lblTransferAvail(Add<velmora::Label>("lblTransferAvail", {2760, 600, 2415, 255})),
      lstTransferAvail(Add<ListBox>("lstTransferAvail", {2760, 840, 2415, 2400})),
      lblTransferExcl(Add<velmora::Label>("lblTransferExcl", {6600, 600, 2415, 255})),
      lstTransferExcl(Add<ListBox>("lstTransferExcl", {6600, 840, 2415, 2400})),
      cmdTransferAdd(Add<CommandButton>("cmdTransferAdd", {5400, 1200, 975, 375})),
      cmdTransferRemove(Add<CommandButton>("cmdTransferRemove", {5400, 1680, 975, 375})),
      cmdTransferAddAll(Add<CommandButton>("cmdTransferAddAll", {2760, 3360, 2415, 375})),
      cmdTransferRemoveAll(Add<CommandButton>("cmdTransferRemoveAll", {6600, 3360, 2415, 375})),
      lblTransferFileName(Add<velmora::Label>("lblTransferFileName", {2760, 3900, 1215, 255})),
      txtTransferFileName(Add<TextBox>("txtTransferFileName", {2760, 4140, 5055, 315})),
      cmdTransferSaveFile(Add<CommandButton>("cmdTransferSaveFile", {7920, 4140, 375, 315})),
      cmdTransferExtract(Add<CommandButton>("cmdTransferExtract", {8400, 4140, 615, 315})),
      lblUnpackDir(Add<velmora::Label>("lblUnpackDir", {2760, 600, 2415, 255})),
      dirUnpackDirTree(Add<FolderTree>("dirUnpackDirTree", {2760, 840, 6255, 2655})),
      lblUnpackFileName(Add<velmora::Label>("lblUnpackFileName", {2760, 3660, 2415, 255})),
      txtUnpackFileName(Add<TextBox>("txtUnpackFileName", {2760, 3900, 5055, 315})),
      cmdUnpackExtrack(Add<CommandButton>("cmdUnpackExtrack", {8040, 3900, 975, 315})),
      lblDecomposeFileName(Add<velmora::Label>("lblDecomposeFileName", {2760, 600, 2415, 255})),
      txtDecomposeFileName(Add<TextBox>("txtDecomposeFileName", {2760, 840, 5775, 315})),
      cmdDecomposeBrowse(Add<CommandButton>("cmdDecomposeBrowse", {8640, 840, 375, 315})),
      fraDecomposeThresholds(Add<Frame>("fraDecomposeThresholds", {2760, 1320, 3495, 1815})),
      chkDecomposeDefaults(Add<CheckBox>("chkDecomposeDefaults", {2880, 1560, 1815, 255})),
      lblDecomposeNoise(Add<velmora::Label>("lblDecomposeNoise", {2880, 1980, 735, 255})),
      txtDecomposeNoise(Add<TextBox>("txtDecomposeNoise", {3720, 1980, 1455, 315})),
      lblDecomposeNoiseUnit(Add<velmora::Label>("lblDecomposeNoiseUnit", {5280, 1980, 615, 255})),
      lblDecomposeWidth(Add<velmora::Label>("lblDecomposeWidth", {2880, 2460, 735, 255})),
      txtDecomposeWidth(Add<TextBox>("txtDecomposeWidth", {3720, 2460, 1455, 315})),
      lblDecomposeWidthUnit(Add<velmora::Label>("lblDecomposeWidthUnit", {5280, 2460, 615, 255})),
      cmdDecomposeExtrack(Add<CommandButton>("cmdDecomposeExtrack", {8040, 3900, 975, 315})) {
  SetCaption("Sample Splitter");
  SetBorderStyle(3);
  SetClientSize(9255, 5070);
  mnuFile.SetCaption("&File");
  mnuOpen.SetCaption("&Open...");
  mnuOpen.SetParentMenu("mnuFile");
  mnuExit.SetCaption("Exit");
  mnuExit.SetParentMenu("mnuFile");
  Command1.SetCaption("&Open");
  // The hidden list only holds full paths, which lstFileDisp's entries point into.
  lstFiles.SetVisible(false);

  sstMain.SetTabs(3);
  sstMain.SetTabCaption(kTransferTab, "Transfer");
  sstMain.SetTabCaption(kUnpackTab, "Unpack");
  sstMain.SetTabCaption(kDecomposeTab, "Decompose");
  // Each group is parented to its tab. The threshold controls go into the frame instead, and the
  // frame itself sits on the Decompose tab.
  for (Control* c : std::initializer_list<Control*>{&lblTransferAvail, &lstTransferAvail, &lblTransferExcl,
                                                    &lstTransferExcl, &cmdTransferAdd, &cmdTransferRemove,
                                                    &cmdTransferAddAll, &cmdTransferRemoveAll, &lblTransferFileName,
                                                    &txtTransferFileName, &cmdTransferSaveFile, &cmdTransferExtract}) {
    c->SetContainer(sstMain, kTransferTab);
  }
  for (Control* c : std::initializer_list<Control*>{&lblUnpackDir, &dirUnpackDirTree, &lblUnpackFileName,
                                                    &txtUnpackFileName, &cmdUnpackExtrack}) {
    c->SetContainer(sstMain, kUnpackTab);
  }
  for (Control* c : std::initializer_list<Control*>{&lblDecomposeFileName, &txtDecomposeFileName,
                                                    &cmdDecomposeBrowse, &fraDecomposeThresholds,
                                                    &cmdDecomposeExtrack}) {
    c->SetContainer(sstMain, kDecomposeTab);
  }
  for (Control* c : std::initializer_list<Control*>{&chkDecomposeDefaults, &lblDecomposeNoise, &txtDecomposeNoise,
                                                    &lblDecomposeNoiseUnit, &lblDecomposeWidth, &txtDecomposeWidth,
                                                    &lblDecomposeWidthUnit}) {
    c->SetContainer(fraDecomposeThresholds);
  }
  lblTransferAvail.SetCaption("Samples to Transfer:");
  lblTransferExcl.SetCaption("Samples to Exclude:");
  cmdTransferAdd.SetCaption(">>");
  cmdTransferRemove.SetCaption("<<");
  cmdTransferAddAll.SetCaption("&Add All Samples");
  cmdTransferRemoveAll.SetCaption("&Remove All Samples");
  lblTransferFileName.SetCaption("Extract To...");
  cmdTransferSaveFile.SetCaption("...");
  cmdTransferExtract.SetCaption("Extract");
  lblUnpackDir.SetCaption("Destination Directory:");
  lblUnpackFileName.SetCaption("Output File Name:");
  cmdUnpackExtrack.SetCaption("Extract");
  lblDecomposeFileName.SetCaption("Decompose To...");
  cmdDecomposeBrowse.SetCaption("...");
  fraDecomposeThresholds.SetCaption("Thresholds");
  chkDecomposeDefaults.SetCaption("Use Defaults");
  lblDecomposeNoise.SetCaption("Noise:");
  lblDecomposeNoiseUnit.SetCaption("CPS");
  lblDecomposeWidth.SetCaption("Width:");
  lblDecomposeWidthUnit.SetCaption("MIN");
  cmdDecomposeExtrack.SetCaption("Extract");

  OnLoad = [this] { FormLoad(); };
  mnuOpen.Click = [this] { OpenFile(); };
  Command1.Click = [this] { OpenFile(); };
  mnuExit.Click = [this] { Unload(); };
  lstFileDisp.Click = [this] { SelectFile(); };
  cmdTransferAdd.Click = [this] { MoveSelected(lstTransferAvail, lstTransferExcl, "Please select a sample to exclude"); };
  // The double-click handlers copy the buttons' Click handlers, so they must be assigned after
  // those.
  lstTransferAvail.DblClick = cmdTransferAdd.Click;
  cmdTransferRemove.Click = [this] { MoveSelected(lstTransferExcl, lstTransferAvail, "Please select a sample to add"); };
  lstTransferExcl.DblClick = cmdTransferRemove.Click;
  // Add All moves everything from the exclude list back into the transfer list; Remove All does
  // the reverse.
  cmdTransferAddAll.Click = [this] { MoveAll(lstTransferExcl, lstTransferAvail); };
  cmdTransferRemoveAll.Click = [this] { MoveAll(lstTransferAvail, lstTransferExcl); };
  cmdTransferSaveFile.Click = [this] {
    BrowseDestination(txtTransferFileName, "EXTRACT TO...", "Velmora Data File (*.vdat) | *.vdat");
  };
  cmdDecomposeBrowse.Click = [this] {
    BrowseDestination(txtDecomposeFileName, "SAMPLE SPLITTER: DECOMPOSE TO...", "Vemlora Data Files (*.vdat) | *.vdat");
  };
  // Only the button is passed on: MakeDirectory acts on a right click and ignores the position.
  dirUnpackDirTree.MouseDown = [this](int16_t button, int16_t, int32_t, int32_t) { MakeDirectory(button); };
  // When the box is checked (Value non-zero), the typed thresholds are greyed out, because
  // Decompose then takes the defaults.
  chkDecomposeDefaults.Click = [this] {
    const bool own = chkDecomposeDefaults.Value() == 0;
    txtDecomposeNoise.SetEnabled(own);
    txtDecomposeWidth.SetEnabled(own);
  };
  cmdTransferExtract.Click = [this] { Transfer(); };
  cmdUnpackExtrack.Click = [this] { Unpack(); };
  cmdDecomposeExtrack.Click = [this] { Decompose(); };
}

void MainForm::FormLoad() {
  // The wide extents let long names scroll sideways instead of being cut off.
  for (ListBox* list : {&lstFileDisp, &lstTransferAvail, &lstTransferExcl}) list->SetHorizontalExtent(kEightySpacesTwips);
  // The data files of the current project.
  std::vector<std::string> names;
  std::string data_folder;
  try {
    // A failed project lookup is shown but is not fatal: the lists start empty, and files can
    // still be opened by hand.
    const std::string project = New<ProjectPaths>()->ProjectFolder("");
    data_folder = project + "Data" + SeparatorOf(project);
    std::error_code ec;
    // Iteration errors go into ec, which ends the loop quietly, so a missing Data folder simply
    // yields no files.
    for (const auto& entry : std::filesystem::directory_iterator(ResolvePath(data_folder), ec)) {
      const std::string name = entry.path().filename().string();
      // Keeps regular files whose names are longer than the 5-character extension and end in .vdat
      // in any case. A file named just ".vdat" is left out.
      if (entry.is_regular_file(ec) && name.size() > 5 && EqualsIgnoreCase(name.substr(name.size() - 5), ".vdat")) {
        names.push_back(name);
      }
    }
  } catch (const Error& e) {
    MsgBox(e.description(), kWarning, kTitle);
  }
  // The names are sorted so the display is alphabetical. Both lists are appended in step, and each
  // shown entry's ItemData records where its path landed in lstFiles.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    lstFiles.AddItem(data_folder + name);
    lstFileDisp.AddItem(name);
    lstFileDisp.SetItemData(lstFileDisp.NewIndex(), lstFiles.NewIndex());
  }
  // The first file is selected whenever any exists, so the tabs start with a source.
  if (lstFileDisp.ListCount() > 0) lstFileDisp.SetListIndex(0);
}

void MainForm::OpenFile() {
  std::string start;
  try {
    // A missing project is not an error here: start stays empty, and the dialog opens without an
    // initial folder.
    const std::string project = New<ProjectPaths>()->ProjectPath("");
    const char separator = SeparatorOf(project);
    start = project + separator + "Data" + separator;
  } catch (const Error&) {
  }
  FileDialogRequest request;
  request.title = "SELECT FILE...";
  request.filter = "Velmora Data File (*.vdat)|*.vdat|";
  request.initialFolder = start;
  const std::string chosen = CurrentUi().OpenFileDialog(request);
  // A cancelled dialog is the user changing their mind, not a missing file.
  if (chosen.empty()) return;
  // The dialog's answer is checked again before it enters the lists, and a path that does not
  // exist is reported and dropped.
  if (!FileExists(chosen)) {
    MsgBox("Error! Could not open the file: \r\n" + chosen + "\r\nPlease ensure that it exists.", kInformation, kTitle);
    return;
  }
  // Files are appended without removing duplicates: opening the same file twice gives two shown
  // entries, each pointing at its own path entry.
  lstFiles.AddItem(chosen);
  lstFileDisp.AddItem(FileNameOf(chosen));
  lstFileDisp.SetItemData(lstFileDisp.NewIndex(), lstFiles.NewIndex());
  lstFileDisp.SetListIndex(lstFileDisp.NewIndex());
}

std::string MainForm::SelectedFile() const {
  const int32_t shown = lstFileDisp.ListIndex();
  if (shown < 0) return {};
  // The shown index is translated into the path index through ItemData, so the display order need
  // not match lstFiles.
  return lstFiles.List(lstFileDisp.ItemData(shown));
}

void MainForm::SelectFile() {
  const std::string path = SelectedFile();
  if (path.empty()) return;
  const std::string folder = DirectoryOf(path);
  const std::string name = FileNameOf(path);
  // Both sample lists are cleared first, so a file that fails to open leaves them empty rather
  // than still showing the previous file's samples.
  lstTransferAvail.Clear();
  lstTransferExcl.Clear();
  try {
    // Samples are numbered from 1. Each entry's ItemData keeps that number, so Transfer copies the
    // right sample however the entries are moved.
    Ref<SampleInfo> info = New<DataFileAccess>()->OpenSample(path, 1);
    const int32_t count = info->SampleCount();
    for (int32_t i = 1; i <= count; ++i) {
      lstTransferAvail.AddItem(info->SampleName(i));
      lstTransferAvail.SetItemData(lstTransferAvail.NewIndex(), i);
    }
    info->Close();
  } catch (const Error& e) {
    // A file that cannot be read offers no samples; the user learns why.
    MsgBox("Error! Could not open the file: \r\n" + path + "\r\n" + e.description(), kInformation, kTitle);
  }
  // Default output names come from the file. For "Run7.vdat" in folder F, Transfer and Decompose
  // get F followed by "Transfered_From_Run7.vdat" and "Decomposed_From_Run7.vdat". Unpack gets
  // "Unpacked_From_Run7", with the last five characters dropped; a name shorter than five
  // characters gives just the prefix.
  txtTransferFileName.SetText(folder + "Transfered_From_" + name);
  dirUnpackDirTree.SetPath(TreePath(folder));
  txtUnpackFileName.SetText("Unpacked_From_" + name.substr(0, name.size() >= 5 ? name.size() - 5 : 0));
  txtDecomposeFileName.SetText(folder + "Decomposed_From_" + name);
}

void MainForm::MoveSelected(ListBox& from, ListBox& to, const char* nothingSelected) {
  const int32_t index = from.ListIndex();
  // With no selection (-1), the caller's message is shown and nothing moves.
  if (index < 0) {
    MsgBox(nothingSelected, kInformation, kTitle);
    return;
  }
  // The text and the sample number move together. The item is removed last so that index still
  // names it while it is being read.
  to.AddItem(from.List(index));
  to.SetItemData(to.NewIndex(), from.ItemData(index));
  from.RemoveItem(index);
}

void MainForm::MoveAll(ListBox& from, ListBox& to) {
  // The loop walks from the end so that removing an item never shifts the ones still to move. The
  // target therefore receives them last first: A, B, C arrive as C, B, A.
  for (int32_t i = from.ListCount() - 1; i >= 0; --i) {
    to.AddItem(from.List(i));
    to.SetItemData(to.NewIndex(), from.ItemData(i));
    from.RemoveItem(i);
  }
}

void MainForm::BrowseDestination(TextBox& box, const char* title, const char* filter) {
  FileDialogRequest request;
  request.title = title;
  request.filter = filter;
  // The dialog starts in the folder of whatever path the box already holds.
  request.initialFolder = DirectoryOf(box.Text());
  const std::string chosen = CurrentUi().SaveFileDialog(request);
  // A cancelled dialog returns empty and leaves the box as it was.
  if (!chosen.empty()) box.SetText(chosen);
}

void MainForm::MakeDirectory(int16_t button) {
  // Left clicks keep the tree's normal behaviour; only the right button offers a new folder.
  if (button != mouse_button::kRight) return;
  const std::string name = InputBox("Please enter the name of the new directory", kTitle, "Output");
  if (name.empty()) return;
  const std::string folder = dirUnpackDirTree.Path();
  // A separator is added only when the folder text lacks one at its end, and it matches the text's
  // own style: "C:\Out" and "Run" make "C:\Out\Run".
  const std::string path = folder + (folder.empty() || folder.back() == '\\' || folder.back() == '/'
                                         ? std::string()
                                         : std::string(1, SeparatorOf(folder))) + name;
  std::error_code ec;
  // A name holding a separator would make a folder elsewhere than inside the shown one.
  const bool plain = name.find_first_of("\\/") == std::string::npos && name != "." && name != "..";
  // create_directory returns false when the folder already exists, so an existing name is reported
  // the same way as any ec failure.
  if (!plain || !std::filesystem::create_directory(ResolvePath(path), ec) || ec) {
    MsgBox("There was an error creating the directory: " + name + ". Please ensure its a valid name and try again.",
           kWarning, kTitle);
    return;
  }
  // The tree moves into the new folder, which makes it the Unpack destination.
  dirUnpackDirTree.SetPath(path);
}

void MainForm::Warn(const std::string& text, Control& focus) {
  MsgBox(text, kWarning, kTitle);
  focus.SetFocus();
}

void MainForm::SetBusy(bool busy) {
  // The tab control is disabled as a whole, and that covers every control on the three tabs.
  for (Control* c : std::initializer_list<Control*>{&sstMain, &lstFileDisp, &Command1, &mnuOpen, &mnuExit}) {
    c->SetEnabled(!busy);
  }
}

void MainForm::EndOperation() {
  // progress_ is reset after closing. Calling EndOperation again, or after WalkTic has already
  // closed and cleared it, then only re-enables the controls.
  if (progress_) progress_->CloseProgress();
  progress_ = {};
  SetBusy(false);
}

void MainForm::ShowFailure(const Error& e, const std::string& operation, const std::string& formatHint,
                           const std::string& example) {
  if (e.IsCancel()) return;
  // The host's extraction failure, and the same text raised for a name without .vdat, get the
  // format hint and example; any other failure shows its own description.
  if (e.description() == kExtractFailed) {
    MsgBox(operation + " Failed! " + formatHint + "\r\n\t" + example, kWarning, kTitle);
  } else {
    MsgBox(operation + " Failed!\r\n" + e.description(), kWarning, kTitle);
  }
}

void MainForm::Transfer() {
  // These checks run before anything is disabled, so a warning returns with the window unchanged
  // and focus on the control to correct.
  if (txtTransferFileName.Text().empty()) {
    Warn("Please specify an output file name!", txtTransferFileName);
    return;
  }
  if (lstTransferAvail.ListCount() == 0) {
    Warn("Please add samples to be transfered!", lstTransferAvail);
    return;
  }
  const std::string source = SelectedFile();
  const std::string destination = txtTransferFileName.Text();
  try {
    // The error is thrown with the host's failure text so that ShowFailure gives it the same
    // format hint as a real extraction failure.
    if (!NamesVdat(destination)) throw Error(err::kInvalidCall, kExtractFailed);
    SetBusy(true);
    progress_ = New<PercentProgress>();
    progress_->ShowProgress(hWnd(), "TRANSFERING SAMPLES FROM" + FileNameOf(source) + " TO " + FileNameOf(destination),
                            "Initializing");
    // Held open until the last copy, so that the host reads the source's scan list
    // once for all the copies rather than once for each.
    Ref<SampleInfo> held = New<DataFileAccess>()->OpenSample(source, 1);
    Ref<IExtractVdatFile> extract = New<IExtractVdatFile>();
    const int32_t count = lstTransferAvail.ListCount();
    for (int32_t k = 1; k <= count; ++k) {
      // List positions are 0-based while k counts from 1, and ItemData gives the sample number. A
      // list holding samples 3 then 1 copies 3 first and then 1, both into the same destination.
      const int32_t sample = lstTransferAvail.ItemData(k - 1);
      extract->ExtractVdatFileEx(source, destination, sample, -1, -1);
      // Progress is k out of count: 33.3, 66.7 and 100 for three samples.
      progress_->UpdateProgress("Transfered sample #" + GeneralNumber(sample), 100.0 * k / count, 0);
    }
    held->Close();
    progress_->UpdateProgress("Transfer Completed", 100, 0);
    EndOperation();
    MsgBox("Transfer Completed", kInformation, kTitle);
  } catch (const Error& e) {
    // EndOperation runs before the message so the controls are enabled again whatever the failure.
    EndOperation();
    ShowFailure(e, "Transfer", "Please ensure you have specified the path in the correct format.", kPathExample);
  }
}

void MainForm::Unpack() {
  if (txtUnpackFileName.Text().empty()) {
    Warn("Please input a output file name", txtUnpackFileName);
    return;
  }
  const std::string source = SelectedFile();
  // Unpack reads the sample count from the file itself, so it needs a selected source.
  if (source.empty()) {
    Warn("Please open a data file to unpack", lstFileDisp);
    return;
  }
  const std::string folder = dirUnpackDirTree.Path();
  // A backslash is used when the folder uses one or is empty, otherwise a slash. "C:\Out" with
  // "Run" gives "C:\Out\Run(1).vdat", "C:\Out\Run(2).vdat" and so on.
  const std::string base = folder + (SeparatorOf(folder) == '\\' || folder.empty() ? "\\" : "/") + txtUnpackFileName.Text();
  try {
    SetBusy(true);
    progress_ = New<PercentProgress>();
    progress_->ShowProgress(hWnd(), "UNPACKING SAMPLES FROM " + FileNameOf(source), "Inializing");
    // Held open until the last copy: the host then reads the source's scan list once
    // for all the copies rather than once for each.
    Ref<SampleInfo> info = New<DataFileAccess>()->OpenSample(source, 1);
    const int32_t count = info->SampleCount();
    Ref<IExtractVdatFile> extract = New<IExtractVdatFile>();
    for (int32_t i = 1; i <= count; ++i) {
      extract->ExtractVdatFileEx(source, base + "(" + GeneralNumber(i) + ").vdat", i, -1, -1);
      progress_->UpdateProgress("Unpacked Sample #" + GeneralNumber(i), 100.0 * i / count, 0);
    }
    info->Close();
    progress_->UpdateProgress("Unpack Completed", 100, 0);
    EndOperation();
    MsgBox("Unpack Completed", kInformation, kTitle);
  } catch (const Error& e) {
    EndOperation();
    ShowFailure(e, "Unpack", "Please ensure you have specified the directory in the correct format.",
                kDirectoryExample);
  }
}

void MainForm::Decompose() {
  // noise and width stay 0.0 unless one branch below sets them; the check after the first try
  // block reads that zero as "no thresholds".
  double noise = 0.0;
  double width = 0.0;
  bool warned = false;
  Ref<PaneData> tic;
  const std::string source = SelectedFile();
  try {
    tic = New<PaneData>();
    // The first stage finds the thresholds: from the host's estimate when Use Defaults is checked,
    // otherwise from the two boxes. Each failed check warns once and sets warned.
    if (chkDecomposeDefaults.Value() != 0) {
      // The host's defaults are asked before the TIC is loaded into the chromatogram.
      double unused = 0.0;
      // The host's estimate fills noise. Its second output is discarded, and the width comes from
      // kDefaultWidthMinutes.
      New<ThresholdDefaults>()->EstimateThresholds(tic, noise, unused);
      width = kDefaultWidthMinutes;
    } else if (txtDecomposeNoise.Text().empty()) {
      Warn("Please ensure there is a noise threshold", txtDecomposeNoise);
      warned = true;
    } else if (txtDecomposeWidth.Text().empty()) {
      Warn("Please ensure there is a width threshold", txtDecomposeWidth);
      warned = true;
    } else {
      const auto typed_noise = ParseNumber(txtDecomposeNoise.Text());
      const auto typed_width = ParseNumber(txtDecomposeWidth.Text());
      // A level of 0 or less makes the whole run one region that never ends, and a
      // width of 0 or less keeps every spike: neither is a decomposition.
      if (!typed_noise || !typed_width || !(*typed_noise > 0) || !(*typed_width > 0)) {
        Warn("Please ensure the noise and width thresholds are numbers greater than 0",
             typed_noise && *typed_noise > 0 ? txtDecomposeWidth : txtDecomposeNoise);
        warned = true;
      } else {
        noise = *typed_noise;
        width = *typed_width;
      }
    }
  } catch (const Error& e) {
    // A host failure in this stage ends the call before any control has been disabled.
    ShowFailure(e, "Decompose", "Please ensure you have specified the path in the correct format.", kPathExample);
    return;
  }
  if (txtDecomposeFileName.Text().empty()) {
    Warn("Please ensure there is a output file name", txtDecomposeFileName);
    return;
  }
  // After the file-name check, a warned or zero threshold ends the call without a further message;
  // this includes a default estimate of 0.
  if (warned || noise == 0.0 || width == 0.0) return;
  if (source.empty()) {
    Warn("Please open a data file to decompose", lstFileDisp);
    return;
  }
  const std::string destination = txtDecomposeFileName.Text();
  std::string folder;
  try {
    if (!NamesVdat(destination)) throw Error(err::kInvalidCall, kExtractFailed);
    folder = DirectoryOf(destination);
    // A destination without a folder is checked against the current folder "."; a missing folder
    // raises kNoDirectory, which the handler below reports by name.
    if (!FolderExists(folder.empty() ? "." : folder)) throw Error(err::kPathNotFound, kNoDirectory);
    SetBusy(true);
    WalkTic(source, destination, tic, noise, width);
    // WalkTic closes its own progress window when it finishes, so only the controls need enabling
    // here.
    SetBusy(false);
  } catch (const Error& e) {
    // On failure, any progress window WalkTic left open is closed, and the controls are enabled
    // again.
    EndOperation();
    if (e.description() == kNoDirectory) {
      MsgBox("Decompose Failed! The following directory does not exists:\r\n\t" + folder, kWarning, "SAMPLE SPLITER");
      return;
    }
    ShowFailure(e, "Decompose", "Please ensure you have specified the path in the correct format.", kPathExample);
  }
}

void MainForm::WalkTic(const std::string& source, const std::string& destination, Ref<PaneData> tic, double noise,
                       double width) {
  progress_ = New<PercentProgress>();
  progress_->ShowProgress(hWnd(), "DECOMPOSING " + FileNameOf(source), "Intializing");
  // The chromatogram is loaded with sample 1's TIC from the source and becomes the data of the
  // graph's first series, whose selections the extraction copies.
  tic->VdatFileName(source);
  tic->SetToTIC(1, -1, -1);
  Ref<GraphWindow> graph = New<GraphWindow>();
  graph->SeriesColl()->Item(1)->DataObject(tic);
  Ref<SelectionSet> selections = graph->Selections();
  Ref<IExtractVdatFile> extract = New<IExtractVdatFile>();
  // Checked once before the walk: it decides whether the first save must answer the host's
  // question about an existing file.
  const bool existed = FileExists(destination);

  // The walk's state: inside marks a stretch above the noise level, start holds its first x, and
  // first_done records whether any region was saved. count only feeds the progress text.
  bool inside = false;
  bool first_done = false;
  double start = 0.0;
  int32_t count = 1;
  const int32_t n = tic->PointCount();
  for (int32_t i = 1; i <= n; ++i) {
    const double x = tic->XValue(i);
    const double y = tic->YValue(i);
    // A region opens on the first point strictly above noise and closes on the first point
    // strictly below; points equal to noise change nothing. The previous selection is cleared at
    // each opening, so each extraction sees one selection.
    if (!inside && y > noise) {
      inside = true;
      start = x;
      if (selections->Count() > 0) selections->ClearSelections();
    } else if (inside && y < noise) {
      inside = false;
      // A region is kept only when it is longer than width. With noise 1000 and width 0.07, a
      // region from 2.10 to 2.20 (0.10 MIN) is saved, while one from 2.10 to 2.15 is not. A region
      // still open at the last point never closes, so it is not saved.
      if (x - start > width) {
        selections->AddSelection(start, x);
        // The host's save dialog, opened by the extraction below, takes these keys:
        // the file name, then for a file that exists the second answer of the host's
        // question, which adds the region to it.
        const std::string keys = LiteralKeys(destination) + "~";
        // The first save into a new file types only the name and Enter. Every later save, and any
        // save into a file that already existed, also presses Right and Enter for the adding
        // answer. The keys are sent before the extraction call that opens the dialog.
        CurrentUi().SendKeys(!existed && !first_done ? keys : keys + "{RIGHT}~");
        first_done = true;
        extract->ExtractGraphSelections(graph);
        ++count;
      }
    }
    // Progress is counted by point: point 250 of 1000 shows 25.
    progress_->UpdateProgress("Decomposed " + GeneralNumber(count) + " samples so far", 100.0 * i / n, 0);
  }
  progress_->UpdateProgress("Decompose Completed", 100, 0);
  progress_->CloseProgress();
  progress_ = {};
  if (!first_done) {
    // Nothing was written; saying "Completed" would hide that.
    MsgBox("Decompose found no sample: the TIC never stays above " + GeneralNumber(noise) + " CPS for longer than " +
               GeneralNumber(width) + " MIN.",
           kInformation, kTitle);
    return;
  }
  MsgBox("Decompose Completed", kInformation, kTitle);
}

}  // namespace velmora::samplesplitter
