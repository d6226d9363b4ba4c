#include "platform/text_encoding.h"

#include <gtest/gtest.h>

namespace {

TEST(TextEncoding, RoundTripsJapaneseText) {
  std::string utf8 = "霧綴Varpalt「表示」ｱｲｳ①";
  std::string sjis = plat::Utf8ToSjis(utf8);
  EXPECT_EQ(sjis.substr(0, 2), "\x96\xB6");  // 霧
  EXPECT_EQ(plat::SjisToUtf8(sjis), utf8);
}

TEST(TextEncoding, InvalidInputIsReplacedNotFatal) {
  // A lone lead byte at the end, and an unused code.
  EXPECT_EQ(plat::SjisToUtf8("a\x81"), "a\xEF\xBF\xBD");
  EXPECT_EQ(plat::SjisToUtf8("\xFF" "b"), "\xEF\xBF\xBD" "b");
  std::string out;
  EXPECT_FALSE(plat::Utf8ToSjisExact("x\xF0\x9F\x98\x80y", out));  // an emoji has no Shift-JIS form
  EXPECT_EQ(out, "x?y");
}

TEST(TextEncoding, LeadByteTable) {
  struct Case {
    unsigned c;
    bool lead;
  };
  for (Case c : {Case{0x80, false}, Case{0x81, true}, Case{0x9F, true}, Case{0xA0, false}, Case{0xDF, false},
                 Case{0xE0, true}, Case{0xFC, true}, Case{0xFD, false}, Case{0x5C, false}})
    EXPECT_EQ(plat::IsSjisLeadByte(static_cast<unsigned char>(c.c)), c.lead) << c.c;
}

}  // namespace
