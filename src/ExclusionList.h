// The include/exclude editor every class with a node list opens: the light,
// the sun, the light material, the AO map and the scatter's object lists.
#pragma once

#include "host/Max.h"

namespace Nimbal {

// Opens the host's editor on the node table `nodes`; with `includeMode`
// (not 0) the editor offers include/exclude and its answer is written there
// (1 = include). Nodes the table's validator refuses are left out; entries
// the editor kept stay where they were. False when the user cancelled.
bool editExclusionList(IParamBlock2* pb, ParamID nodes, ParamID includeMode = 0);

// The list the light and the sun answer the host's exclusion query with:
// one shared empty list in exclude mode that affects illumination and shadow
// casting (the renderer reads their own node tables instead).
ExclList& sharedEmptyExclusionList();

}  // namespace Nimbal
