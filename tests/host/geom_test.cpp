/*
 * Checks the host's geometry types against worked numbers: Matrix3 products, rotations, pre- and
 * post-operations, inverses and equality; the Point3 helpers; Box3 growth, containment and
 * transformation; BitArray resizing; and how a Face packs its flags word. Points are row vectors
 * multiplied on the left, so in a product the left matrix acts first, and every expected value
 * below relies on that. GeneralMatrix gives one matrix with translation, rotation, scale and
 * shear, so round trips cannot pass only on simple cases. Each test builds its own values and
 * shares no state with the others.
 */
#include "host/Geom.h"
#include "support/Matchers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares each axis within eps, because rotations by float angles leave rounding that exact
// equality would reject.
void ExpectNear(const Point3& a, const Point3& b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Translation, rotation about a tilted set of axes, non-uniform scale and shear.
Matrix3 GeneralMatrix() {
    // Scale, then three rotations, then the row edit and the translation; each call acts on the
    // result so far.
    Matrix3 m = ScaleMatrix(Point3(2.0f, 0.5f, 3.0f));
    m.RotateX(0.3f);
    m.RotateY(-1.1f);
    m.RotateZ(2.0f);
    // Row 1 is the image of the Y axis, so adding 0.4 to its x makes input y feed output x, which
    // is a shear.
    m.SetRow(1, m.GetRow(1) + Point3(0.4f, 0.0f, 0.0f));  // shear
    m.Translate(Point3(5.0f, -7.0f, 11.0f));
    return m;
}

}  // namespace

TEST(GeomMatrix, RowVectorsApplyTheLeftFactorFirst) {
    const Matrix3 rot = RotateZMatrix(HALFPI);
    const Matrix3 move = TransMatrix(Point3(10, 0, 0));
    // X axis turns to Y under +90 degrees about Z.
    ExpectNear(Point3(1, 0, 0) * rot, Point3(0, 1, 0));
    // rot * move: rotate, then move.
    ExpectNear(Point3(1, 0, 0) * (rot * move), Point3(10, 1, 0));
    // move * rot: move, then rotate the moved point about the origin.
    ExpectNear(Point3(1, 0, 0) * (move * rot), Point3(0, 11, 0));

    // The order rule also holds for a general matrix: p * (g * rot) equals (p * g) * rot within
    // rounding.
    const Matrix3 g = GeneralMatrix();
    const Point3 p(0.25f, -3.0f, 1.5f);
    ExpectNear(p * (g * rot), (p * g) * rot, 1e-4f);
}

TEST(GeomMatrix, RightHandedRotations) {
    // Right-handed means +90 degrees about X turns Y to Z, about Y turns Z to X, and about Z turns
    // X to Y.
    struct Case {
        Matrix3 m;
        Point3 from, to;
    };
    // clang-format off
    const Case cases[] = {
        {RotateXMatrix(HALFPI), {0, 1, 0}, {0, 0, 1}},
        {RotateYMatrix(HALFPI), {0, 0, 1}, {1, 0, 0}},
        {RotateZMatrix(HALFPI), {1, 0, 0}, {0, 1, 0}},
    };
    // clang-format on
    for (const Case& c : cases) ExpectNear(c.from * c.m, c.to);
}

TEST(GeomMatrix, PostAndPreOperationsDifferInOrder) {
    Matrix3 post = RotateZMatrix(HALFPI);
    post.Translate(Point3(1, 2, 3));  // world-space move after the rotation
    ExpectNear(post.GetTrans(), Point3(1, 2, 3));

    Matrix3 pre = RotateZMatrix(HALFPI);
    pre.PreTranslate(Point3(1, 2, 3));  // local move, turned by the rotation
    // The local move (1, 2, 3) turned +90 degrees about Z gives (-2, 1, 3).
    ExpectNear(pre.GetTrans(), Point3(-2, 1, 3));

    Matrix3 rot;
    rot.PreRotateZ(HALFPI);
    rot.PreScale(Point3(2, 1, 1));  // local X doubled, then turned to Y
    ExpectNear(Point3(1, 0, 0) * rot, Point3(0, 2, 0));
    Matrix3 sc;
    sc.RotateZ(HALFPI);
    sc.Scale(Point3(2, 1, 1));  // turned to Y first, so the X scale misses it
    ExpectNear(Point3(1, 0, 0) * sc, Point3(0, 1, 0));
}

TEST(GeomMatrix, VectorTransformIgnoresTranslation) {
    const Matrix3 g = GeneralMatrix();
    const Point3 v(1, 2, 3);
    // Subtracting the image of the origin removes the translation row and leaves only the linear
    // part.
    ExpectNear(VectorTransform(g, v), v * g - Point3(0, 0, 0) * g, 1e-4f);
    ExpectNear(TransformPoint(g, v), v * g);
}

TEST(GeomMatrix, InverseRoundTrips) {
    // The last case combines a mirror with a 0.001 scale, so the inverse scales by 1000; that is
    // why the point check allows 1e-3.
    const Matrix3 cases[] = {Matrix3(), GeneralMatrix(), TransMatrix(Point3(-3, 4, 0.5f)),
                             ScaleMatrix(Point3(-1, 2, 0.001f)) * RotateYMatrix(0.7f)};
    const Point3 p(3.0f, -1.0f, 0.5f);
    for (const Matrix3& m : cases) {
        const Matrix3 inv = Inverse(m);
        EXPECT_THAT(m * inv, nimbaltest::Matrix3Near(Matrix3(), 1e-4f));
        EXPECT_THAT(inv * m, nimbaltest::Matrix3Near(Matrix3(), 1e-4f));
        ExpectNear((p * m) * inv, p, 1e-3f);
    }
    Matrix3 inPlace = GeneralMatrix();
    inPlace.Invert();
    // Inverting in place must match Inverse exactly, not only within tolerance.
    EXPECT_EQ(inPlace, Inverse(GeneralMatrix()));
}

TEST(GeomMatrix, SingularInverseIsZeroNotInfinite) {
    // Scaling z to 0 makes the determinant 0, and the inverse comes back as all zero rows,
    // translation included.
    const Matrix3 flat = ScaleMatrix(Point3(1, 1, 0)) * TransMatrix(Point3(1, 2, 3));
    const Matrix3 inv = Inverse(flat);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(inv.GetRow(r), Point3());
}

TEST(GeomMatrix, IdentityAndEquality) {
    Matrix3 m;
    EXPECT_TRUE(m.IsIdentity());
    // An offset of 1e-7 breaks exact identity and equality but stays inside the 1e-6 tolerance of
    // Equals.
    m.Translate(Point3(0, 0, 1e-7f));
    EXPECT_FALSE(m.IsIdentity());
    EXPECT_NE(m, Matrix3());
    EXPECT_TRUE(m.Equals(Matrix3(), 1e-6f));
    // Mirroring a single axis gives a negative determinant, which Parity reports.
    EXPECT_TRUE(ScaleMatrix(Point3(1, 1, -1)).Parity());
}

TEST(GeomPoint, NormalizeKeepsZeroFinite) {
    // A zero vector normalizes to zero, not to the NaN that 0 / 0 would give.
    EXPECT_EQ(Normalize(Point3()), Point3());
    EXPECT_EQ(FNormalize(Point3()), Point3());
    ExpectNear(Normalize(Point3(0, 3, 4)), Point3(0, 0.6f, 0.8f));
    EXPECT_FLOAT_EQ(Length(Point3(0, 3, 4)), 5.0f);
    EXPECT_FLOAT_EQ(LengthSquared(Point3(0, 3, 4)), 25.0f);
    EXPECT_EQ(CrossProd(Point3::XAxis, Point3::YAxis), Point3::ZAxis);
    EXPECT_FLOAT_EQ(DotProd(Point3(1, 2, 3), Point3(4, 5, 6)), 32.0f);
}

TEST(GeomBox, EmptyBoxBehaviour) {
    Box3 b;
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.Width(), Point3());
    EXPECT_EQ(b.Center(), Point3());
    EXPECT_FALSE(b.Contains(Point3()));
    // Transforming, enlarging or scaling an empty box leaves it empty, so an empty bound never
    // turns into a real one.
    EXPECT_TRUE((b * GeneralMatrix()).IsEmpty());
    b.EnlargeBy(1.0f);
    b.Scale(2.0f);
    EXPECT_TRUE(b.IsEmpty());

    b += Point3(1, 2, 3);  // the first point is both corners
    EXPECT_FALSE(b.IsEmpty());
    EXPECT_EQ(b.pmin, Point3(1, 2, 3));
    EXPECT_EQ(b.pmax, Point3(1, 2, 3));

    Box3 grown(b);
    grown += Box3();  // adding an empty box changes nothing
    EXPECT_EQ(grown, b);
    Box3 fresh;
    fresh += b;
    // Adding a box to an empty one copies it.
    EXPECT_EQ(fresh, b);
}

TEST(GeomBox, GrowContainScaleEnlarge) {
    Box3 b;
    b += Point3(-1, 0, 2);
    b += Point3(3, -2, 4);
    EXPECT_EQ(b.pmin, Point3(-1, -2, 2));
    EXPECT_EQ(b.pmax, Point3(3, 0, 4));
    // Width is pmax - pmin, here (3 - -1, 0 - -2, 4 - 2), and Center is the mean of the two
    // corners.
    EXPECT_EQ(b.Width(), Point3(4, 2, 2));
    EXPECT_EQ(b.Center(), Point3(1, -1, 3));
    EXPECT_TRUE(b.Contains(Point3(3, 0, 4)));  // boundaries are inside
    EXPECT_FALSE(b.Contains(Point3(3.001f, 0, 4)));

    Box3 s(b);
    // Scale shrinks about the centre (1, -1, 3): the half-width (2, 1, 1) becomes (1, 0.5, 0.5).
    s.Scale(0.5f);
    EXPECT_EQ(s.pmin, Point3(0, -1.5f, 2.5f));
    EXPECT_EQ(s.pmax, Point3(2, -0.5f, 3.5f));
    Box3 e(b);
    e.EnlargeBy(1.0f);
    EXPECT_EQ(e.pmin, Point3(-2, -3, 1));
    EXPECT_EQ(e.pmax, Point3(4, 1, 5));
    EXPECT_TRUE(e.Contains(b));
    EXPECT_FALSE(b.Contains(e));
}

TEST(GeomBox, TransformBoundsAllEightCorners) {
    const Box3 unit(Point3(-1, -1, -1), Point3(1, 1, 1));
    // A 45 degree turn about Z moves the corners, not the face centres, outwards.
    const Box3 turned = unit * RotateZMatrix(PI / 4.0f);
    // The corner (1, 1) turned 45 degrees lands on the y axis at distance sqrt 2, and that
    // distance sets the new bounds.
    const float r = std::sqrt(2.0f);
    ExpectNear(turned.pmin, Point3(-r, -r, -1));
    ExpectNear(turned.pmax, Point3(r, r, 1));

    // A flip swaps the corners; min must stay below max.
    const Box3 off(Point3(1, 2, 3), Point3(2, 4, 6));
    // x in [1, 2] mirrors to [-2, -1], and z in [3, 6] moves up 10 to [13, 16].
    const Box3 flipped = off * (ScaleMatrix(Point3(-1, 1, 1)) * TransMatrix(Point3(0, 0, 10)));
    EXPECT_EQ(flipped.pmin, Point3(-2, 2, 13));
    EXPECT_EQ(flipped.pmax, Point3(-1, 4, 16));
}

TEST(GeomBitArray, SizesAcrossWordBoundaries) {
    // The sizes sit just below, at and just above 64, and past 128.
    for (int n : {1, 63, 64, 65, 130}) {
        BitArray bits(n);
        EXPECT_EQ(bits.NumberSet(), 0);
        bits.SetAll();
        EXPECT_EQ(bits.NumberSet(), n) << n;
        bits.Clear(n - 1);
        EXPECT_FALSE(bits[n - 1]);
        EXPECT_EQ(bits.NumberSet(), n - 1);

        // Growing with save keeps the old bits and adds clear ones.
        bits.SetSize(n + 70, true);
        EXPECT_EQ(bits.GetSize(), n + 70);
        EXPECT_EQ(bits.NumberSet(), n - 1) << n;
        EXPECT_FALSE(bits[n + 69]);

        // Shrinking drops the bits past the new end, even when grown again.
        bits.SetAll();
        bits.SetSize(n, true);
        bits.SetSize(n + 5, true);
        EXPECT_EQ(bits.NumberSet(), n) << n;

        bits.SetSize(n);  // without save: all clear
        EXPECT_EQ(bits.NumberSet(), 0);
    }
}

TEST(GeomBitArray, OutOfRangeIndicesAreIgnored) {
    BitArray bits(10);
    // Indices below 0 or at the size are dropped, and reading them answers false.
    bits.Set(-1);
    bits.Set(10);
    EXPECT_EQ(bits.NumberSet(), 0);
    EXPECT_FALSE(bits[10]);
    EXPECT_FALSE(bits[-1]);
    bits.Set(3, true);
    EXPECT_TRUE(bits[3]);
    bits.Set(3, false);
    EXPECT_FALSE(bits.AnyBitSet());
}

TEST(GeomFace, MaterialIdAndEdgeFlagsShareTheFlagsWord) {
    Face f;
    f.setEdgeVisFlags(true, false, true);
    // The material ID fills the top 16 bits and the edge flags the low bits; edges 0 and 2 give 5,
    // hence 0xFFFF0005.
    f.setMatID(0xFFFF);
    EXPECT_EQ(f.flags, 0xFFFF0005u);
    // setMatID replaces the old ID, as the later 0x00030002 shows.
    f.setMatID(3);
    EXPECT_EQ(f.getMatID(), 3);
    EXPECT_TRUE(f.getEdgeVis(0));
    EXPECT_FALSE(f.getEdgeVis(1));
    EXPECT_TRUE(f.getEdgeVis(2));
    // New edge flags replace the old ones: edge 1 alone is 2, with ID 3 above it.
    f.setEdgeVisFlags(false, true, false);
    EXPECT_EQ(f.flags, 0x00030002u);
    f.setSmGroup(0x80000001u);
    f.setVerts(4, 5, 6);
    EXPECT_EQ(f.getSmGroup(), 0x80000001u);
    EXPECT_EQ(f.getVert(2), 6u);
    // Smoothing group and vertices are stored apart from the flags word, which is unchanged.
    EXPECT_EQ(f.flags, 0x00030002u);
}
