// Small 3D math for the particle effects: a vector and a row-major 4x4
// matrix for row vectors (points are multiplied from the left; the
// translation is the fourth row).
#pragma once

class CUpdateTable;

class CVector3 {
 public:
  CVector3() = default;
  CVector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  virtual ~CVector3() = default;
  CVector3(const CVector3&) = default;
  CVector3& operator=(const CVector3&) = default;

  CVector3 Negate() const { return CVector3(-x, -y, -z); }

  float x = 0, y = 0, z = 0;
};

class CMatrix4 {
 public:
  CMatrix4() { SetIdentity(); }
  explicit CMatrix4(const float (&values)[16]);
  CMatrix4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20, float m21,
           float m22, float m23, float m30, float m31, float m32, float m33);
  virtual ~CMatrix4() = default;
  CMatrix4(const CMatrix4&) = default;
  CMatrix4& operator=(const CMatrix4&) = default;

  void SetIdentity();
  // a x b, the ordinary 4x4 product.
  static CMatrix4 Multiply(const CMatrix4& a, const CMatrix4& b);
  // this = this x T, T the identity with (t.x, t.y, t.z, 1) as its fourth row.
  void Translate(const CVector3& t);
  // this = this x ((Ry x Rx) x Rz), the sines and cosines looked up in the
  // float sine table of `tables`.
  void Rotate(const CVector3& radians, const CUpdateTable& tables);
  // The same with the program's transition tables.
  void Rotate(const CVector3& radians);
  // Index of an angle in the float sine table (wraps within 0..4095).
  static int SineIndex(float radians);

  float m[16];
};
