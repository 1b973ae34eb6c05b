#pragma once
// The UI model in one include: forms, every control, and the user's gestures.

#include "velmora/framework/forms/control.h"
#include "velmora/framework/forms/form.h"
#include "velmora/framework/forms/grid.h"
#include "velmora/framework/forms/list_controls.h"
#include "velmora/framework/forms/simple_controls.h"
#include "velmora/framework/forms/tab_control.h"
#include "velmora/framework/forms/text_box.h"
#include "velmora/framework/forms/user_input.h"
