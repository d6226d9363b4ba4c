// arcpack: builds the game's ".arc" archives, lists and extracts them, and
// scrambles and unscrambles ".lib" tables. Run is the whole command line
// (without the program name); the tests call it as the program does.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace arcpack {

struct InputFile {
  std::string name;  // entry name, Shift-JIS
  std::vector<std::uint8_t> data;
};

// Checks an entry name: 1 to 31 Shift-JIS bytes, no folder separator, no
// NUL, whole double-byte characters, not "." or "..". On failure `error` says why.
bool IsValidEntryName(const std::string& nameSjis, std::string& error);

// The bytes of an archive holding `files` in the given order: header, index
// scrambled with `keySjis`, then the data. With `compress` every entry is
// stored LZSS-compressed. An empty file is stored as one byte, since a
// stored size of 0 marks an absent entry. False (with `error`) for invalid
// or duplicate names (ASCII case ignored), a key over 255 bytes, or an
// archive past 4 GB.
bool BuildArchive(const std::vector<InputFile>& files, const std::string& keySjis, bool compress,
                  std::vector<std::uint8_t>& out, std::string& error);

// Runs one command; returns the exit status (0 ok, 1 failure, 2 usage).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The --help text.
std::string HelpText();

}  // namespace arcpack
