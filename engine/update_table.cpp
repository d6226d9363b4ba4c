#include "engine/update_table.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The angle value from s = 1024 sin(atan2(dy, dx) / pi): negative values are
// moved up by a full turn before they are cut to an integer.
std::uint16_t AngleFromS(double s) {
  if (s < 0) return static_cast<std::uint16_t>(static_cast<int>(s + 1024.0));
  return static_cast<std::uint16_t>(static_cast<int>(s) % 1024);
}

double AngleS(int dx, int dy) { return 1024.0 * std::sin(std::atan2(static_cast<double>(dy), dx) / std::numbers::pi); }

}  // namespace

std::uint16_t CUpdateTable::AngleValue(int dx, int dy) { return AngleFromS(AngleS(dx, dy)); }

std::uint16_t CUpdateTable::RadialValue(int dx, int dy) {
  double v = std::max(std::hypot(static_cast<double>(dx), static_cast<double>(dy)) * 2.0 / std::numbers::pi,
                      2.0 * std::numbers::pi);
  return static_cast<std::uint16_t>(static_cast<int>(1024.0 * std::sin(2.0 * std::numbers::pi / v)));
}

void CUpdateTable::Build(int width, int height) {
  if (width <= 0 || height <= 0) return;
  m_Width = width;
  m_Height = height;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);

  for (int i = 0; i < kFloatSineCount; ++i) m_FloatSine[i] = static_cast<float>(std::sin(i * kFloatSineStep));
  for (int j = 0; j < kAngleSteps; ++j) {
    double a = j * 2.0 * std::numbers::pi / kAngleSteps;
    m_Sin[j] = static_cast<std::int16_t>(static_cast<int>(1024.0 * std::sin(a)));
    m_Cos[j] = static_cast<std::int16_t>(static_cast<int>(1024.0 * std::cos(a)));
  }

  m_Ramp.assign(static_cast<size_t>(kRampRows) * kRampColumns, 0);
  for (int k = 0; k < 256; ++k)
    std::fill_n(m_Ramp.begin() + static_cast<std::ptrdiff_t>(256 + k) * kRampColumns, kRampColumns,
                static_cast<std::uint8_t>(k));

  // Both per-pixel tables depend on the offsets from the centre only.
  // The radial value depends on |dx| and |dy|, so one quadrant of values is
  // computed and looked up. The angle table is odd in dy (sin and atan2 are
  // odd functions, exactly so in floating point), so s is computed once for
  // |dy| and negated for the rows above the centre.
  const int cx = width / 2, cy = height / 2;
  const int maxDx = std::max(cx, width - 1 - cx), maxDy = std::max(cy, height - 1 - cy);
  std::vector<std::uint16_t> radial(static_cast<size_t>(maxDx + 1) * (maxDy + 1));
  for (int ady = 0; ady <= maxDy; ++ady)
    for (int adx = 0; adx <= maxDx; ++adx) radial[static_cast<size_t>(ady) * (maxDx + 1) + adx] = RadialValue(adx, ady);

  m_Angle.resize(count);
  m_Radial.resize(count);
  std::vector<double> sRow(static_cast<size_t>(width));
  for (int ady = 0; ady <= maxDy; ++ady) {
    for (int x = 0; x < width; ++x) sRow[static_cast<size_t>(x)] = AngleS(x - cx, ady);
    const std::uint16_t* radRow = &radial[static_cast<size_t>(ady) * (maxDx + 1)];
    for (int sign : {1, -1}) {
      if (ady == 0 && sign < 0) break;
      const int y = cy + sign * ady;
      if (y < 0 || y >= height) continue;
      std::uint16_t* angle = &m_Angle[static_cast<size_t>(y) * width];
      std::uint16_t* rad = &m_Radial[static_cast<size_t>(y) * width];
      for (int x = 0; x < width; ++x) {
        const double sv = sRow[static_cast<size_t>(x)];
        angle[x] = AngleFromS(sign < 0 ? -sv : sv);
        const int dx = x - cx;
        rad[x] = radRow[dx < 0 ? -dx : dx];
      }
    }
  }
}
