// The LossHunter plug-in: its type library name and its creatable classes.
#include "found_mz.h"
#include "process_class.h"
#include "velmora/framework/plugin.h"

VELMORA_PLUGIN("LossHunter",
               velmora::plugin::DescribeClass<velmora::losshunter::ProcessClass>("ProcessClass"),
               velmora::plugin::DescribeClass<velmora::losshunter::FoundMZ>("FoundMZ"))
