#include "ExclusionList.h"

namespace Nimbal {

bool editExclusionList(IParamBlock2* pb, ParamID nodes, ParamID includeMode) {
    if (!pb) return false;
    ExclList list;
    for (int i = 0; i < pb->Count(nodes); ++i)
        if (INode* node = pb->GetINode(nodes, 0, i)) list.Append(node);
    const bool withMode = includeMode != 0;
    if (withMode && pb->GetInt(includeMode) != 0) list.SetFlag(NT_INCLUDE);
    if (!GetCOREInterface()->DoExclusionListDialog(&list, withMode ? TRUE : FALSE)) return false;

    // From the end, so that the indices still to visit stay put.
    for (int i = pb->Count(nodes) - 1; i >= 0; --i) {
        INode* node = pb->GetINode(nodes, 0, i);
        if (!node || list.FindNode(node) < 0) pb->Delete(nodes, i, 1);
    }
    for (int k = 0; k < list.Count(); ++k) {
        INode* node = list[k];
        bool listed = false;
        for (int i = 0; i < pb->Count(nodes) && !listed; ++i) listed = pb->GetINode(nodes, 0, i) == node;
        if (!node || listed) continue;
        // The editor offers every node; the table keeps only what it accepts.
        PB2Value v(static_cast<ReferenceTarget*>(node));
        if (!pb->Validate(nodes, v, pb->Count(nodes))) continue;
        pb->Append(nodes, 1, &v);
        // The host refuses a node that holds the block's owner (a material
        // on that very node): a loop. No empty entry is left behind.
        const int last = pb->Count(nodes) - 1;
        if (last >= 0 && !pb->GetINode(nodes, 0, last)) pb->Delete(nodes, last, 1);
    }
    if (withMode) pb->SetValue(includeMode, 0, list.TestFlag(NT_INCLUDE) ? 1 : 0);
    return true;
}

ExclList& sharedEmptyExclusionList() {
    static ExclList none = [] {
        ExclList list;
        list.SetFlag(NT_AFFECT_ILLUM);
        list.SetFlag(NT_AFFECT_SHADOWCAST);
        return list;
    }();
    return none;
}

}  // namespace Nimbal
