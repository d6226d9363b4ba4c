/*
 * Row-major 4x4 matrix arithmetic for row vectors. Translate and Rotate each build a matrix of
 * their own and multiply it onto the right of the current one, so a point meets the transforms in
 * the order of the calls. Rotate takes its sines and cosines from a shared table.
 */
#include "engine/math3d.h"

#include "engine/engine_globals.h"
#include "engine/update_table.h"

CMatrix4::CMatrix4(const float (&values)[16]) {
  for (int i = 0; i < 16; ++i) m[i] = values[i];
}

CMatrix4::CMatrix4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
                   float m21, float m22, float m23, float m30, float m31, float m32, float m33)
    : m{m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33} {}

void CMatrix4::SetIdentity() {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

CMatrix4 CMatrix4::Multiply(const CMatrix4& a, const CMatrix4& b) {
  CMatrix4 r;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.m[row * 4 + k] * b.m[k * 4 + col];
      r.m[row * 4 + col] = sum;
    }
  return r;
}

void CMatrix4::Translate(const CVector3& t) {
  CMatrix4 tm;
  tm.m[12] = t.x;
  tm.m[13] = t.y;
  tm.m[14] = t.z;
  *this = Multiply(*this, tm);
}

// A full turn is 4096 steps, so pi / 2 gives 1024. The cast cuts toward zero and the mask wraps
// negative angles: -0.01 gives -6, then 4090.
int CMatrix4::SineIndex(float radians) { return static_cast<int>(radians * 651.898782528094) & 0xFFF; }

void CMatrix4::Rotate(const CVector3& radians, const CUpdateTable& tables) {
  const float* sine = tables.GetFloatSine();
  auto sc = [&](float a, float& s, float& c) {
    int i = SineIndex(a);
    s = sine[i];
    // Cosine is the sine a quarter turn on, read without wrapping: with i up to 4095 the table
    // needs 5120 entries.
    c = sine[i + 1024];
  };
  float sx, cx, sy, cy, sz, cz;
  sc(radians.x, sx, cx);
  sc(radians.y, sy, cy);
  sc(radians.z, sz, cz);
  CMatrix4 rx(1, 0, 0, 0, 0, cx, sx, 0, 0, -sx, cx, 0, 0, 0, 0, 1);
  CMatrix4 ry(cy, 0, -sy, 0, 0, 1, 0, 0, sy, 0, cy, 0, 0, 0, 0, 1);
  CMatrix4 rz(cz, sz, 0, 0, -sz, cz, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  *this = Multiply(*this, Multiply(Multiply(ry, rx), rz));
}

void CMatrix4::Rotate(const CVector3& radians) { Rotate(radians, UpdateTable()); }
