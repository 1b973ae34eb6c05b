#pragma once
// frmMain, "Sample Splitter": rearranges the samples of data files through the host's
// extraction component, on three tabs.
//
//   Transfer   copies the samples in "to transfer" (in list order) into one file;
//   Unpack     writes every sample of the file into a file of its own, NAME(i).vdat;
//   Decompose  walks the TIC of sample 1 and copies every stretch that stays above
//              the noise level for longer than the width into a sample of one file,
//              through the host's own "extract selections" dialog, which it answers
//              with keystrokes.
//
// The known files are two parallel lists: lstFiles holds full paths (hidden),
// lstFileDisp shows the names; a shown entry's ItemData is the index of its path.
// A sample entry's ItemData is its 1-based sample index, kept as it moves.
// Every operation checks its inputs first (a warning leaves the window as it was),
// then disables the file controls and the tabs while its progress window is open.

#include <string>

#include "velmora/framework/forms.h"
#include "velmora/framework/host/explore.h"

namespace velmora::samplesplitter {

inline constexpr const char* kTitle = "SAMPLE SPLITTER";
// The width used with "Use Defaults", minutes.
inline constexpr double kDefaultWidthMinutes = 0.07;
// The description of the failure a destination without ".vdat" raises, as the host
// words a failed extraction.
inline constexpr const char* kExtractFailed = "Method 'ExtractVdatFileEx' of object 'IExtractVdatFile' failed";
inline constexpr const char* kNoDirectory = "No Directory";

class MainForm : public Form {
 public:
  MainForm();

  Menu& mnuFile;
  Menu& mnuOpen;
  Menu& mnuExit;
  CommandButton& Command1;
  ListBox& lstFiles;
  ListBox& lstFileDisp;
  TabControl& sstMain;
  // Transfer
  Label& lblTransferAvail;
  ListBox& lstTransferAvail;
  Label& lblTransferExcl;
  ListBox& lstTransferExcl;
  CommandButton& cmdTransferAdd;
  CommandButton& cmdTransferRemove;
  CommandButton& cmdTransferAddAll;
  CommandButton& cmdTransferRemoveAll;
  Label& lblTransferFileName;
  TextBox& txtTransferFileName;
  CommandButton& cmdTransferSaveFile;
  CommandButton& cmdTransferExtract;
  // Unpack
  Label& lblUnpackDir;
  FolderTree& dirUnpackDirTree;
  Label& lblUnpackFileName;
  TextBox& txtUnpackFileName;
  CommandButton& cmdUnpackExtrack;
  // Decompose
  Label& lblDecomposeFileName;
  TextBox& txtDecomposeFileName;
  CommandButton& cmdDecomposeBrowse;
  Frame& fraDecomposeThresholds;
  CheckBox& chkDecomposeDefaults;
  Label& lblDecomposeNoise;
  TextBox& txtDecomposeNoise;
  Label& lblDecomposeNoiseUnit;
  Label& lblDecomposeWidth;
  TextBox& txtDecomposeWidth;
  Label& lblDecomposeWidthUnit;
  CommandButton& cmdDecomposeExtrack;

 private:
  void FormLoad();
  void OpenFile();
  void SelectFile();
  void MoveSelected(ListBox& from, ListBox& to, const char* nothingSelected);
  void MoveAll(ListBox& from, ListBox& to);
  void BrowseDestination(TextBox& box, const char* title, const char* filter);
  void MakeDirectory(int16_t button);
  void Transfer();
  void Unpack();
  void Decompose();
  // The decomposition itself, once the thresholds and the destination are known.
  void WalkTic(const std::string& source, const std::string& destination, Ref<PaneData> tic, double noise,
               double width);
  // Disables (true) or enables the controls an operation must not be disturbed through.
  void SetBusy(bool busy);
  // The end of an operation, done or failed: its progress window (when one is open)
  // is closed and the controls are enabled again.
  void EndOperation();
  // The full path of the selected file; empty when none is selected.
  std::string SelectedFile() const;
  void Warn(const std::string& text, Control& focus);
  // Shows a failed operation's message (nothing for the user's cancel).
  void ShowFailure(const Error& e, const std::string& operation, const std::string& formatHint,
                   const std::string& example);

  Ref<PercentProgress> progress_;
};

// A text as keystrokes that type it literally: the characters that keystroke texts
// give a meaning of their own (+ ^ % ~ ( ) { } [ ]) go in braces.
std::string LiteralKeys(const std::string& text);

}  // namespace velmora::samplesplitter
