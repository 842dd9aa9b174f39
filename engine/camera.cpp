#include "engine/camera.h"

#include <algorithm>
#include <cmath>

#include "engine/gl/context.h"
#include "engine/renderer.h"

namespace orra {

Camera* Camera::create() { return new Camera(); }

Camera* Camera::create(float fovy, float width, float height, float depth, float near) {
    auto* camera = new Camera();
    camera->setup(fovy, width, height, depth, near);
    return camera;
}

void Camera::setup(float fovy, float width, float height, float depth, float near) {
    this->width(width);
    this->height(height);
    this->depth(depth);

    // 2-D: origin at the top-left corner, y down, z away from the viewer
    // starting just behind the near plane.
    projection2D_ =
        Matrix4::ortho(-width * 0.5f, width * 0.5f, -height * 0.5f, height * 0.5f, 0, depth);
    projection2D_.translate(0, 0, -0.01f);
    projection2D_.scale(1, -1, -1);
    projection2D_.translate(-width * 0.5f, -height * 0.5f, 0);

    float t = static_cast<float>(std::tan(fovy * 0.5 * 0.017453292519943295));
    fovy_ = fovy;
    aspect_ = width / height;

    // The eye distance at which z = 0 spans the larger dimension exactly.
    float larger = std::isnan(width) ? height : std::max(width, height);
    float d0 = larger * 0.5f / t;

    float w = width, h = height, n = 0;
    if (near == 0) {
        distance_ = d0;
    } else {
        // Never behind the eye: one unit in front of it at most.
        n = near < -d0 ? 1 - d0 : near;
        distance_ = d0 + n;
        // Keep the same field of view at the moved near plane.
        if (width > height) {
            w = width + 2 * t * n;
            h = w / aspect_;
        } else {
            h = height + 2 * t * n;
            w = aspect_ * h;
        }
    }
    far_ = depth + distance_;

    projection3D_ = Matrix4::frustum(-w * 0.5f, w * 0.5f, -h * 0.5f, h * 0.5f, distance_, far_);
    projection3D_.translate(0, 0, n - (distance_ + 0.01f));
    projection3D_.scale(1, 1, -1);
}

Matrix4 Camera::matrix3D() const { return projection3D_.mul(matrix().invert()); }

namespace {
Renderer* currentRenderer() {
    Context* context = Context::current();
    return context ? context->renderer() : nullptr;
}
}  // namespace

void Camera::view3D() const {
    loadMatrix(matrix3D());
    if (Renderer* r = currentRenderer()) r->cullBackFaces(true);
}

void Camera::view2D() const {
    loadMatrix(matrix2D());
    if (Renderer* r = currentRenderer()) r->cullBackFaces(false);
}

void loadMatrix(const Matrix4& m) {
    if (Renderer* r = currentRenderer()) r->loadProjection(m);
}

}  // namespace orra
