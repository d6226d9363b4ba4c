// The per-pixel pattern tables of the screen transitions and the sine tables
// of the rotating blits and the 3D rotation, computed once for the screen
// size before the window exists and read-only afterwards.
#pragma once

#include <cstdint>
#include <vector>

class CUpdateTable {
 public:
  static constexpr int kRampRows = 512;
  static constexpr int kRampColumns = 2048;
  static constexpr int kAngleSteps = 1024;
  static constexpr int kFloatSineCount = 5120;
  // The step of the float sine table: 2 pi / 4096 cut to this constant.
  static constexpr double kFloatSineStep = 0.00153398046875;

  CUpdateTable() = default;
  virtual ~CUpdateTable() = default;

  // Fills every table for a screen of w x h pixels.
  void Build(int width, int height);

  int GetWidth() const { return m_Width; }
  int GetHeight() const { return m_Height; }

  // Pattern table 1: the angle about the centre, 0..1023, row by row.
  const std::uint16_t* GetAngleTable() const { return m_Angle.data(); }
  // Pattern table 5: the radial table, row by row.
  const std::uint16_t* GetRadialTable() const { return m_Radial.data(); }
  // 512 rows of 2048 bytes: rows 0..255 are 0, row 256 + k holds k.
  const std::uint8_t* GetRampTable() const { return m_Ramp.data(); }
  // trunc(1024 sin) and trunc(1024 cos) of j/1024 turn, j = 0..1023.
  const std::int16_t* GetSinTable() const { return m_Sin; }
  const std::int16_t* GetCosTable() const { return m_Cos; }
  // sin(i x kFloatSineStep), i = 0..5119; cos(i) is entry i + 1024.
  const float* GetFloatSine() const { return m_FloatSine; }

  // The values of single entries, computed directly (for checks and tests).
  static std::uint16_t AngleValue(int dx, int dy);
  static std::uint16_t RadialValue(int dx, int dy);

 private:
  int m_Width = 0, m_Height = 0;
  std::vector<std::uint16_t> m_Angle;
  std::vector<std::uint16_t> m_Radial;
  std::vector<std::uint8_t> m_Ramp;
  std::int16_t m_Sin[kAngleSteps] = {};
  std::int16_t m_Cos[kAngleSteps] = {};
  float m_FloatSine[kFloatSineCount] = {};
};
