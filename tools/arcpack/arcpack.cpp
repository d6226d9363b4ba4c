/*
 * Builds, lists and extracts game archives and converts ".lib" tables. Run picks a handler by the
 * first argument; the handler parses the rest, does the work and returns the exit status: 0 for
 * success, 1 for trouble with files or entries, 2 for a wrong command line or key. Paths, names
 * and keys arrive as UTF-8, are held as Shift-JIS, and are turned back only for printing. Create
 * collects files and lets BuildArchive lay out the whole image in memory, while List and Extract
 * go through the engine's reader, whose last log line explains a failure.
 */
#include "tools/arcpack/arcpack.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "engine/archive.h"
#include "engine/archive_keys.h"
#include "engine/engine_log.h"
#include "engine/lzss.h"
#include "platform/file_system.h"
#include "platform/text_encoding.h"
#include "platform/window.h"

namespace arcpack {
namespace {

// The name field is 32 bytes, so this limit leaves room for at least one NUL after the name.
constexpr std::size_t kMaxEntryName = 31;

// Stores x with the low byte first on any host: 0x1234 becomes 34 12 00 00. The four bytes at the
// position must already exist, since nothing is appended.
void PutU32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  v[at] = static_cast<std::uint8_t>(x);
  v[at + 1] = static_cast<std::uint8_t>(x >> 8);
  v[at + 2] = static_cast<std::uint8_t>(x >> 16);
  v[at + 3] = static_cast<std::uint8_t>(x >> 24);
}

std::string Utf8(const std::string& sjis) { return plat::SjisToUtf8(sjis); }

// A command line: the words that are not options, and the options with
// their values ("" for a switch).
struct CommandLine {
  // The command word is not included, because parsing starts behind it; the first word is
  // therefore the archive or the input file.
  std::vector<std::string> words;
  // Keyed by the name with its dashes. An option given twice keeps the later value.
  std::map<std::string, std::string> options;
  // When this is set, parsing stopped early and the other two fields are incomplete.
  std::string error;
};

// Sorts the arguments from index from onwards into words and options, which may be mixed freely.
// An option in withValue takes its value after "=" or from the next argument; one in switches
// takes none, so "--compress=1" is reported as unknown.
CommandLine Parse(const std::vector<std::string>& args, std::size_t from, const std::set<std::string>& withValue,
                  const std::set<std::string>& switches) {
  CommandLine c;
  bool optionsEnd = false;
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only two leading dashes make an option: "-x", a single "-" and an empty argument are words,
    // as is everything after a bare "--".
    if (optionsEnd || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      c.words.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnd = true;
      continue;
    }
    std::string name = a, value;
    bool inlineValue = false;
    // Split at the first "=", so "--key=a=b" gives the value "a=b" and "--key=" gives an empty
    // one.
    if (std::size_t eq = a.find('='); eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inlineValue = true;
    }
    if (withValue.count(name)) {
      if (!inlineValue) {
        if (i + 1 >= args.size()) {
          c.error = name + " needs a value";
          return c;
        }
        // The next argument is consumed whatever it looks like, so a value may itself begin with
        // dashes.
        value = args[++i];
      }
      c.options[name] = value;
    } else if (switches.count(name) && !inlineValue) {
      c.options[name] = "";
    } else {
      c.error = "unknown option " + a;
      return c;
    }
  }
  return c;
}

// A path given on the command line (UTF-8) as a game path (Shift-JIS).
bool ToGamePath(const std::string& utf8, std::string& game, std::ostream& err) {
  // The exact conversion reports a failure where the plain one would put in a substitute, and a
  // substituted character would name a different file.
  if (!plat::Utf8ToSjisExact(utf8, game)) {
    err << "arcpack: the path " << utf8 << " has characters with no Shift-JIS form\n";
    return false;
  }
  return true;
}

// The index key chosen by --key / --system-key, in Shift-JIS.
bool ChooseIndexKey(const CommandLine& c, std::string& key, std::ostream& err) {
  // Works with counts and not values, so a key given as an empty string still counts as given and
  // does not fall back to the default.
  bool given = c.options.count("--key") != 0, system = c.options.count("--system-key") != 0;
  if (given && system) {
    err << "arcpack: give --key or --system-key, not both\n";
    return false;
  }
  if (system) {
    key = keys::SystemArchiveKey();
    return true;
  }
  if (!given) {
    key = keys::ArchiveIndexKey();
    return true;
  }
  if (!plat::Utf8ToSjisExact(c.options.at("--key"), key)) {
    err << "arcpack: the key has characters with no Shift-JIS form\n";
    return false;
  }
  // List and Extract have no other length check before the key reaches the reader; BuildArchive
  // repeats it for its own callers.
  if (key.size() > CArchive::kMaxKey) {
    err << "arcpack: the key is longer than " << CArchive::kMaxKey << " bytes\n";
    return false;
  }
  return true;
}

// The last component of a game path, never cut inside a double-byte character.
std::string BaseName(const std::string& gamePath) {
  std::size_t start = 0;
  // Steps over double-byte characters whole, because a trail byte can equal "\". The character 表
  // is 0x95 0x5C, and without the skip 表.txt would come out as ".txt". A path that ends in a
  // separator gives an empty name.
  for (std::size_t i = 0; i < gamePath.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(gamePath[i]);
    if (plat::IsSjisLeadByte(c)) {
      ++i;
      continue;
    }
    if (c == '\\' || c == '/') start = i + 1;
  }
  return gamePath.substr(start);
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  // back() needs a non-empty string, which the line above ensures.
  char last = dir.back();
  // A trailing "\" may be the trail byte of a double-byte character; "/" never is.
  return (last == '/') ? dir + name : dir + "/" + name;
}

// Every regular file in a folder and its sub-folders, in name order.
void CollectFolder(const std::string& dir, std::vector<std::string>& files) {
  std::vector<std::string> names = plat::ListDirectory(dir);
  // Sorted by byte value, so the order of entries does not depend on how the system lists a
  // folder. The files of a sub-folder go in at the place of its name.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string p = Join(dir, n);
    if (plat::DirectoryExists(p)) CollectFolder(p, files);
    else if (plat::FileExists(p)) files.push_back(p);
  }
}

bool OpenArchive(const std::string& pathUtf8, const std::string& key, CArchive& arc, std::ostream& err) {
  std::string game;
  if (!ToGamePath(pathUtf8, game, err)) return false;
  // The key has to be set before Open, which already needs it to read the index.
  arc.SetKey(key.c_str());
  arc.GetCache()->SetBudget(0);
  // Tested separately so that a missing file is not reported as a damaged archive.
  if (!plat::FileExists(game)) {
    err << "arcpack: " << pathUtf8 << " not found\n";
    return false;
  }
  if (!arc.Open(game.c_str())) {
    err << "arcpack: " << pathUtf8 << " is not an archive: " << Utf8(EngineLog().GetLast()) << "\n";
    return false;
  }
  return true;
}

// Entries in the order of the file's index.
std::vector<const ArchiveIndexEntry*> InFileOrder(const CArchive& arc) {
  // The pointers lead into the index owned by arc, so they are valid only as long as arc is alive
  // and unchanged.
  std::vector<const ArchiveIndexEntry*> v;
  for (const auto& [name, item] : arc.GetIndex()) v.push_back(&item);
  // The index is keyed by name; position brings back the order in which the entries stand in the
  // file.
  std::sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->position < b->position; });
  return v;
}

int Create(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CommandLine c = Parse(args, 1, {"--key"}, {"--compress", "--system-key"});
  if (!c.error.empty()) {
    err << "arcpack: " << c.error << "\n";
    return 2;
  }
  if (c.words.size() < 2) {
    err << "arcpack create: give the archive and at least one file or folder\n";
    return 2;
  }
  std::string key;
  if (!ChooseIndexKey(c, key, err)) return 2;
  bool compress = c.options.count("--compress") != 0;
  std::string target;
  if (!ToGamePath(c.words[0], target, err)) return 1;
  // Compared in resolved form below, so that two spellings of one path are recognised. Otherwise a
  // second "create in/x.arc in" would pack the previous x.arc into the new one.
  std::string targetNative = plat::ResolvePath(target);

  // Every input is looked up before the first file is read, so a mistyped name fails early.
  std::vector<std::string> paths;
  for (std::size_t i = 1; i < c.words.size(); ++i) {
    std::string game;
    if (!ToGamePath(c.words[i], game, err)) return 1;
    if (plat::DirectoryExists(game)) {
      CollectFolder(game, paths);
    } else if (plat::FileExists(game)) {
      paths.push_back(game);
    } else {
      err << "arcpack: " << c.words[i] << " not found\n";
      return 1;
    }
  }
  std::vector<InputFile> files;
  std::uint64_t total = 0;
  for (const std::string& p : paths) {
    if (plat::ResolvePath(p) == targetNative) continue;  // an older copy of the archive being built
    InputFile f;
    f.name = BaseName(p);
    // Sizes are stored in 32 bits, hence the limit on what is read.
    if (!plat::ReadWholeFile(p, f.data, 0xFFFFFFFFull)) {
      err << "arcpack: cannot read " << Utf8(p) << "\n";
      return 1;
    }
    total += f.data.size();
    files.push_back(std::move(f));
  }
  std::vector<std::uint8_t> image;
  std::string error;
  // The target is written only after the complete image has been built, so a refused name or size
  // leaves an existing archive as it was.
  if (!BuildArchive(files, key, compress, image, error)) {
    err << "arcpack: " << error << "\n";
    return 1;
  }
  if (!plat::WriteFileAtomic(target, image.data(), image.size())) {
    err << "arcpack: cannot write " << c.words[0] << "\n";
    return 1;
  }
  out << c.words[0] << ": " << files.size() << " entries, " << total << " bytes"
      << (compress ? " compressed" : "") << " into " << image.size() << " bytes\n";
  return 0;
}

int List(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CommandLine c = Parse(args, 1, {"--key"}, {"--system-key"});
  if (!c.error.empty() || c.words.size() != 1) {
    err << "arcpack list: " << (c.error.empty() ? "give one archive" : c.error) << "\n";
    return 2;
  }
  std::string key;
  if (!ChooseIndexKey(c, key, err)) return 2;
  CArchive arc;
  if (!OpenArchive(c.words[0], key, arc, err)) return 1;
  out << c.words[0] << ": " << arc.GetCount() << " entries, " << (arc.IsCompressed() ? "compressed" : "raw") << "\n";
  plat::ReadFile file;
  // If the file cannot be opened a second time the size counts as 0, and every entry that has data
  // is then shown as outside.
  std::uint64_t fileSize = file.Open(arc.GetPath()) ? file.Size() : 0;
  std::size_t outside = 0;
  for (const ArchiveIndexEntry* item : InFileOrder(arc)) {
    const ArchiveEntry& e = item->entry;
    // Added in 64 bits: an offset of 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 bits and seem
    // to lie inside the file.
    bool beyond = std::uint64_t{e.offset} + e.storedSize > fileSize;
    outside += beyond ? 1 : 0;
    // A stored size of 0 is shown as absent even when the offset lies beyond the end.
    out << Utf8(ArchiveEntryName(e)) << "\t" << e.unpackedSize << "\t" << e.storedSize << "\t" << e.offset
        << (e.storedSize == 0 ? "\t(absent)" : beyond ? "\t(outside the file)" : "") << "\n";
  }
  // There is no magic number: a wrong key shows only as nonsense entries.
  if (outside) err << "arcpack: " << outside << " entries lie outside the file; is the key right?\n";
  // Entries outside the file bring a warning but no failure status.
  return 0;
}

// An entry name that is safe as a file name in the output folder.
bool IsSafeOutputName(const std::string& sjis) {
  std::string error;
  // A name read from an archive has to pass the rule for names put into one, and also stay inside
  // the output folder. The reason is dropped, since the caller prints its own message.
  return IsValidEntryName(sjis, error) && plat::IsContainedRelativePath(sjis);
}

int Extract(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CommandLine c = Parse(args, 1, {"--key", "--out"}, {"--system-key"});
  if (!c.error.empty() || c.words.empty()) {
    err << "arcpack extract: " << (c.error.empty() ? "give the archive" : c.error) << "\n";
    return 2;
  }
  std::string key;
  if (!ChooseIndexKey(c, key, err)) return 2;
  CArchive arc;
  if (!OpenArchive(c.words[0], key, arc, err)) return 1;
  std::string dir = ".";
  // Without --out the folder stays ".", the current one.
  if (c.options.count("--out") && !ToGamePath(c.options.at("--out"), dir, err)) return 1;
  if (!plat::CreateDirectories(dir)) {
    err << "arcpack: cannot create " << Utf8(dir) << "\n";
    return 1;
  }
  std::vector<std::string> names;
  // Entries named on the command line are tried even if they are absent from the data, whereas the
  // full list leaves out those with a stored size of 0.
  if (c.words.size() > 1) {
    for (std::size_t i = 1; i < c.words.size(); ++i) {
      std::string n;
      if (!ToGamePath(c.words[i], n, err)) return 1;
      names.push_back(n);
    }
  } else {
    for (const ArchiveIndexEntry* item : InFileOrder(arc))
      if (item->entry.storedSize != 0) names.push_back(ArchiveEntryName(item->entry));
  }
  // A failing entry sets this to 1 and the loop goes on, so one bad entry does not hold back the
  // rest.
  int status = 0;
  std::size_t written = 0;
  for (const std::string& n : names) {
    const ArchiveEntry* e = arc.Find(n.c_str());
    if (!e) {
      err << "arcpack: " << Utf8(n) << " is not in the archive\n";
      status = 1;
      continue;
    }
    // Output files take the spelling stored in the archive, not the one typed: asking for
    // script01.txt writes Script01.TXT if that is the entry's name.
    std::string stored = ArchiveEntryName(*e);
    if (!IsSafeOutputName(stored)) {
      err << "arcpack: skipped the entry " << Utf8(stored) << ": not a plain file name\n";
      status = 1;
      continue;
    }
    // Read writes the unpacked data into this buffer, so it must have the unpacked size and not
    // the stored one.
    std::vector<std::uint8_t> data(e->unpackedSize);
    if (!arc.Read(n.c_str(), data.data())) {
      err << "arcpack: cannot read " << Utf8(stored) << ": " << Utf8(EngineLog().GetLast()) << "\n";
      status = 1;
      continue;
    }
    if (!plat::WriteFileAtomic(Join(dir, stored), data.data(), data.size())) {
      err << "arcpack: cannot write " << Utf8(Join(dir, stored)) << "\n";
      status = 1;
      continue;
    }
    ++written;
  }
  out << "extracted " << written << " of " << names.size() << " entries\n";
  return status;
}

// ".lib" tables: text in Shift-JIS with CR LF line ends.
int Lib(bool encode, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Only the option for the current direction is known to the parser, so --to-utf8 with lib-encode
  // is an unknown option.
  const char* textOption = encode ? "--from-utf8" : "--to-utf8";
  CommandLine c = Parse(args, 1, {"--key"}, {textOption});
  if (!c.error.empty() || c.words.size() != 2) {
    err << "arcpack " << args[0] << ": " << (c.error.empty() ? "give the input and the output file" : c.error) << "\n";
    return 2;
  }
  std::string key = keys::LibKey();
  if (c.options.count("--key") && !plat::Utf8ToSjisExact(c.options.at("--key"), key)) {
    err << "arcpack: the key has characters with no Shift-JIS form\n";
    return 2;
  }
  std::string in, outPath;
  if (!ToGamePath(c.words[0], in, err) || !ToGamePath(c.words[1], outPath, err)) return 1;
  std::vector<std::uint8_t> data;
  if (!plat::ReadWholeFile(in, data)) {
    err << "arcpack: cannot read " << c.words[0] << "\n";
    return 1;
  }
  bool text = c.options.count(textOption) != 0;
  std::uint8_t keyByte = keys::LibKeyByte(key);
  if (encode) {
    if (text) {
      std::string s(data.begin(), data.end());
      // The UTF-8 byte order mark is not part of the table's text. A text shorter than three bytes
      // simply does not match.
      if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
      std::string crlf;
      for (std::size_t i = 0; i < s.size(); ++i) {
        // Adds a CR only where the LF has none, so "a\nb\r\n" becomes "a\r\nb\r\n" and no CR is
        // doubled. The test for i == 0 keeps the look back inside the string.
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) crlf += '\r';
        crlf += s[i];
      }
      std::string sjis;
      if (!plat::Utf8ToSjisExact(crlf, sjis)) {
        err << "arcpack: " << c.words[0] << " has characters with no Shift-JIS form\n";
        return 1;
      }
      data.assign(sjis.begin(), sjis.end());
    }
    // Scrambling comes last here and unscrambling first below, because the text conversions only
    // work on plain bytes.
    keys::LibScramble(data.data(), data.size(), keyByte);
  } else {
    keys::LibDescramble(data.data(), data.size(), keyByte);
    if (text) {
      std::string s = plat::SjisToUtf8(std::string(data.begin(), data.end()));
      std::string lf;
      // Drops a CR only when an LF follows directly; a CR on its own is kept, so "a\r\nb\rc"
      // becomes "a\nb\rc".
      for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) lf += s[i];
      data.assign(lf.begin(), lf.end());
    }
  }
  if (!plat::WriteFileAtomic(outPath, data.data(), data.size())) {
    err << "arcpack: cannot write " << c.words[1] << "\n";
    return 1;
  }
  out << c.words[1] << ": " << data.size() << " bytes\n";
  return 0;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and index
  // outside the digits. The bytes 0x96 0xB6 give "96 B6".
  for (unsigned char b : bytes) {
    if (!s.empty()) s += ' ';
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

int Keys(std::ostream& out) {
  struct Row {
    const char* what;
    const char* setting;
    std::string sjis;
  };
  // Each key is shown as text and as bytes, since the Shift-JIS bytes are what is actually
  // applied.
  Row rows[] = {{"archive index key", "ADV_ARCHIVE_KEY", keys::ArchiveIndexKey()},
                {"layout-table archive key", "ADV_LIB_ARCHIVE_KEY", keys::SystemArchiveKey()},
                {".lib key", "ADV_LIB_KEY", keys::LibKey()},
                {"read-mark key", "ADV_READMARK_KEY", keys::ReadMarkKey()}};
  for (const Row& r : rows)
    out << r.what << " (" << r.setting << "): \"" << Utf8(r.sjis) << "\" [" << Hex(r.sjis) << "]\n";
  return 0;
}

}  // namespace

// Checks a Shift-JIS name for use as an entry, both when building and before extracting. error is
// written only when the result is false.
bool IsValidEntryName(const std::string& name, std::string& error) {
  if (name.empty()) {
    error = "an entry name is empty";
    return false;
  }
  if (name == "." || name == "..") {
    error = "an entry cannot be named " + name;
    return false;
  }
  // Counts bytes, not characters: 13 kana and ".txt" make 30 and fit, 14 kana make 32 and do not.
  if (name.size() > kMaxEntryName) {
    error = "the name " + Utf8(name) + " is longer than 31 bytes in Shift-JIS";
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (plat::IsSjisLeadByte(c)) {
      // A lead byte needs a second byte. Without this check the step below would skip past the end
      // or over a NUL.
      if (i + 1 >= name.size() || name[i + 1] == 0) {
        error = "the name " + Utf8(name) + " ends inside a double-byte character";
        return false;
      }
      ++i;
      continue;
    }
    // Reached only for single bytes, so a "\" value inside a double-byte character is not taken
    // for a separator.
    if (c == 0 || c == '\\' || c == '/') {
      error = "the name " + Utf8(name) + " holds a folder separator or a NUL";
      return false;
    }
  }
  return true;
}

// Lays out header, index and data in that order. All checks and the encoding come first, and out
// is not touched until they have passed, so after a failure it still holds its old contents.
bool BuildArchive(const std::vector<InputFile>& files, const std::string& keySjis, bool compress,
                  std::vector<std::uint8_t>& out, std::string& error) {
  // The reader receives the key as a C string, which would end at a NUL and no longer match the
  // key used here.
  if (keySjis.size() > CArchive::kMaxKey || keySjis.find('\0') != std::string::npos) {
    error = "the key is longer than 255 bytes or holds a NUL";
    return false;
  }
  std::set<std::string> seen;
  for (const InputFile& f : files) {
    if (!IsValidEntryName(f.name, error)) return false;
    // Compared in lower case because lookups ignore ASCII case, so only one of two such entries
    // could be found.
    if (!seen.insert(LowerCaseMbcs(f.name)).second) {
      error = "two files are named " + Utf8(f.name) + " (names ignore ASCII case)";
      return false;
    }
    if (f.data.size() > 0xFFFFFFFFull) {
      error = Utf8(f.name) + " is larger than 4 GB";
      return false;
    }
  }
  // Bounds the count so that the end of the index still fits in a 32-bit offset.
  if (files.size() > (0xFFFFFFFFull - CArchive::kHeaderSize) / CArchive::kEntrySize) {
    error = "too many files";
    return false;
  }
  // Data begins right behind the index: for two files, 8 + 2 * 44 = 96.
  const std::uint64_t indexEnd = CArchive::kHeaderSize + std::uint64_t{files.size()} * CArchive::kEntrySize;
  std::vector<std::vector<std::uint8_t>> stored(files.size());
  std::uint64_t end = indexEnd;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::vector<std::uint8_t>& d = files[i].data;
    stored[i] = compress ? lzss::Encode(d.data(), d.size()) : d;
    // List and Extract take a stored size of 0 for an absent entry, so an empty file gets one
    // filler byte while its unpacked size stays 0.
    if (stored[i].empty()) stored[i].push_back(0);  // present, with nothing to decode
    end += stored[i].size();
  }
  if (end > 0xFFFFFFFFull) {
    error = "the archive would be larger than 4 GB";
    return false;
  }
  // The zero fill also supplies the NULs behind each name, since only the name's own bytes are
  // copied in.
  out.assign(static_cast<std::size_t>(indexEnd), 0);
  out.reserve(static_cast<std::size_t>(end));
  PutU32(out, 0, static_cast<std::uint32_t>(files.size()));
  PutU32(out, 4, compress ? 1 : 0);
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::size_t at = CArchive::kHeaderSize + i * CArchive::kEntrySize;
    std::memcpy(out.data() + at, files[i].name.data(), files[i].name.size());
    PutU32(out, at + 32, static_cast<std::uint32_t>(files[i].data.size()));
    PutU32(out, at + 36, static_cast<std::uint32_t>(stored[i].size()));
    // The current length of out is this entry's offset, so it must be recorded before the data is
    // appended. Two raw files of 11 and 300 bytes start at 96 and 107, and the archive ends at
    // 407.
    PutU32(out, at + 40, static_cast<std::uint32_t>(out.size()));
    out.insert(out.end(), stored[i].begin(), stored[i].end());
  }
  // Index byte i is stored as plain byte i minus key byte (i mod key length).
  if (!keySjis.empty()) {
    // Runs last, when all index fields are filled in. The key runs on across entries, and the
    // header and the data stay as they are. The subtraction wraps: 0x41 minus 0x7A is stored as
    // 0xC7.
    for (std::size_t i = 0, k = 0; i + CArchive::kHeaderSize < indexEnd; ++i) {
      std::uint8_t& b = out[CArchive::kHeaderSize + i];
      b = static_cast<std::uint8_t>(b - static_cast<std::uint8_t>(keySjis[k]));
      if (++k == keySjis.size()) k = 0;
    }
  }
  return true;
}

// Written by hand, apart from the option sets passed to Parse, so a new option has to be added in
// both places.
std::string HelpText() {
  return "usage: arcpack COMMAND ARGUMENTS\n"
         "\n"
         "  arcpack create OUT.arc [--key KEY | --system-key] [--compress] FILE|FOLDER...\n"
         "      Builds an archive of the files given; a folder adds every file in it and\n"
         "      in its sub-folders. Each entry is named by its file name alone, stored in\n"
         "      Shift-JIS: at most 31 bytes, unique without regard to ASCII case.\n"
         "      --compress stores every entry LZSS-compressed.\n"
         "  arcpack list ARC [--key KEY | --system-key]\n"
         "      Lists the entries: name, unpacked size, stored size, offset.\n"
         "  arcpack extract ARC [--key KEY | --system-key] [--out DIR] [NAME...]\n"
         "      Writes the entries named (all when none is) into DIR (default: here).\n"
         "  arcpack lib-encode IN OUT [--key KEY] [--from-utf8]\n"
         "      Scrambles a table into a .lib file: every byte plus the key's first byte.\n"
         "      --from-utf8 first converts UTF-8 text to Shift-JIS with CR LF line ends.\n"
         "  arcpack lib-decode IN OUT [--key KEY] [--to-utf8]\n"
         "      Unscrambles a .lib file; --to-utf8 converts the text to UTF-8 with LF ends.\n"
         "  arcpack keys\n"
         "      Shows the keys this build uses.\n"
         "\n"
         "Keys are UTF-8 text used as Shift-JIS bytes. The index key is, unless given,\n"
         "the build's archive key (ADV_ARCHIVE_KEY); --system-key takes the key of the\n"
         "layout-table archive sys.arc (ADV_LIB_ARCHIVE_KEY); --key \"\" means no key.\n"
         "The .lib key is, unless given, the build's ADV_LIB_KEY.\n";
}

// Expects the arguments without the program name. Help that was asked for goes to out with status
// 0; a missing or unknown command prints it to err with status 2.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Message boxes of the archive reader go to stderr, never to a window.
  plat::SetHeadless(true);
  if (args.empty()) {
    err << HelpText();
    return 2;
  }
  const std::string& cmd = args[0];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    out << HelpText();
    return 0;
  }
  // Handlers receive the whole list, command word included, which is why they parse from index 1.
  if (cmd == "create") return Create(args, out, err);
  if (cmd == "list") return List(args, out, err);
  if (cmd == "extract") return Extract(args, out, err);
  if (cmd == "lib-encode") return Lib(true, args, out, err);
  if (cmd == "lib-decode") return Lib(false, args, out, err);
  if (cmd == "keys") return Keys(out);
  err << "arcpack: unknown command " << cmd << "\n\n" << HelpText();
  return 2;
}

}  // namespace arcpack
