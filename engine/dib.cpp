#include "engine/dib.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/archive_source.h"
#include "engine/blend.h"
#include "engine/direct_draw_surface.h"
#include "engine/engine_log.h"
#include "engine/qmr_app.h"
#include "platform/file_system.h"
#include "platform/text_encoding.h"

namespace {

// Largest image file read whole from disk.
constexpr std::uint64_t kMaxImageFile = 1ull << 30;

std::uint16_t U16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t U32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void Put16(BYTE* p, std::uint32_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
void Put32(BYTE* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Copies a name into a 256-byte field: at most 255 bytes, never cutting a
// double-byte character, always terminated.
void CopyName(char (&field)[256], const char* name) {
  size_t n = 0;
  for (size_t i = 0; name[i] != '\0';) {
    size_t len = plat::IsSjisLeadByte(static_cast<unsigned char>(name[i])) && name[i + 1] != '\0' ? 2 : 1;
    if (i + len > sizeof(field) - 1) break;
    i += len;
    n = i;
  }
  std::memcpy(field, name, n);
  field[n] = '\0';
}

// Offset of the file part of a game path (after its last "\" or "/").
size_t FilePartOffset(const char* name) {
  size_t start = 0;
  for (size_t i = 0; name[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (plat::IsSjisLeadByte(c) && name[i + 1] != '\0') {
      ++i;
      continue;
    }
    if (c == '\\' || c == '/') start = i + 1;
  }
  return start;
}

const std::string& InvalidFormatText() {
  static const std::string text = plat::Utf8ToSjis("CDIB::Readで無効なフォーマットのファイル ");
  return text;
}

}  // namespace

CDIB::CDIB() {
  SetName("CDIB");
  std::strcpy(m_FileName, "none");
  DetectMmx();
}

CDIB::~CDIB() { Release(); }

int CDIB::OnMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

void CDIB::BuildBlendTables() { ::BuildBlendTables(); }

int CDIB::IsMmxAvailable() { return g_bMmx; }

bool CDIB::CreateSection(int w, int h, bool zeroRows) {
  if (w <= 0 || h <= 0) return false;
  long long stride = (static_cast<long long>(w) * 3 + 3) & ~3LL;
  long long total = stride * (static_cast<long long>(h) + 2);
  if (total > 0x7FFFFFFFLL) return false;
  BYTE* section = static_cast<BYTE*>(zeroRows ? std::calloc(static_cast<size_t>(total), 1)
                                              : std::malloc(static_cast<size_t>(total)));
  BYTE** rows = static_cast<BYTE**>(std::malloc(sizeof(BYTE*) * static_cast<size_t>(h)));
  m_AlphaPlane.Free();
  if (!section || !rows || m_AlphaPlane.Create(w, h) != 0) {
    std::free(section);
    std::free(rows);
    m_AlphaPlane.Free();
    return false;
  }
  if (!zeroRows) {
    // The caller writes every pixel; the row padding and the spare rows are
    // zeroed here so that saved files and filters see defined bytes.
    size_t used = static_cast<size_t>(w) * 3;
    size_t pad = static_cast<size_t>(stride) - used;
    if (pad) {
      for (int y = 0; y < h; ++y) std::memset(section + y * stride + used, 0, pad);
    }
    std::memset(section + h * stride, 0, static_cast<size_t>(stride) * 2);
  }
  for (int y = 0; y < h; ++y) rows[y] = section + y * stride;
  m_Section = section;
  m_Bits = section;
  m_Rows = rows;
  m_Width = w;
  m_Height = h;
  m_Stride = static_cast<int>(stride);
  m_ImageSize = static_cast<int>(stride * h);
  m_DC = plat::MemoryDC{section, w, h, m_Stride, plat::kDcFormat888};
  m_Created = 1;
  return true;
}

int CDIB::Create(int w, int h, int planes, int bitCount) {
  if (m_Created) return 0;
  if (planes != 1 || bitCount != 24) return 1;
  return CreateSection(w, h, true) ? 0 : 1;
}

void CDIB::Release() {
  if (!m_Created) return;
  m_AlphaPlane.Free();
  std::free(m_Rows);
  std::free(m_Section);
  m_Rows = nullptr;
  m_Section = nullptr;
  m_Bits = nullptr;
  m_DC = plat::MemoryDC{};
  m_ImageSize = 0;
  m_Width = 0;
  m_Height = 0;
  m_Stride = 0;
  m_Created = 0;
  std::memset(m_FileName, 0, sizeof(m_FileName));
}

BYTE* CDIB::PixelAddress(int x, int y) const {
  if (!m_Created || x < 0 || y < 0 || x >= m_Width || y >= m_Height) return nullptr;
  return m_Rows[y] + x * 3;
}

BYTE* CDIB::GetRow(int y) const {
  if (!m_Created || y < 0 || y >= m_Height) return nullptr;
  return m_Rows[y];
}

HDC CDIB::GetDC() const { return m_Created ? const_cast<plat::MemoryDC*>(&m_DC) : nullptr; }

bool CDIB::IsPngName(const char* name) {
  if (!name) return false;
  // The extension runs from the last dot of the file part, dot included.
  const char* file = name + FilePartOffset(name);
  const char* ext = nullptr;
  for (size_t i = 0; file[i] != '\0'; ++i) {
    unsigned char c = static_cast<unsigned char>(file[i]);
    if (plat::IsSjisLeadByte(c) && file[i + 1] != '\0') {
      ++i;
      continue;
    }
    if (c == '.') ext = file + i;
  }
  if (!ext) return false;
  // Compared over four characters only: ".pngx" counts as PNG too.
  static const char kPng[] = ".png";
  for (int i = 0; i < 4; ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kPng[i]) return false;
  }
  return true;
}

int CDIB::Read(const char* name, CArchive* archive) {
  if (!name || !*name) return 1;
  int isBmp = IsPngName(name) ? 0 : 1;
  std::vector<std::uint8_t> data;
  if (archive) {
    if (!ReadArchiveEntry(archive, name, data)) return 1;
    int code = Decode(data.data(), 0, static_cast<unsigned>(data.size()), isBmp);
    if (code == kDecodeOk) CopyName(m_FileName, name);
    if (code == kDecodeBadBmp) EngineLog().Printf("%s%s", InvalidFormatText().c_str(), name);
    return code;
  }
  // A loose file: only names that stay inside the game folder.
  if (!plat::IsContainedRelativePath(name)) {
    EngineLog().Printf("CDIB::Read: refused a name outside the game folder: %s", name);
    return 1;
  }
  if (!plat::ReadWholeFile(CQMRApp::GetBaseDirectory() + name, data, kMaxImageFile)) return 1;
  int code = Decode(data.data(), 0, static_cast<unsigned>(data.size()), isBmp);
  if (code == kDecodeOk) CopyName(m_FileName, name + FilePartOffset(name));
  return code;
}

int CDIB::Decode(const void* data, int, unsigned size, int isBmp) {
  if (m_Created) return kDecodeHoldsImage;
  const BYTE* bytes = static_cast<const BYTE*>(data);
  if (isBmp) return DecodeBmp(bytes, bytes ? size : 0);
  return DecodePng(bytes, bytes ? size : 0);
}

int CDIB::DecodeBmp(const BYTE* data, unsigned size) {
  auto refuse = [](const char* why) {
    EngineLog().Printf("CDIB::Decode: BMP refused: %s", why);
    return kDecodeBadBmp;
  };
  // BITMAPFILEHEADER (14 bytes) and BITMAPINFOHEADER (40 bytes at 14). The
  // "BM" magic is not examined.
  if (size < 54) return refuse("shorter than its headers");
  std::uint16_t reserved1 = U16(data + 6);
  std::uint32_t offBits = U32(data + 10);
  std::uint32_t infoSize = U32(data + 14);
  std::int32_t width = static_cast<std::int32_t>(U32(data + 18));
  std::int32_t height = static_cast<std::int32_t>(U32(data + 22));
  std::uint16_t bitCount = U16(data + 28);
  std::uint32_t compression = U32(data + 30);
  if (bitCount != 24 && bitCount != 32) return refuse("bit count other than 24 or 32");
  if (infoSize < 40) return refuse("info header too small");
  // 24 bits: plain RGB only; 32 bits: plain or with the standard bit fields
  // (the bytes are taken as blue, green, red, alpha either way).
  if (compression != 0 && !(bitCount == 32 && compression == 3)) return refuse("compressed pixels");
  if (width <= 0 || height == 0 || height == INT32_MIN) return refuse("bad size");
  // A negative height is a top-down file: rows (and an appended plane) are
  // stored in picture order.
  bool topDown = height < 0;
  long long rows = topDown ? -static_cast<long long>(height) : height;
  long long fileStride = bitCount == 24 ? ((static_cast<long long>(width) * 3 + 3) & ~3LL) : width * 4LL;
  // Sizes are compared by division first, so that no product can overflow.
  if (offBits < 54 || offBits > size) return refuse("pixel data outside the file");
  long long avail = static_cast<long long>(size) - offBits;
  if (fileStride > avail || rows > avail / fileStride) return refuse("pixel data outside the file");
  long long pixelEnd = static_cast<long long>(offBits) + fileStride * rows;
  bool plane = bitCount == 24 && reserved1 != 0;
  if (plane && static_cast<long long>(width) * rows > static_cast<long long>(size) - pixelEnd) {
    return refuse("alpha plane outside the file");
  }

  int w = width, h = static_cast<int>(rows);
  if (!CreateSection(w, h, false)) return kDecodeNoImage;
  const BYTE* pixels = data + offBits;
  for (int y = 0; y < h; ++y) {
    const BYTE* s = pixels + (topDown ? y : h - 1 - y) * fileStride;
    BYTE* d = m_Rows[y];
    if (bitCount == 24) {
      std::memcpy(d, s, static_cast<size_t>(w) * 3);
    } else {
      BYTE* a = m_AlphaPlane.GetRow(y);
      for (int x = 0; x < w; ++x, s += 4, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        a[x] = s[3];
      }
    }
  }
  if (plane) {
    const BYTE* src = data + pixelEnd;
    for (int y = 0; y < h; ++y) {
      std::memcpy(m_AlphaPlane.GetRow(y), src + static_cast<size_t>(topDown ? y : h - 1 - y) * w, static_cast<size_t>(w));
    }
  }
  m_HasAlpha = (bitCount == 32 || plane) ? 1 : 0;
  return kDecodeOk;
}

// The state of one PNG read. It lives in the caller's frame so that nothing
// with a destructor is left behind when libpng jumps back on an error.
struct CDIB::PngReader {
  const BYTE* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
  BYTE* scratch = nullptr;
  BYTE** rows = nullptr;
  char message[160] = "";

  ~PngReader() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::free(scratch);
    std::free(rows);
  }
};

namespace {

void PngError(png_structp png, png_const_charp message) {
  auto* reader = static_cast<char*>(png_get_error_ptr(png));
  if (reader) std::snprintf(reader, 160, "%s", message ? message : "error");
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Blue, green, red, alpha -> the picture's three bytes and the alpha byte.
void SplitBgra(const BYTE* s, BYTE* d, BYTE* a, int w) {
  if (a) {
    for (int x = 0; x < w; ++x, s += 4, d += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      a[x] = s[3];
    }
  } else {
    for (int x = 0; x < w; ++x, s += 4, d += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
}

}  // namespace

void CDIB::PngRead(png_struct_def* png, unsigned char* out, size_t bytes) {
  auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
  if (bytes > reader->size - reader->pos) png_error(png, "read past the end of the data");
  std::memcpy(out, reader->data + reader->pos, bytes);
  reader->pos += bytes;
}

int CDIB::DecodePng(const BYTE* data, unsigned size) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return kDecodeBadPng;
  PngReader reader;
  reader.data = data;
  reader.size = size;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reader.message, PngError, PngWarning);
  if (!reader.png) return kDecodePngStruct;
  reader.info = png_create_info_struct(reader.png);
  if (!reader.info) return kDecodePngInfo;
  png_set_read_fn(reader.png, &reader, &CDIB::PngRead);
  png_set_user_limits(reader.png, kMaxPngSide, kMaxPngSide);
  char name[sizeof(m_FileName)];
  std::memcpy(name, m_FileName, sizeof(name));
  int code = ReadPng(reader);
  if (code != kDecodeOk) {
    // A partly read picture is dropped: the object is as it was before.
    if (reader.message[0]) EngineLog().Printf("CDIB::Decode: PNG refused: %s", reader.message);
    Release();
    std::memcpy(m_FileName, name, sizeof(name));
    return code;
  }
  m_HasAlpha = 1;
  return kDecodeOk;
}

int CDIB::ReadPng(PngReader& r) {
  png_structp png = r.png;
  png_infop info = r.info;
  // Only r (in the caller's frame) and the object's members carry state past
  // this point, so the jump back on an error leaves nothing undefined.
  if (setjmp(png_jmpbuf(png))) return kDecodeBadPng;

  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
  if (static_cast<long long>(width) * height > kMaxPngPixels) {
    std::snprintf(r.message, sizeof(r.message), "%ux%u is too large", width, height);
    return kDecodeNoImage;
  }
  // Every row becomes blue, green, red (and alpha where the file has any):
  // palettes and small greys expanded, 16-bit samples cut to their high
  // byte, greys spread over the three colours. No gamma is applied.
  bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0;
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (depth > 8) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // A palette with a transparency chunk arrives with a fourth byte, which is
  // dropped: only files with an alpha channel get a plane that is not opaque.
  int channels = png_get_channels(png, info);
  size_t rowBytes = png_get_rowbytes(png, info);
  if ((channels != 3 && channels != 4) || png_get_bit_depth(png, info) != 8 ||
      rowBytes != static_cast<size_t>(width) * channels) {
    png_error(png, "unexpected row layout");
  }

  int w = static_cast<int>(width), h = static_cast<int>(height);
  // Interlaced rows are filled a pass at a time: start them zeroed.
  if (!CreateSection(w, h, passes > 1)) {
    std::snprintf(r.message, sizeof(r.message), "no memory for %dx%d", w, h);
    return kDecodeNoImage;
  }
  if (channels == 3) {
    if (passes > 1) {
      png_read_image(png, m_Rows);
    } else {
      for (int y = 0; y < h; ++y) png_read_row(png, m_Rows[y], nullptr);
    }
    m_AlphaPlane.Fill(255);
    return kDecodeOk;
  }
  if (passes > 1) {
    r.scratch = static_cast<BYTE*>(std::calloc(rowBytes, static_cast<size_t>(h)));
    r.rows = static_cast<BYTE**>(std::malloc(sizeof(BYTE*) * static_cast<size_t>(h)));
    if (!r.scratch || !r.rows) return kDecodeNoImage;
    for (int y = 0; y < h; ++y) r.rows[y] = r.scratch + rowBytes * static_cast<size_t>(y);
    png_read_image(png, r.rows);
    for (int y = 0; y < h; ++y) SplitBgra(r.rows[y], m_Rows[y], alpha ? m_AlphaPlane.GetRow(y) : nullptr, w);
  } else {
    r.scratch = static_cast<BYTE*>(std::malloc(rowBytes));
    if (!r.scratch) return kDecodeNoImage;
    for (int y = 0; y < h; ++y) {
      png_read_row(png, r.scratch, nullptr);
      SplitBgra(r.scratch, m_Rows[y], alpha ? m_AlphaPlane.GetRow(y) : nullptr, w);
    }
  }
  if (!alpha) m_AlphaPlane.Fill(255);
  return kDecodeOk;
}

int CDIB::SaveBmp(std::string name) {
  if (!m_Created) return 1;
  std::vector<BYTE> file(54 + static_cast<size_t>(m_ImageSize));
  BYTE* p = file.data();
  p[0] = 'B';
  p[1] = 'M';
  Put32(p + 2, 54u + static_cast<std::uint32_t>(m_ImageSize));
  Put32(p + 10, 54);
  Put32(p + 14, 40);
  Put32(p + 18, static_cast<std::uint32_t>(m_Width));
  Put32(p + 22, static_cast<std::uint32_t>(m_Height));
  Put16(p + 26, 1);
  Put16(p + 28, 24);
  Put32(p + 34, static_cast<std::uint32_t>(m_ImageSize));
  BYTE* out = p + 54;
  for (int y = m_Height - 1; y >= 0; --y, out += m_Stride) std::memcpy(out, m_Rows[y], static_cast<size_t>(m_Stride));
  return plat::WriteFileAtomic(name, file.data(), file.size()) ? 0 : 1;
}

int CDIB::StretchBlt(int dx, int dy, int dw, int dh, const CDIB* src, int sx, int sy, int sw, int sh) {
  if (!m_Created || !src || !src->m_Created) return 0;
  return plat::StretchBlt(GetDC(), dx, dy, dw, dh, src->GetDC(), sx, sy, sw, sh) ? 1 : 0;
}

int CDIB::CopyFromSurface(const CDirectDrawSurface& surface) {
  if (surface.GetWidth() != m_Width || surface.GetHeight() != m_Height) return 1;
  HDC dc = nullptr;
  if (!m_Created || surface.GetDC(&dc) != 0 || !dc) return 2;
  plat::BitBlt(GetDC(), 0, 0, m_Width, m_Height, dc, 0, 0);
  surface.ReleaseDC(dc);
  return 0;
}

int CAlphaPlane::Load(std::string name, CArchive* archive) {
  CDIB image;
  if (image.Read(name.c_str(), archive) != 0) return 1;
  return CreateFromPixels(image.GetBits(), image.GetImageWidth(), image.GetImageHeight());
}

int CAlphaPlane::Save(std::string name) const {
  if (!m_Data) return 1;
  CDIB image;
  if (image.Create(m_Width, m_Height, 1, 24) != 0) return 1;
  for (int y = 0; y < m_Height; ++y) {
    const BYTE* s = m_Rows[y];
    BYTE* d = image.GetRow(y);
    for (int x = 0; x < m_Width; ++x, d += 3) d[0] = d[1] = d[2] = s[x];
  }
  return image.SaveBmp(std::move(name));
}
