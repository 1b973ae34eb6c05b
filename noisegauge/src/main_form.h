#pragma once
// mainForm, "S/NxstdDev": the sigma factor and the three buttons of NoiseGauge.

#include "velmora/framework/forms.h"

namespace velmora::noisegauge {

class MainForm : public Form {
 public:
  MainForm();

  Label& Label1;
  TextBox& sigma;
  Label& Label2;
  CommandButton& Command1;
  CommandButton& Command3;
  CommandButton& Command2;
  Line& Line1;
  Menu& mhelp;

 private:
  void Go();
  void EraseLabels();
};

// Where the sigma factor is kept for the user.
inline constexpr const char* kSettingsApp = "std deviation";
inline constexpr const char* kSettingsSection = "Main";
inline constexpr const char* kSettingsKey = "Sigma";

// The text the Help menu shows.
extern const char* const kHelpText;

}  // namespace velmora::noisegauge
