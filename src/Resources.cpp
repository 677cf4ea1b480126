/*
 * Keeps process-wide maps from number to string and to dialog, filled by the table constructors
 * and read by the lookups. Function-local statics ensure a map exists before any constructor in
 * another file runs.
 */
#include "Resources.h"

#include <algorithm>
#include <map>

#include "core-interface/Exception.h"

namespace Nimbal {
namespace {
std::map<int, const char*>& strings() {
    static std::map<int, const char*> table;
    return table;
}

std::map<int, DialogResource>& dialogs() {
    static std::map<int, DialogResource> table;
    return table;
}
}  // namespace

StringTable::StringTable(std::initializer_list<StringResource> list) {
    for (const StringResource& s : list) {
        // emplace returns false for a duplicate number, leaving the first entry in place.
        if (!strings().emplace(s.id, s.text).second) NIMBAL_STOP();
    }
}

DialogTable::DialogTable(std::initializer_list<DialogResource> list) {
    for (const DialogResource& d : list) {
        // The dialog is copied into the map, whose nodes never move.
        if (!dialogs().emplace(d.id, d).second) NIMBAL_STOP();
    }
}

const char* findResourceString(int id) {
    auto it = strings().find(id);
    return it == strings().end() ? nullptr : it->second;
}

MSTR getResourceString(int id) {
    const char* s = findResourceString(id);
    return s ? FromUtf8(s) : MSTR();
}

const DialogResource* findDialogResource(int id) {
    auto it = dialogs().find(id);
    return it == dialogs().end() ? nullptr : &it->second;
}

}  // namespace Nimbal
