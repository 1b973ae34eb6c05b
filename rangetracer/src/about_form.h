#pragma once
// frmAbout, "About Range Tracer": what the script does, and OK.

#include "velmora/framework/forms.h"

namespace velmora::rangetracer {

class AboutForm : public Form {
 public:
  AboutForm();

  TextBox& Text1;
  CommandButton& cmdOK;
};

// The About text, lines joined by CR LF.
extern const char* const kAboutText;

}  // namespace velmora::rangetracer
