// Checks of a class's parameter block against a table of what it should
// declare: the data-model tests list the rows, these compare them with the
// descriptor, a new object and the resources.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ClassDescs.h"
#include "Resources.h"
#include "host/Max.h"

namespace Nimbal::paramtable {

inline ReferenceTarget* Create(unsigned index) {
    return static_cast<ReferenceTarget*>(static_cast<Animatable*>(classDescAt(index)->Create(FALSE)));
}

inline ParamBlockDesc2* Desc(unsigned index) { return classDescAt(index)->GetParamBlockDesc(0); }

inline std::string Text(int id) {
    const char* s = findResourceString(id);
    return s ? s : "<missing string " + std::to_string(id) + ">";
}

inline std::string ClassName(unsigned index) { return ToUtf8(classDescAt(index)->ClassName()); }

struct Rollout {
    MapID map;
    int dialog;
    const char* title;
    bool closed = false;
};

// The block's rollouts in order, each titled like its dialog template.
inline void ExpectRollouts(const ParamBlockDesc2& desc, const std::vector<Rollout>& want) {
    ASSERT_EQ(desc.Rollouts().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const RolloutDesc& got = desc.Rollouts()[i];
        SCOPED_TRACE(want[i].title);
        EXPECT_EQ(got.mapId, want[i].map);
        EXPECT_EQ(got.dialogId, want[i].dialog);
        EXPECT_EQ(Text(got.titleId), want[i].title);
        EXPECT_EQ((got.flags & APPENDROLL_CLOSED) != 0, want[i].closed);
        const DialogResource* dlg = findDialogResource(got.dialogId);
        ASSERT_NE(dlg, nullptr) << "dialog " << got.dialogId;
        EXPECT_STREQ(dlg->title, want[i].title);
    }
}

// Both absent, or equal bounds. Tables that write a bound in degrees or as
// a rounded decimal pass a relative tolerance; infinite bounds stay exact.
inline void ExpectRange(const std::optional<ParamRange>& got, const std::optional<ParamRange>& want,
                        double relTolerance = 0.0) {
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!want) return;
    for (auto [g, w] : {std::pair{got->low, want->low}, std::pair{got->high, want->high}}) {
        if (relTolerance == 0.0 || std::isinf(w)) {
            EXPECT_EQ(g, w);
        } else {
            EXPECT_NEAR(g, w, relTolerance * std::max(1.0, std::fabs(w)));
        }
    }
}

inline void ExpectFloat(float got, float want) {
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << got;
    } else {
        EXPECT_FLOAT_EQ(got, want);
    }
}

// A stored value compared as its type (a table's: its entries') stores it;
// a NaN component matches a NaN.
inline void ExpectValue(int type, const PB2Value& got, const PB2Value& want) {
    const int base = BaseType(type);
    if (IsFloatType(base)) {
        ExpectFloat(got.f, want.f);
    } else if (IsIntType(base)) {
        EXPECT_EQ(got.i, want.i);
    } else if (IsPoint3Type(base)) {
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            ExpectFloat(got.p[k], want.p[k]);
        }
    } else if (IsPoint4Type(base)) {
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            ExpectFloat(got.p4[k], want.p4[k]);
        }
    } else if (IsStringType(base)) {
        EXPECT_EQ(ToUtf8(got.s), ToUtf8(want.s));
    } else {
        EXPECT_EQ(got.r, want.r);
    }
}

// Distances show in scene units and fractions as percentages; nothing else has a unit.
inline ParamDim DimOf(int type) {
    return type == TYPE_WORLD ? DIM_WORLD : type == TYPE_PCNT_FRAC ? DIM_PERCENT : DIM_NONE;
}

struct Choice {
    const char* label;
    int value;
};

// A radio group's or list's items in display order with the values they
// store; each stored value is one the parameter accepts, and a radio group
// has a button per item.
inline void ExpectChoices(const ParamDef& d, ControlType2 kind, const std::vector<Choice>& items) {
    EXPECT_EQ(d.ui.kind, kind);
    ASSERT_EQ(d.ui.items.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(items[i].label);
        EXPECT_EQ(Text(d.ui.items[i].labelId), items[i].label);
        EXPECT_EQ(d.ui.items[i].value, items[i].value);
        EXPECT_TRUE(d.IsControlValue(items[i].value));
    }
    if (kind == TYPE_RADIO) {
        EXPECT_EQ(d.ui.ctrlIds.size(), items.size());
    }
}

// The descriptor declares nothing the table leaves out.
inline void ExpectNothingUnlisted(const ParamBlockDesc2& desc, const std::set<ParamID>& listed) {
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamID id = desc.IndextoID(i);
        EXPECT_TRUE(listed.count(id)) << "undocumented parameter " << id;
    }
}

// A text of the class exists and lies in the class's own thousand: an id
// from another class's range shows another class's words.
inline void ExpectOwnString(int id, int thousand, const char* what) {
    EXPECT_NE(findResourceString(id), nullptr) << what << " " << id;
    EXPECT_GE(id, thousand) << what;
    EXPECT_LT(id, thousand + 1000) << what;
}

}  // namespace Nimbal::paramtable
