/*
 * Implements the shared descriptor base. The constructors store category, name, super class and
 * Class_ID, and for materials and maps the descriptor itself also answers the material browser.
 */
#include "ClassDescs.h"

#include "Resources.h"
#include "core-interface/Exception.h"

namespace Nimbal {

HINSTANCE hInstance = nullptr;

ClassDescCommon::ClassDescCommon(const char* cat, const char* name, SClass_ID sclass, Class_ID cid)
    : category(cat), className(name), superClassId(sclass), classId(cid) {}

ClassDescCommon::ClassDescCommon(const MCHAR* hostCategory, const char* name, SClass_ID sclass, Class_ID cid)
    : category(hostCategory), className(name), superClassId(sclass), classId(cid) {}

FPInterface* ClassDescCommon::GetInterface(Interface_ID id) {
    // Returning this works because the class also derives from IMaterialBrowserEntryInfo. All
    // other super classes fall through to the base lookup.
    if ((superClassId == MATERIAL_CLASS_ID || superClassId == TEXMAP_CLASS_ID) &&
        id == IMATERIAL_BROWSER_ENTRY_INFO_INTERFACE)
        return this;
    return ClassDesc::GetInterface(id);
}

MSTR ClassDescCommon::GetRsrcString(int id) { return getResourceString(id); }

const MCHAR* ClassDescCommon::GetEntryCategory() const {
    // Only materials and maps expose this interface, so anything that is not a material is listed
    // under Maps.
    return superClassId == MATERIAL_CLASS_ID ? u"Materials\\Nimbal" : u"Maps\\Nimbal";
}

// HasCustomImage returns false, so no image is expected to be requested; this ends in NIMBAL_STOP
// instead of returning one.
HBITMAP ClassDescCommon::GetCustomImage() { NIMBAL_STOP(); }

}  // namespace Nimbal
