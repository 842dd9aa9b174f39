/*
 * Checks the engine's geometry types against hand-worked values: vector arithmetic, matrix
 * rotation, scaling, inversion and projection, quaternion conversion and interpolation, the
 * nearest-point query of an axis, rectangle intersection, and the transform carrying one object
 * onto another. Matrices are compared entry by entry through their flat sixteen-value indexing.
 * Point3 and Vector3 arguments select different overloads, so points pick up translation while
 * vectors do not. Angles given to rotations, quaternions and the perspective field of view are in
 * degrees.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/axis.h"
#include "engine/frame.h"
#include "engine/matrix4.h"
#include "engine/object.h"
#include "engine/quaternion.h"
#include "engine/transform.h"
#include "engine/vector3.h"

namespace orra {
namespace {

// Absolute tolerance for the near-equality helpers; checks with longer chains of float math pass a
// looser value.
constexpr float kEps = 1e-4f;

// row labels the failing case; each component is checked on its own so the message shows which one
// is off.
void expectNear(const Vector3& actual, const Vector3& expected, const char* row, float eps = kEps) {
    EXPECT_NEAR(actual.x, expected.x, eps) << row;
    EXPECT_NEAR(actual.y, expected.y, eps) << row;
    EXPECT_NEAR(actual.z, expected.z, eps) << row;
}

// Indexes the matrix flat through operator[], entries 0 to 15, so every entry including the last
// row is compared.
void expectNear(const Matrix4& actual, const Matrix4& expected, const char* row, float eps = kEps) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], eps) << row << ", element " << i;
}

TEST(Vector3, ArithmeticAndNormalisation) {
    Vector3 a(1, 2, 3), b(4, 5, 6);
    EXPECT_EQ(a.add(b), Vector3(5, 7, 9));
    EXPECT_EQ(a.sub(b), Vector3(-3, -3, -3));
    // (1, 2, 3) x (4, 5, 6) = (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3); the dot product is
    // 4 + 10 + 18 = 32.
    EXPECT_EQ(a.cross(b), Vector3(-3, 6, -3));
    EXPECT_EQ(a.dot(b), 32);
    EXPECT_EQ(a.negate(), a.invert());
    expectNear(Vector3(3, 4, 0).normalize(), {0.6f, 0.8f, 0}, "unit");
    // normalize(10) rescales to length 10: (3, 4, 0) has length 5, so it is doubled.
    expectNear(Vector3(3, 4, 0).normalize(10), {6, 8, 0}, "length 10");
    // Projection onto (5, 0, 0): the dot product 10 over the squared length 25 gives 0.4, and 0.4
    // x (5, 0, 0) is (2, 0, 0).
    expectNear(Vector3(2, 2, 0).project(Vector3(5, 0, 0)), {2, 0, 0}, "project");
    // A zero vector is returned as it is, never divided by its zero length.
    EXPECT_EQ(Vector3().normalize(), Vector3());
    EXPECT_EQ(Vector3().normalize(5), Vector3());
}

TEST(Vector3, SlerpIsLinearAndExactAtOne) {
    Vector3 a(1, 2, 3), b(0.1f, 0.7f, 1e7f);
    // Compared with EXPECT_EQ, not a tolerance, so the result at t = 1 must be b bit for bit even
    // with the 1e7 component.
    EXPECT_EQ(Vector3::slerp(a, b, 1), b);
    expectNear(Vector3::slerp(Vector3(0, 0, 0), Vector3(2, 4, -6), 0.5f), {1, 2, -3}, "midpoint");
}

TEST(Vector3, StrIsThreeFixedWidthFields) {
    // Each component is printed in a field of width 8 with two decimals and the fields are joined
    // by a comma, so 3 x 8 + 2 = 26 characters.
    EXPECT_EQ(Vector3(1, 2, 3).str(), "    1.00,    2.00,    3.00");
    EXPECT_EQ(Vector3(1, 2, 3).str().size(), 26u);
}

TEST(Matrix4, FromQuaternion) {
    struct Row {
        const char* name;
        Quaternion q;
        Matrix4 expected;
    };
    // The reference result is built through rotateZ, so the quaternion conversion is checked
    // against a separate route.
    Matrix4 rotZ;
    rotZ.rotateZ(90);
    // The four-number Quaternion form takes w last, so (0, 0, 0, 2) is twice the identity; the
    // last row is a 90-degree z rotation scaled by 2, its half angle being 0.25 pi radians.
    const Row rows[] = {
        {"zero quaternion", Quaternion(0, 0, 0, 0), Matrix4()},
        {"scaled identity normalised", Quaternion(0, 0, 0, 2), Matrix4()},
        {"90 about z", Quaternion(90, Vector3(0, 0, 1)), rotZ},
        {"90 about z, not normalised",
         Quaternion(0, 0, 2 * std::sin(0.25f * 3.14159265f), 2 * std::cos(0.25f * 3.14159265f)),
         rotZ},
    };
    for (const Row& r : rows) expectNear(Matrix4(r.q), r.expected, r.name);
}

TEST(Matrix4, RotationsFollowTheRightHandRule) {
    struct Row {
        const char* name;
        int axis;
        Vector3 in, out;
    };
    const Row rows[] = {
        {"z turns x to y", 2, {1, 0, 0}, {0, 1, 0}},
        {"x turns y to z", 0, {0, 1, 0}, {0, 0, 1}},
        {"y turns z to x", 1, {0, 0, 1}, {1, 0, 0}},
    };
    // axis 0, 1, 2 stands for x, y, z; the general rotate must match the axis-specific one even
    // for an axis of length 3.
    for (const Row& r : rows) {
        Matrix4 m;
        if (r.axis == 0) m.rotateX(90);
        if (r.axis == 1) m.rotateY(90);
        if (r.axis == 2) m.rotateZ(90);
        expectNear(m.mul(r.in), r.out, r.name);
        Matrix4 general;
        Vector3 axis;
        axis[r.axis] = 3;  // the axis is normalised
        general.rotate(90, axis);
        expectNear(general, m, r.name);
    }
}

TEST(Matrix4, InPlaceOperationsPostMultiply) {
    Matrix4 scaled;
    scaled.scale(2);
    // Operations post-multiply: translate(10, 0, 0) acts in the already doubled frame, so the
    // position is (20, 0, 0).
    scaled.translate(10, 0, 0);
    expectNear(scaled.position(), {20, 0, 0}, "translate after scale");

    Matrix4 rotated;
    rotated.rotateZ(90);
    // Likewise the translation is rotated first: (1, 0, 0) turned 90 degrees about z lands at (0,
    // 1, 0).
    rotated.translate(1, 0, 0);
    expectNear(rotated.position(), {0, 1, 0}, "translate after rotate");

    Matrix4 unchanged;
    unchanged.translate(1, 2, 3);
    Matrix4 before = unchanged;
    // A zero axis, given as a vector or as the direction of an Axis, leaves the matrix exactly as
    // it was.
    unchanged.rotate(45, Vector3());
    unchanged.rotate(45, Axis(Point3(1, 1, 1), Vector3()));
    EXPECT_EQ(unchanged, before);

    // Half a turn about the line x = 1 (parallel to z) takes the origin to (2, 0, 0).
    Matrix4 aboutLine;
    // The origin lies 1 from the line, so half a turn carries it to the other side, 2 along x.
    aboutLine.rotate(180, Axis(Point3(1, 0, 0), Vector3(0, 0, 1)));
    expectNear(aboutLine.mul(Point3(0, 0, 0)), {2, 0, 0}, "rotate about a line");
}

TEST(Matrix4, PointsTranslateVectorsDoNot) {
    Matrix4 m;
    m.position(5, 6, 7);
    m.scale(2);
    // The point (1, 1, 1) is scaled to (2, 2, 2) and then moved by (5, 6, 7); the vector only gets
    // the scale.
    expectNear(m.mul(Point3(1, 1, 1)), {7, 8, 9}, "point");
    expectNear(m.mul(Vector3(1, 1, 1)), {2, 2, 2}, "vector");
}

TEST(Matrix4, ScaleToAndResetScaleKeepRotationAndTranslation) {
    Matrix4 base;
    base.position(4, 5, 6);
    base.rotateZ(30);
    Matrix4 m = base;
    m.scale(2, 3, 4);
    // scale() reads back the per-axis factors despite the 30-degree rotation and the translation.
    expectNear(m.scale(), {2, 3, 4}, "scale()");
    Matrix4 to = m;
    // Both scaleTo(1) and resetScale must bring back the unscaled matrix, leaving rotation and
    // translation alone.
    to.scaleTo(1);
    expectNear(to, base, "scaleTo 1");
    Matrix4 reset = m;
    reset.resetScale();
    expectNear(reset, base, "resetScale");
    Matrix4 absolute = m;
    // scaleTo with a vector sets absolute factors instead of multiplying the current 2, 3, 4.
    absolute.scaleTo(Vector3(5, 6, 7));
    expectNear(absolute.scale(), {5, 6, 7}, "scaleTo (5, 6, 7)");
}

TEST(Matrix4, QuaternionReadAndReplaceTheRotationOnly) {
    Matrix4 m;
    m.position(1, 2, 3);
    m.rotateZ(90);
    m.scale(2);
    // The rotation is extracted despite the uniform scale of 2 and the translation.
    Quaternion q = m.quaternion();
    EXPECT_NEAR(q.angle(), 90, 1e-3);
    expectNear(q.vector(), {0, 0, 1}, "axis");

    // Setting a quaternion replaces only the rotation, so the result equals building the position,
    // a 45-degree x rotation and the scale from scratch.
    m.quaternion(Quaternion(45, Vector3(1, 0, 0)));
    Matrix4 expected;
    expected.position(1, 2, 3);
    expected.rotateX(45);
    expected.scale(2);
    expectNear(m, expected, "replaced rotation", 1e-3f);
}

TEST(Matrix4, InverseAndProducts) {
    Matrix4 m;
    m.position(3, -2, 8);
    m.rotate(33, Vector3(1, 2, 3));
    m.scale(2, 0.5f, 3);
    expectNear(m.mul(m.invert()), Matrix4(), "m * m^-1");
    // div(m) must also give the identity, just as multiplying by the inverse does.
    expectNear(m.div(m), Matrix4(), "m / m");
    Matrix4 singular;
    singular.scale(1, 0, 1);
    // A zero scale on y makes the matrix singular; invert() then returns the identity, compared
    // exactly.
    EXPECT_EQ(singular.invert(), Matrix4());
}

TEST(Matrix4, ProjectionsMapTheirVolumeToTheCube) {
    // Corners of the near and far planes land on the corners of the unit cube.
    Matrix4 ortho = Matrix4::ortho(-4, 4, -3, 3, 1, 11);
    expectNear(ortho.mul(Point3(4, 3, -1)), {1, 1, -1}, "ortho near corner");
    expectNear(ortho.mul(Point3(-4, -3, -11)), {-1, -1, 1}, "ortho far corner");

    Matrix4 frustum = Matrix4::frustum(-2, 2, -1, 1, 1, 10);
    // mul(Point3) returns x, y, z without the perspective divide, so w is computed from the fourth
    // row, which in the column-major array is entries 3, 7, 11 and 15.
    auto project = [&](Point3 p) {
        const float* m = frustum.array();
        float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        Point3 c = frustum.mul(p);
        return Vector3(c.x / w, c.y / w, c.z / w);
    };
    expectNear(project(Point3(2, 1, -1)), {1, 1, -1}, "frustum near corner");
    // The far corner at z = -10 is the near-plane corner (-2, -1) scaled by far / near = 10.
    expectNear(project(Point3(-20, -10, -10)), {-1, -1, 1}, "frustum far corner");

    // A 90-degree fovy gives f = 1 / tan(45 degrees) = 1, so p[0] = f / aspect = 0.5, p[5] = 1,
    // p[10] = (far + near) / (near - far) = -2, p[14] = 2 far near / (near - far) = -3, and p[11]
    // = -1 copies -z into w.
    Matrix4 p = Matrix4::perspective(90, 2, 1, 3);
    EXPECT_NEAR(p[0], 0.5f, kEps);
    EXPECT_NEAR(p[5], 1, kEps);
    EXPECT_NEAR(p[10], -2, kEps);
    EXPECT_EQ(p[11], -1);
    EXPECT_NEAR(p[14], -3, kEps);
    EXPECT_EQ(p[15], 0);
}

TEST(Matrix4, StrShowsOneColumnPerLine) {
    const std::string line1 = "    1.00     0.00     0.00     0.00\n";
    EXPECT_EQ(Matrix4().str(), line1 + "    0.00     1.00     0.00     0.00\n" +
                                   "    0.00     0.00     1.00     0.00\n" +
                                   "    0.00     0.00     0.00     1.00\n");
}

TEST(Quaternion, AngleAxisProductAndInverse) {
    Quaternion q(90, Vector3(0, 0, 1));
    EXPECT_NEAR(q.angle(), 90, 1e-4);
    expectNear(q.vector(), {0, 0, 1}, "axis");
    // The default quaternion has angle 0 and reports a zero vector instead of some unit axis.
    EXPECT_EQ(Quaternion().angle(), 0);
    EXPECT_EQ(Quaternion().vector(), Vector3());

    // The product composes rotations as the matrices do.
    Quaternion a(30, Vector3(1, 0, 0)), b(50, Vector3(0, 1, 0));
    // The matrix product a then b must match the quaternion product a.mul(b).
    expectNear(Matrix4(a.mul(b)), Matrix4(a).mul(Matrix4(b)), "product");
    Quaternion identity = a.mul(a.invert());
    EXPECT_NEAR(identity.w(), 1, kEps);
    // A quaternion divided by itself leaves w near 1 even for the non-unit (1, 2, 3, 4).
    EXPECT_NEAR(Quaternion(1, 2, 3, 4).div(Quaternion(1, 2, 3, 4)).w(), 1, kEps);
    // add and sub work component by component.
    EXPECT_EQ(Quaternion(1, 2, 3, 4).add(Quaternion(1, 1, 1, 1)), Quaternion(2, 3, 4, 5));
    EXPECT_EQ(Quaternion(1, 2, 3, 4).sub(Quaternion(1, 1, 1, 1)), Quaternion(0, 1, 2, 3));
}

TEST(Quaternion, SlerpFollowsTheArc) {
    Quaternion a, b(90, Vector3(0, 0, 1));
    // Halfway from the identity to 90 degrees about z is 45 degrees about the same axis.
    Quaternion mid = Quaternion::slerp(a, b, 0.5f);
    EXPECT_NEAR(mid.angle(), 45, 1e-3);
    expectNear(mid.vector(), {0, 0, 1}, "axis");
    Quaternion end = Quaternion::slerp(a, b, 1);
    EXPECT_NEAR(end.angle(), 90, 1e-3);
}

TEST(Axis, NearestPointOnTheHalfLine) {
    // The two-point form normalises the direction from the first point towards the second.
    Axis axis(Point3(0, 0, 0), Point3(10, 0, 0));
    expectNear(axis.direction, {1, 0, 0}, "normalised direction");
    struct Row {
        const char* name;
        Point3 p, expected;
    };
    // The nearest point is clamped to the origin behind it but not to the second point ahead, so
    // the axis acts as a half-line.
    const Row rows[] = {
        {"behind the origin", {-5, 3, 0}, {0, 0, 0}},
        {"beside the line", {4, 3, 0}, {4, 0, 0}},
        {"past the end point", {40, -1, 2}, {40, 0, 0}},
    };
    for (const Row& r : rows) expectNear(axis.nearestPointTo(r.p), r.expected, r.name);
    // The two-vector form keeps the direction as given.
    EXPECT_EQ(Axis(Point3(1, 2, 3), Vector3(0, 5, 0)).direction, Vector3(0, 5, 0));
}

TEST(Frame, EqualsIsExact) {
    EXPECT_TRUE(Frame(0, 0, 10, 10).equals(Frame(0, 0, 10, 10)));
    // A height differing by 0.0001 is enough to fail, since equals uses no tolerance.
    EXPECT_FALSE(Frame(0, 0, 10, 10).equals(Frame(0, 0, 10, 10.0001f)));
    // Zero width makes a frame empty whatever its height.
    EXPECT_TRUE(Frame(1, 1, 0, 5).empty());
    Frame f(1, 2, 3, 4);
    // right is x + width and bottom is y + height.
    EXPECT_EQ(f.right(), 4);
    EXPECT_EQ(f.bottom(), 6);
}

TEST(Frame, Intersect) {
    struct Row {
        const char* name;
        Frame a, b, expected;
    };
    // No overlap, including edges that only touch at x = 10, yields a default Frame; the negative
    // size is first turned into (0, 0, 10, 10).
    const Row rows[] = {
        {"apart", {0, 0, 10, 10}, {20, 20, 5, 5}, {}},
        {"overlapping", {0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {"contained", {0, 0, 10, 10}, {2, 3, 1, 1}, {2, 3, 1, 1}},
        {"negative size normalised", {10, 10, -10, -10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {"touching edges", {0, 0, 10, 10}, {10, 0, 5, 5}, {}},
    };
    for (const Row& r : rows) {
        Frame i = r.a.intersect(r.b);
        EXPECT_TRUE(i.equals(r.expected))
            << r.name << ": " << i.x << "," << i.y << "," << i.width << "," << i.height;
    }
}

TEST(Transform, CarriesOneObjectOntoAnother) {
    Object a(10, 20, 0), b(30, 40, 5);
    a.opacity(0.25f);
    a.position(1, 2, 3);
    a.rotateZ(20);
    b.opacity(0.75f);
    b.position(-4, 0, 9);
    b.rotateX(70);
    b.scale(3);
    Transform t = Transform::transformBetween(a, b);
    // The transform's opacity is the difference 0.75 - 0.25, not a ratio.
    EXPECT_FLOAT_EQ(t.opacity, 0.5f);
    a.transform(t);
    EXPECT_FLOAT_EQ(a.opacity(), 0.75f);
    // Applying the transform also takes on b's size, besides its opacity and matrix.
    EXPECT_EQ(a.size(), Vector3(30, 40, 5));
    expectNear(a.matrix(), b.matrix(), "matrix");
}

}  // namespace
}  // namespace orra
