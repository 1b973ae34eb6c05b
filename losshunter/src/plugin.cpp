// The LossHunter plug-in: its type library name and its creatable classes.
// CAnProcessing and CPreferences let another program run a search without the
// preferences dialog.
#include "an_processing.h"
#include "found_mz.h"
#include "preferences_automation.h"
#include "process_class.h"
#include "velmora/framework/plugin.h"

VELMORA_PLUGIN("LossHunter",
               velmora::plugin::DescribeClass<velmora::losshunter::ProcessClass>("ProcessClass"),
               velmora::plugin::DescribeClass<velmora::losshunter::FoundMZ>("FoundMZ"),
               velmora::plugin::DescribeClass<velmora::losshunter::CAnProcessing>("CAnProcessing"),
               velmora::plugin::DescribeClass<velmora::losshunter::PreferencesAutomation>("CPreferences"))
