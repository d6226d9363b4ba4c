// The keys the game's data is packed with. They are build settings (CMake
// cache variables ADV_ARCHIVE_KEY, ADV_LIB_ARCHIVE_KEY, ADV_LIB_KEY,
// ADV_READMARK_KEY), given in UTF-8 and used as Shift-JIS bytes, so that
// data packed with other keys is read by building with those keys. The game
// and arcpack read the same settings through this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#if !defined(ADV_ARCHIVE_KEY) || !defined(ADV_LIB_ARCHIVE_KEY) || !defined(ADV_LIB_KEY) || !defined(ADV_READMARK_KEY)
#error "the archive keys come from the build (CMake cache variables ADV_*_KEY)"
#endif

namespace keys {

// The settings as written in the build (UTF-8).
inline constexpr const char kArchiveIndexKeyText[] = ADV_ARCHIVE_KEY;
inline constexpr const char kSystemArchiveKeyText[] = ADV_LIB_ARCHIVE_KEY;
inline constexpr const char kLibKeyText[] = ADV_LIB_KEY;
inline constexpr const char kReadMarkKeyText[] = ADV_READMARK_KEY;

// The keys as the data uses them (Shift-JIS bytes).
// Index key of every archive but the layout-table one (six ASCII letters by default).
std::string ArchiveIndexKey();
// Index key of the layout-table archive sys.arc (five lower-case letters by default).
std::string SystemArchiveKey();
// Key of the scrambled ".lib" tables (three double-byte characters by
// default); only its first byte takes part.
std::string LibKey();
// Key of the read-mark file's names (four lower-case letters by default);
// only its first byte takes part.
std::string ReadMarkKey();

// The byte that shifts every byte of a ".lib" table: the key's first byte,
// 0 for an empty key.
std::uint8_t LibKeyByte(const std::string& keySjis);

// ".lib" tables store every byte as (plain + key byte) mod 256.
void LibScramble(std::uint8_t* data, std::size_t size, std::uint8_t keyByte);
void LibDescramble(std::uint8_t* data, std::size_t size, std::uint8_t keyByte);

}  // namespace keys
