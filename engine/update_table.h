// Transition pattern tables. Stand-in until the tables land: Build records
// the screen size only.
#pragma once

class CUpdateTable {
 public:
  void Build(int width, int height) {
    m_Width = width;
    m_Height = height;
  }
  int GetWidth() const { return m_Width; }
  int GetHeight() const { return m_Height; }

 private:
  int m_Width = 0, m_Height = 0;
};
