#pragma once

#include "engine/node.h"

namespace orra {

// The scene's camera. setup() builds a perspective projection in which the
// plane z = 0 shows exactly width x height units with the origin at the
// centre, x right, y up and z into the screen, and an orthographic one whose
// origin is the top-left corner with y down. The camera's own matrix places
// it in the world (identity unless moved); it applies only to the 3-D view.
class Camera : public Node {
public:
    Camera() = default;
    // Owned by the caller.
    static Camera* create();
    static Camera* create(float fovy, float width, float height, float depth, float near);

    // fovy in degrees, applied to the larger of width and height. depth is the
    // visible depth; near (usually negative) is where the near plane sits on
    // the z axis, 0 meaning the eye distance itself; it never goes behind the eye.
    void setup(float fovy, float width, float height, float depth, float near);

    float fovy() const { return fovy_; }
    float aspect() const { return aspect_; }
    float distance() const { return distance_; }
    float far() const { return far_; }
    const Matrix4& projection3D() const { return projection3D_; }
    const Matrix4& projection2D() const { return projection2D_; }

    // projection3D * matrix()^-1, and projection2D.
    Matrix4 matrix3D() const;
    Matrix4 matrix2D() const { return projection2D_; }

    // Load the projection (GL context current); the 3-D view culls back faces.
    void view3D() const;
    void view2D() const;

private:
    float fovy_ = 0;
    float aspect_ = 0;
    float distance_ = 0;
    float far_ = 0;
    Matrix4 projection3D_;
    Matrix4 projection2D_;
};

// Loads m as the projection and resets the model-view matrix.
void loadMatrix(const Matrix4& m);

}  // namespace orra
