/*
 * Builds the NoiseGauge dialog: a sigma box between two labels, Erase Labels, Cancel and GO
 * buttons, and a Help menu. The sigma text is read from the user's settings on load and written
 * back on each unload, whatever it holds. GO parses the text as a 16-bit integer and runs
 * SelectionClass on the active graph. Erase Labels clears the graph's labels, markers and
 * selections. An Error from either is shown in a plain message box.
 */
#include "main_form.h"

#include "selection_class.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/settings.h"
#include "velmora/framework/ui.h"

namespace velmora::noisegauge {

const char* const kHelpText =
    "The script require at least two regions to be selected in on the graph;\r\n"
    " a selection/region containing the noise region and a selection/region containing the peak of interest.\r\n"
    "The script will automatically determine which region contains the peak and the noise based on maximum\r\n"
    " intensities in each selecion.\r\n"
    "We first subtract the average background signal intensity from the peak signal intensity and\r\n"
    " divide the subtracted signal by required by user time sthe standard deviation of the noise region.\r\n"
    "The results are displayed on the active graph and the noise region is also indicated.";

MainForm::MainForm()
    : Form("mainForm"),
      Label1(Add<velmora::Label>("Label1", {120, 240, 615, 375})),
      sigma(Add<TextBox>("sigma", {840, 240, 375, 315})),
      Label2(Add<velmora::Label>("Label2", {1320, 240, 855, 375})),
      Command1(Add<CommandButton>("Command1", {2760, 240, 1935, 375})),
      Command3(Add<CommandButton>("Command3", {360, 960, 1455, 375})),
      Command2(Add<CommandButton>("Command2", {3000, 960, 1455, 375})),
      Line1(Add<velmora::Line>("Line1")),
      mhelp(Add<velmora::Menu>("mhelp")) {
  SetCaption("S/NxstdDev");
  SetClientSize(4965, 1500);
  SetFontName("MS Sans Serif");
  Label1.SetCaption("S/N  x ");
  Label1.SetTabIndex(3);
  sigma.SetTabIndex(2);
  Label2.SetCaption("StdDev");
  Label2.SetTabIndex(4);
  Command1.SetCaption("Erase Labels");
  Command1.SetTabIndex(1);
  Command3.SetCaption("Cancel");
  Command3.SetTabIndex(0);
  Command2.SetCaption("GO...");
  Command2.SetTabIndex(5);
  Line1.X1 = 0;
  Line1.Y1 = 0;
  Line1.X2 = 4920;
  Line1.Y2 = 0;
  mhelp.SetCaption("Help");

  // Because this runs on each load, an opening after Cancel shows the last text typed; "1" is used
  // while nothing has been stored.
  OnLoad = [this] { sigma.SetText(GetAppSetting(kSettingsApp, kSettingsSection, kSettingsKey, "1")); };
  // Whatever the box holds is kept, also after Cancel and also when it is not a
  // number: the next opening shows it as typed.
  OnUnload = [this](bool&) { SaveAppSetting(kSettingsApp, kSettingsSection, kSettingsKey, sigma.Text()); };

  Command2.Click = [this] { Go(); };
  Command1.Click = [this] { EraseLabels(); };
  // Cancel only unloads, and unloading still stores the typed sigma.
  Command3.Click = [this] { Unload(); };
  mhelp.Click = [] { MsgBox(kHelpText, mb::kOKOnly, {}); };
}

void MainForm::Go() {
  try {
    SelectionClass selection;
    // A sigma that is not a number fails in ToInt16 and is shown like any other failure of the
    // run.
    selection.StartProcessing(ToInt16(std::string_view(sigma.Text())));
  } catch (const Error& e) {
    MsgBox(e.description(), mb::kOKOnly, {});
  }
  // Reached both after success and after a shown Error, so GO closes the dialog in both cases, and
  // the unload handler stores the sigma.
  Unload();
}

void MainForm::EraseLabels() {
  try {
    SelectionClass selection;
    selection.RemoveMarkers();
  } catch (const Error& e) {
    // Nothing to erase (no document open) is worth a message, not the dialog: it
    // stays open with the typed sigma, and its unload still stores it.
    MsgBox(e.description(), mb::kOKOnly, {});
    return;
  }
  Unload();
}

}  // namespace velmora::noisegauge
