#include "engine/update_table.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/math3d.h"

namespace {

class UpdateTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    standard = new CUpdateTable();
    standard->Build(1024, 768);
  }
  static void TearDownTestSuite() {
    delete standard;
    standard = nullptr;
  }
  static std::uint16_t Angle(int x, int y) { return standard->GetAngleTable()[y * 1024 + x]; }
  static std::uint16_t Radial(int x, int y) { return standard->GetRadialTable()[y * 1024 + x]; }
  static CUpdateTable* standard;
};
CUpdateTable* UpdateTableTest::standard = nullptr;

TEST_F(UpdateTableTest, AngleTableAtItsReferencePoints) {
  struct Case {
    int x, y, value;
  };
  // Centre; left of it; straight above (the negative value is moved up by a
  // turn before truncation: 533, not 534); straight below; just right of the
  // centre above and below; just left of it above.
  for (Case c : {Case{512, 384, 0}, Case{0, 384, 861}, Case{512, 0, 533}, Case{512, 767, 490},
                 Case{1023, 383, 1023}, Case{1023, 385, 0}, Case{0, 383, 162}, Case{513, 383, 770}}) {
    EXPECT_EQ(Angle(c.x, c.y), c.value) << c.x << "," << c.y;
  }
}

TEST_F(UpdateTableTest, RadialTableFallsWithDistance) {
  EXPECT_EQ(Radial(512, 384), 861);
  EXPECT_EQ(Radial(512 + 9, 384), 861);
  EXPECT_EQ(Radial(512 + 20, 384), 485);
  EXPECT_EQ(Radial(512, 384 + 100), 100);
  EXPECT_EQ(Radial(512 - 100, 384), 100);
}

// The fast build (mirrored quadrants) gives exactly the formula's values.
TEST_F(UpdateTableTest, EveryPixelMatchesTheDirectFormula) {
  for (auto [w, h] : {std::pair{1024, 768}, std::pair{1024, 576}, std::pair{7, 5}}) {
    CUpdateTable t;
    const CUpdateTable& table = (w == 1024 && h == 768) ? *standard : (t.Build(w, h), t);
    int bad = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int dx = x - w / 2, dy = y - h / 2;
        if (table.GetAngleTable()[y * w + x] != CUpdateTable::AngleValue(dx, dy)) ++bad;
        if (table.GetRadialTable()[y * w + x] != CUpdateTable::RadialValue(dx, dy)) ++bad;
      }
    EXPECT_EQ(bad, 0) << w << "x" << h;
  }
}

TEST_F(UpdateTableTest, RampTable) {
  const std::uint8_t* ramp = standard->GetRampTable();
  EXPECT_EQ(ramp[0], 0);
  EXPECT_EQ(ramp[524287], 0);
  EXPECT_EQ(ramp[524288], 0);
  EXPECT_EQ(ramp[524288 + 2048], 1);
  EXPECT_EQ(ramp[524288 + 2048 * 200 + 77], 200);
  EXPECT_EQ(ramp[512 * 2048 - 1], 255);
}

TEST_F(UpdateTableTest, SineTables) {
  const std::int16_t* s = standard->GetSinTable();
  const std::int16_t* c = standard->GetCosTable();
  struct Case {
    int j, sin, cos;
  };
  for (Case k : {Case{0, 0, 1024}, Case{256, 1024, 0}, Case{512, 0, -1024}, Case{768, -1024, 0}, Case{128, 724, 724},
                 Case{1, 6, 1023}, Case{640, -724, -724}}) {
    EXPECT_EQ(s[k.j], k.sin) << k.j;
    EXPECT_EQ(c[k.j], k.cos) << k.j;
  }
  const float* f = standard->GetFloatSine();
  EXPECT_EQ(f[0], 0.0f);
  EXPECT_NEAR(f[1024], 1.0f, 1e-6);
  EXPECT_NEAR(f[1024 + 1024], 0.0f, 1e-5);
  EXPECT_NEAR(f[5119], std::sin(5119 * 0.00153398046875), 1e-6);
}

TEST(Matrix4, RotateIndexWrapsForNegativeAngles) {
  EXPECT_EQ(CMatrix4::SineIndex(-0.5f), 4096 - 325);
  EXPECT_EQ(CMatrix4::SineIndex(0.5f), 325);
  EXPECT_EQ(CMatrix4::SineIndex(0.0f), 0);
}

TEST(Matrix4, RotationsAndTranslationOnRowVectors) {
  CUpdateTable t;
  t.Build(4, 4);
  auto apply = [](const CMatrix4& m, float x, float y, float z) {
    float v[4] = {x, y, z, 1};
    float out[3];
    for (int c = 0; c < 3; ++c) out[c] = v[0] * m.m[c] + v[1] * m.m[4 + c] + v[2] * m.m[8 + c] + v[3] * m.m[12 + c];
    return CVector3(out[0], out[1], out[2]);
  };
  // A quarter turn about z takes x to y for row vectors (row 0 = (cos, sin)).
  CMatrix4 rz;
  rz.Rotate(CVector3(0, 0, static_cast<float>(M_PI / 2)), t);
  CVector3 p = apply(rz, 1, 0, 0);
  EXPECT_NEAR(p.x, 0, 2e-3);
  EXPECT_NEAR(p.y, 1, 2e-3);
  // Then a translation from the right moves the result.
  rz.Translate(CVector3(10, 20, 30));
  p = apply(rz, 1, 0, 0);
  EXPECT_NEAR(p.x, 10, 2e-3);
  EXPECT_NEAR(p.y, 21, 2e-3);
  EXPECT_NEAR(p.z, 30, 2e-3);
  // Multiply is the ordinary product: identity is neutral, order matters.
  CMatrix4 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  CMatrix4 id;
  CMatrix4 r = CMatrix4::Multiply(a, id);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(r.m[i], a.m[i]);
  CMatrix4 sq = CMatrix4::Multiply(a, a);
  EXPECT_EQ(sq.m[0], 90);   // row 0 . column 0
  EXPECT_EQ(sq.m[15], 600);  // row 3 . column 3
  EXPECT_EQ(CVector3(1, -2, 3).Negate().y, 2);
}

}  // namespace
