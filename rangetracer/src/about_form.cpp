/*
 * Sets up the About dialog: a locked multi-line text box that gets kAboutText when the form loads,
 * and a default OK button that unloads the form.
 */
#include "about_form.h"

namespace velmora::rangetracer {

const char* const kAboutText =
    " This script works with Velmora RX 1.5. \r\n"
    "\r\n"
    " This script generates an Extracted Ion Chromatogram (XIC) from the chromatogram (TIC).\r\n"
    " The values for the Start and Stop masses for each ion to be extracted can be loaded \r\n"
    " from an existing text file or a Microsoft Excel spreadsheet.  These values can also be \r\n"
    " entered directly onto the grid and later saved to a text file (' *.txt ') or an Excel \r\n"
    " spreadsheet (' *.xls '). \r\n"
    "\r\n"
    " Notes:\r\n"
    " A Chromatogram has to be activated before running this script. \r\n"
    " Up to 30 mass ranges can be specified and XICs will be displayed for each. \r\n"
    " The checkbox ('Overlay XIC') gives an option to display generated XICs. \r\n"
    " Generated XICs are displayed in the same pane or in individual panes.";

AboutForm::AboutForm()
    : Form("frmAbout"),
      Text1(Add<TextBox>("Text1", {120, 120, 6255, 3135})),
      cmdOK(Add<CommandButton>("cmdOK", {2640, 3360, 1215, 375})) {
  SetCaption("About Range Tracer");
  SetBorderStyle(3);
  SetClientSize(6495, 3855);
  Text1.SetMultiLine(true);
  Text1.SetScrollBars(2);
  Text1.SetLocked(true);
  cmdOK.SetCaption("OK");
  cmdOK.SetDefault(true);

  // The text box is filled only once the form loads, from the CR LF joined text declared in the
  // header.
  OnLoad = [this] { Text1.SetText(kAboutText); };
  // OK only unloads this form and sets nothing else.
  cmdOK.Click = [this] { Unload(); };
}

}  // namespace velmora::rangetracer
