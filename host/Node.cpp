/*
 * Implements the scene node: its parent and child hierarchy, look-at target links, transform
 * evaluation, modifier stack evaluation, reference slots, cloning and chunked save and load. The
 * parent_/children_ and target_/lookers_ pairs are two-way links, and AttachChild, Detach,
 * SetTarget and the destructor update both ends together. Load does not resolve links itself: it
 * keeps the saved parent and target reference IDs in loadedParent_ and loadedTarget_ and sizes
 * modifiers_ so the references can be filled in afterwards.
 */
#include "host/Node.h"

#include <algorithm>
#include <cmath>

namespace {
// Load skips any chunk ID it does not recognise, so chunks may come in any order.
constexpr USHORT CHUNK_NODE_NAME = 0x0500;
constexpr USHORT CHUNK_NODE_TM = 0x0501;
constexpr USHORT CHUNK_NODE_OFFSET = 0x0502;
constexpr USHORT CHUNK_NODE_DISPLAY = 0x0503;
constexpr USHORT CHUNK_NODE_PARENT = 0x0504;
constexpr USHORT CHUNK_NODE_MODCOUNT = 0x0505;
constexpr USHORT CHUNK_NODE_TARGET = 0x0506;

// Rows are written in order 0 to 3, the same order ReadMatrix reads them, so the two must change
// together.
void WriteMatrix(ISave* isave, const Matrix3& m) {
    for (int r = 0; r < 4; ++r) isave->WriteValue(m.GetRow(r));
}

// Stops at the first failed row, leaving m with the rows before it already replaced.
bool ReadMatrix(ILoad* iload, Matrix3& m) {
    for (int r = 0; r < 4; ++r) {
        Point3 row;
        if (iload->ReadValue(row) != IO_OK) return false;
        m.SetRow(r, row);
    }
    return true;
}
}  // namespace

INode::INode() = default;

INode::~INode() {
    // Children outlive a deleted parent by moving up to the grandparent.
    auto kids = children_;
    for (INode* c : kids) {
        // Clearing parent_ first means the Detach inside AttachChild leaves this node's list
        // alone; that list is emptied in one step below. With no grandparent, each child is left
        // without a parent.
        c->parent_ = nullptr;
        if (parent_) parent_->AttachChild(c);
    }
    children_.clear();
    Detach();
    // A deleted target leaves its lookers with their own transform.
    for (INode* l : lookers_) l->target_ = nullptr;
    lookers_.clear();
    if (target_) std::erase(target_->lookers_, this);
    target_ = nullptr;
}

bool INode::SetTarget(INode* target) {
    // Follows the chain from the new target; reaching this node would make a loop. For example, if
    // A targets B, then B.SetTarget(A) finds B in the chain and returns false. A null target just
    // clears the link.
    for (INode* n = target; n; n = n->target_)
        if (n == this) return false;
    if (target_) std::erase(target_->lookers_, this);
    target_ = target;
    if (target_) target_->lookers_.push_back(this);
    NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    return true;
}

INode* INode::MakeRoot() {
    auto* root = new INode();
    root->isRoot_ = true;
    root->name_ = u"Scene Root";
    return root;
}

void INode::SetName(const MSTR& name) {
    name_ = name;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_NODE_NAMECHANGE);
}

void INode::AttachChild(INode* child) {
    if (!child || child == this) return;
    // Refuse cycles: a node cannot become its own ancestor's child.
    for (INode* p = this; p; p = p->parent_)
        if (p == child) return;
    child->Detach();
    child->parent_ = this;
    children_.push_back(child);
}

void INode::Detach() {
    if (!parent_) return;
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    parent_ = nullptr;
}

Matrix3 INode::GetNodeTM(TimeValue t, Interval* valid) {
    // The validity interval is only intersected with FOREVER, so this adds no limit, and t is used
    // only to evaluate the target.
    if (valid) *valid &= FOREVER;
    if (!target_) return tm_;
    const Point3 at = tm_.GetTrans();
    // Recurses down the target chain; SetTarget keeps that chain free of loops.
    const Point3 to = target_->GetNodeTM(t, valid).GetTrans();
    const float len = Length(to - at);
    // Coincident positions or a non-finite distance give no direction, so the stored transform is
    // returned.
    if (!(len > 0.0f) || !std::isfinite(len)) return tm_;
    // The z axis points from the target to the node. For a node at the origin and a target at
    // (0,0,10): z=(0,0,-1), |z.z|>0.999 picks up=(0,1,0), x=(-1,0,0), y=(0,1,0).
    const Point3 z = (at - to) / len;
    const Point3 up = std::fabs(z.z) > 0.999f ? Point3(0.0f, 1.0f, 0.0f) : Point3(0.0f, 0.0f, 1.0f);
    const Point3 x = Normalize(CrossProd(up, z));
    const Point3 y = CrossProd(z, x);
    // The axis lengths of the stored rows are kept, so a scaled node stays scaled while it tracks.
    const float sx = Length(tm_.GetRow(0)), sy = Length(tm_.GetRow(1)), sz = Length(tm_.GetRow(2));
    return Matrix3(x * sx, y * sy, z * sz, at);
}

void INode::SetNodeTM(TimeValue, const Matrix3& tm) {
    tm_ = tm;
    NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}

Matrix3 INode::GetObjectTM(TimeValue t, Interval* valid) { return offsetTm_ * GetNodeTM(t, valid); }

// The base object is evaluated, then enabled modifiers run in vector order from index 0; null or
// disabled entries are skipped.
ObjectState INode::EvalWorldState(TimeValue t) {
    ObjectState os(object_);
    if (!object_) return os;
    os = object_->Eval(t);
    ModContext mc;
    for (Modifier* m : modifiers_)
        if (m && m->IsEnabled()) m->ModifyObject(t, mc, &os, this);
    return os;
}

void INode::AddModifier(Modifier* mod) {
    if (!mod) return;
    // The empty slot is added first so that the index passed to ReplaceReference is below
    // NumModifiers, which SetReference requires before it stores the modifier.
    modifiers_.push_back(nullptr);
    ReplaceReference(REF_FIRST_MODIFIER + NumModifiers() - 1, mod);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

void INode::DeleteModifier(int i) {
    if (i < 0 || i >= NumModifiers()) return;
    // The reference is released before the slot is erased, and later modifiers then move down one
    // index.
    ReplaceReference(REF_FIRST_MODIFIER + i, nullptr);
    modifiers_.erase(modifiers_.begin() + i);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

void INode::SetMtl(Mtl* mtl) {
    ReplaceReference(REF_MTL, mtl);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_NODE_MATERIAL_CHANGED);
}

RefTargetHandle INode::GetReference(int i) {
    if (i == REF_OBJECT) return object_;
    if (i == REF_MTL) return mtl_;
    return GetModifier(i - REF_FIRST_MODIFIER);
}

void INode::SetReference(int i, RefTargetHandle target) {
    // dynamic_cast stores null for a target of the wrong type; modifier indices outside the list
    // are ignored.
    if (i == REF_OBJECT) object_ = dynamic_cast<Object*>(target);
    else if (i == REF_MTL) mtl_ = dynamic_cast<Mtl*>(target);
    else if (i - REF_FIRST_MODIFIER >= 0 && i - REF_FIRST_MODIFIER < NumModifiers())
        modifiers_[i - REF_FIRST_MODIFIER] = dynamic_cast<Modifier*>(target);
}

RefTargetHandle INode::Clone(RemapDir& remap) {
    auto* copy = new INode();
    copy->name_ = name_;
    copy->tm_ = tm_;
    copy->offsetTm_ = offsetTm_;
    copy->wireColor_ = wireColor_;
    copy->hidden_ = hidden_;
    copy->renderable_ = renderable_;
    // The copy is registered before references are cloned, so references back to this node map to
    // the copy. The selection, target and children are not copied.
    remap.AddEntry(this, copy);
    copy->ReplaceReference(REF_OBJECT, remap.CloneRef(object_));
    copy->ReplaceReference(REF_MTL, mtl_);  // materials are shared, as the host's copy does
    for (Modifier* m : modifiers_) copy->AddModifier(static_cast<Modifier*>(remap.CloneRef(m)));
    // The copy becomes a sibling of the original under the same parent.
    if (parent_) parent_->AttachChild(copy);
    BaseClone(this, copy, remap);
    return copy;
}

IOResult INode::Save(ISave* isave) {
    isave->BeginChunk(CHUNK_NODE_NAME);
    isave->WriteWString(name_.c_str());
    isave->EndChunk();
    isave->BeginChunk(CHUNK_NODE_TM);
    WriteMatrix(isave, tm_);
    isave->EndChunk();
    isave->BeginChunk(CHUNK_NODE_OFFSET);
    WriteMatrix(isave, offsetTm_);
    isave->EndChunk();
    isave->BeginChunk(CHUNK_NODE_DISPLAY);
    isave->WriteValue(static_cast<uint32_t>(wireColor_));
    isave->WriteValue(static_cast<int32_t>(selected_));
    isave->WriteValue(static_cast<int32_t>(hidden_));
    isave->WriteValue(static_cast<int32_t>(renderable_));
    isave->EndChunk();
    isave->BeginChunk(CHUNK_NODE_PARENT);
    // -1 stands for no parent or a parent that is the scene root.
    isave->WriteValue(static_cast<int32_t>(parent_ && !parent_->isRoot_ ? isave->GetRefID(parent_) : -1));
    isave->EndChunk();
    isave->BeginChunk(CHUNK_NODE_MODCOUNT);
    isave->WriteValue(static_cast<int32_t>(NumModifiers()));
    isave->EndChunk();
    // The target chunk is written only for a node that has a target or is one.
    if (target_ || isTarget_) {
        isave->BeginChunk(CHUNK_NODE_TARGET);
        isave->WriteValue(static_cast<int32_t>(target_ ? isave->GetRefID(target_) : -1));
        isave->WriteValue(static_cast<int32_t>(isTarget_));
        isave->EndChunk();
    }
    return IO_OK;
}

IOResult INode::Load(ILoad* iload) {
    IOResult res;
    // Chunks are read until OpenChunk stops. IO_END is the normal end, and any other result is
    // passed on.
    while ((res = iload->OpenChunk()) == IO_OK) {
        switch (iload->CurChunkID()) {
        case CHUNK_NODE_NAME:
            // A failed read returns IO_ERROR at once, without closing the open chunk.
            if (iload->ReadWStringChunk(name_) != IO_OK) return IO_ERROR;
            break;
        case CHUNK_NODE_TM:
            if (!ReadMatrix(iload, tm_)) return IO_ERROR;
            break;
        case CHUNK_NODE_OFFSET:
            if (!ReadMatrix(iload, offsetTm_)) return IO_ERROR;
            break;
        case CHUNK_NODE_DISPLAY: {
            uint32_t wire;
            int32_t sel, hid, ren;
            if (iload->ReadValue(wire) != IO_OK || iload->ReadValue(sel) != IO_OK || iload->ReadValue(hid) != IO_OK ||
                iload->ReadValue(ren) != IO_OK)
                return IO_ERROR;
            wireColor_ = wire;
            selected_ = sel != 0;
            hidden_ = hid != 0;
            renderable_ = ren != 0;
            break;
        }
        case CHUNK_NODE_PARENT: {
            int32_t p;
            if (iload->ReadValue(p) != IO_OK) return IO_ERROR;
            loadedParent_ = p;
            break;
        }
        case CHUNK_NODE_TARGET: {
            int32_t target, isTarget;
            if (iload->ReadValue(target) != IO_OK || iload->ReadValue(isTarget) != IO_OK) return IO_ERROR;
            loadedTarget_ = target;
            isTarget_ = isTarget != 0;
            break;
        }
        case CHUNK_NODE_MODCOUNT: {
            int32_t n;
            // Room for the modifier references that the loader wires next.
            if (iload->ReadValue(n) != IO_OK || n < 0 || n > 4096) return IO_ERROR;
            modifiers_.assign(n, nullptr);
            break;
        }
        default:
            break;
        }
        iload->CloseChunk();
    }
    return res == IO_END ? IO_OK : res;
}
