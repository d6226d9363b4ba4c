/*
 * Converts the build's key texts to Shift-JIS bytes on each call, and shifts table bytes by one
 * key byte, up to scramble and down to restore.
 */
#include "engine/archive_keys.h"

#include "platform/text_encoding.h"

namespace keys {

std::string ArchiveIndexKey() { return plat::Utf8ToSjis(kArchiveIndexKeyText); }
std::string SystemArchiveKey() { return plat::Utf8ToSjis(kSystemArchiveKeyText); }
std::string LibKey() { return plat::Utf8ToSjis(kLibKeyText); }
std::string ReadMarkKey() { return plat::Utf8ToSjis(kReadMarkKeyText); }

std::uint8_t LibKeyByte(const std::string& keySjis) {
  return keySjis.empty() ? 0 : static_cast<std::uint8_t>(keySjis[0]);
}

void LibScramble(std::uint8_t* data, std::size_t size, std::uint8_t keyByte) {
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(data[i] + keyByte);
}

void LibDescramble(std::uint8_t* data, std::size_t size, std::uint8_t keyByte) {
  // Restores the data only with the keyByte used to scramble it. Both directions wrap at 256: 0xF0
  // shifted by 0x41 is stored as 0x31 and comes back as 0xF0.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(data[i] - keyByte);
}

}  // namespace keys
