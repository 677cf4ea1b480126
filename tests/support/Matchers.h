// Matchers for the host's value types: each coordinate within a tolerance,
// with the values printed on failure.
//   EXPECT_THAT(node->GetNodeTM(0).GetTrans(), Point3Near(Point3(1, 2, 3)));
#pragma once

#include <gmock/gmock.h>

#include <cmath>
#include <ostream>

#include "host/Geom.h"

// Lets gtest print these host types as coordinates instead of raw bytes.
inline void PrintTo(const Point3& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ", " << p.z << ")"; }
inline void PrintTo(const Matrix3& m, std::ostream* os) {
    // Prints all four rows, so an identity transform prints as "[(1, 0, 0) (0, 1, 0) (0, 0, 1) (0,
    // 0, 0)]".
    for (int r = 0; r < 4; ++r) {
        *os << (r ? " " : "[");
        PrintTo(m.GetRow(r), os);
    }
    *os << "]";
}

namespace nimbaltest {

// The bound is inclusive, and a NaN on either side fails, because every comparison with NaN is
// false.
inline bool Near(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

MATCHER_P2(Point3NearTo, expected, tolerance,
           "is within " + ::testing::PrintToString(tolerance) + " of " + ::testing::PrintToString(expected)) {
    return Near(arg.x, expected.x, tolerance) && Near(arg.y, expected.y, tolerance) &&
           Near(arg.z, expected.z, tolerance);
}

// Each coordinate within 1e-5 unless a tolerance is given.
inline auto Point3Near(const Point3& expected, float tolerance = 1e-5f) { return Point3NearTo(expected, tolerance); }

// Every row of a 3x4 transform.
MATCHER_P2(Matrix3NearTo, expected, tolerance, "has every row within " + ::testing::PrintToString(tolerance)) {
    for (int r = 0; r < 4; ++r) {
        const Point3 a = arg.GetRow(r), e = expected.GetRow(r);
        // Stops at the first row outside the tolerance and names it, with both values, in the
        // failure message.
        if (!Near(a.x, e.x, tolerance) || !Near(a.y, e.y, tolerance) || !Near(a.z, e.z, tolerance)) {
            *result_listener << "row " << r << " is " << ::testing::PrintToString(a) << ", expected "
                             << ::testing::PrintToString(e);
            return false;
        }
    }
    return true;
}

inline auto Matrix3Near(const Matrix3& expected, float tolerance = 1e-5f) { return Matrix3NearTo(expected, tolerance); }

}  // namespace nimbaltest
