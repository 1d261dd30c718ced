// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "web/modpub.h"
#include "web/text.h"

using namespace ModPub;

namespace {

// Readable failure output for UTF-16 values.
std::string show(std::u16string_view s) { return ToUtf8(s); }

struct CutCase {
  const char* name;
  std::u16string text, start, end;
  std::optional<std::u16string> expected;  // nullopt: the cut fails
};

// The piece runs from the first character of the start marker up to, not including, the end
// marker. Both markers count at their first place in the whole text: in the second row the first
// </a> is at 1 and the start marker at 6, so the cut fails although another </a> follows. The end
// may lie inside the start marker: <table is at 3 and class at 10, which leaves the seven
// characters "<table ". Equal markers share one place and give an empty piece.
TEST(CutBetween, Table) {
  const std::vector<CutCase> cases = {
      {"plain", u"<ul><li>书一</li></ul>", u"<li>", u"</li>", u"<li>书一"},
      {"end marker before and after start", u"</a>前<a href=\"/b\">书</a>", u"<a href=", u"</a>",
       std::nullopt},
      {"other letter case keeps the page's case", u"x<A HREF=\"/B\">书名</A>y", u"<a href=",
       u"</a>", u"<A HREF=\"/B\">书名"},
      {"equal markers give empty", u"a<td>b<td>c", u"<td>", u"<td>", u""},
      {"start missing, end present", u"abc</a>", u"<a", u"</a>", std::nullopt},
      {"start missing, end missing", u"abc", u"<a", u"</a>", std::nullopt},
      {"end missing", u"<a href=x>书", u"<a href=", u"</a>", std::nullopt},
      {"empty text", u"", u"<a", u"</a>", std::nullopt},
      {"end inside the start marker", u"xx<table class=list>yy", u"<table class=list>", u"class",
       u"<table "},
      {"Chinese markers", u"<b>最新章节：第十章</b>", u"最新章节", u"</b>", u"最新章节：第十章"},
      {"end marker at the very end", u"<p>尾", u"<p>", u"尾", u"<p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expected) {
      EXPECT_EQ(show(CutBetween(c.text, c.start, c.end)), show(*c.expected));
    } else {
      EXPECT_THROW(CutBetween(c.text, c.start, c.end), CutError);
    }
  }
}

// Catching the standard type shows that callers who do not know CutError can still handle a failed
// cut and read the marker from its message.
TEST(CutBetween, FailureIsAnInvalidArgumentThatNamesTheMarker) {
  try {
    CutBetween(u"<html></html>", u"<div id=list>", u"</div>");
    // Reached only when nothing was thrown. FAIL returns from the test and does not throw, so the
    // handler below cannot swallow it.
    FAIL() << "cut should fail";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("<div id=list>"), std::string::npos) << e.what();
  }
}

// Positions, both start and expected, count from 1, and an expected 0 means not found.
struct PositionOfCase {
  const char* name;
  std::u16string text, needle;
  Compare mode;
  std::size_t start, expected;
};

// A search from start still answers with a position in the whole text: "bc" from 3 in "abcABC" is
// 5, not 3. Two rows guard the folding: ÿ and Ÿ are one letter although their codes are not 0x20
// apart, while ÷ and × are 0x20 apart and are no letter pair.
TEST(PositionOf, Table) {
  const std::vector<PositionOfCase> cases = {
      {"text ignores case", u"abcABC", u"BC", Compare::Text, 1, 2},
      {"exact keeps case", u"abcABC", u"BC", Compare::Exact, 1, 5},
      {"start skips earlier match", u"abcABC", u"bc", Compare::Text, 3, 5},
      {"start on the match", u"abcABC", u"bc", Compare::Text, 2, 2},
      {"not found", u"abc", u"x", Compare::Text, 1, 0},
      {"start past the end", u"abc", u"c", Compare::Text, 4, 0},
      {"needle longer than text", u"ab", u"abc", Compare::Text, 1, 0},
      {"partial match then real one", u"aaab", u"AAB", Compare::Text, 1, 2},
      {"Latin-1 letters fold", u"xÀÉ", u"àé", Compare::Text, 1, 2},
      {"Latin-1 exact", u"xÀÉ", u"àé", Compare::Exact, 1, 0},
      {"Latin Extended-A folds", u"ÿ-Ÿ", u"Ÿ", Compare::Text, 1, 1},
      {"multiplication sign is no letter", u"÷", u"×", Compare::Text, 1, 0},
      {"Chinese", u"第一章第二章", u"第二", Compare::Text, 1, 4},
      {"needle at the end", u"abc", u"C", Compare::Text, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(positionOf(c.text, c.needle, c.mode, c.start), c.expected);
  }
  EXPECT_TRUE(Contains(u"<DIV>", u"<div>"));
  EXPECT_FALSE(Contains(u"<DIV>", u"<div>", Compare::Exact));
  // Start 0 lies outside the positions and throws, while a start past the end, in the table above,
  // just finds nothing.
  EXPECT_THROW(positionOf(u"abc", u"a", Compare::Text, 0), CutError);
}

// The block scan must agree with a plain search at every offset and block boundary.
TEST(PositionOf, AgreesWithNaiveSearchOnGeneratedText) {
  // The order matters: the shapes that plant a needle fill their texts from the first six
  // characters, a A b B < and >.
  const std::u16string alphabet = u"aAbB<>/=\"xX中文ÀàÉé ";
  // Folds just what the alphabet above holds, ASCII and Latin-1 capitals, by adding 0x20: À (0xC0)
  // becomes à (0xE0). 0xD7 is the multiplication sign and stays as it is. A letter added to the
  // alphabet outside these ranges would need its own rule here.
  auto fold = [](char16_t c) -> char16_t {
    if (c >= u'A' && c <= u'Z') return c + 0x20;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    return c;
  };
  auto naive = [&](std::u16string_view text, std::u16string_view needle, Compare mode,
                   std::size_t start) -> std::size_t {
    // Adding the needle's size on the left avoids subtracting from text.size(), which would wrap
    // round for a needle longer than the text. start must be at least 1 for the same reason.
    for (std::size_t i = start - 1; i + needle.size() <= text.size(); ++i) {
      bool ok = true;
      for (std::size_t k = 0; k < needle.size() && ok; ++k) {
        ok = mode == Compare::Exact ? text[i + k] == needle[k]
                                    : fold(text[i + k]) == fold(needle[k]);
      }
      if (ok) return i + 1;
    }
    return 0;
  };
  // Short needles in short texts; then long texts, where the search goes block by block,
  // with needles up to past the length kept on the stack, planted anywhere (the very end
  // too) in other letter case, over a small alphabet so near-misses abound.
  struct Shape {
    const char* name;
    // maxText is never reached, since lengths run from 0 to maxText - 1; needles run from 1 to
    // maxNeedle, so an empty needle is not tried.
    std::size_t maxText, maxNeedle;
    bool plant;
  };
  const std::vector<Shape> shapes = {
      {"short", 80, 3, false},
      {"blocks", 300, 12, true},
      {"long needles", 400, 40, true},
  };
  // The fixed seed makes a failing round come back on the next run of the same build. The standard
  // leaves the distribution's algorithm open, so another library may draw other texts.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    for (int round = 0; round < 2000; ++round) {
      std::u16string text(rng() % shape.maxText, u' ');
      for (auto& c : text) c = alphabet[pick(rng) % (shape.plant ? 6 : alphabet.size())];
      std::u16string needle(1 + rng() % shape.maxNeedle, u' ');
      for (auto& c : needle) c = alphabet[pick(rng)];
      // Without this check the subtractions below would wrap round. A needle longer than its text
      // is left unplanted and must simply not be found.
      if (shape.plant && needle.size() <= text.size()) {
        // Every third round plants at the very end. The + 1 lets the other rounds reach it too: a
        // text of 10 and a needle of 4 allow offsets 0 to 6.
        const std::size_t at = round % 3 == 0 ? text.size() - needle.size()
                                              : rng() % (text.size() - needle.size() + 1);
        for (std::size_t k = 0; k < needle.size(); ++k) {
          // Only a to z can change case, so an exact search may miss a planted copy that a text
          // search finds. Nothing is assumed about that; the plain search decides what is right.
          const char16_t c = needle[k];
          // The planted copy swaps the case of some letters.
          text[at + k] = (rng() % 2 != 0 && c >= u'a' && c <= u'z') ? c - 0x20 : c;
        }
      }
      // Gives 1 to text.size() + 1: never the 0 that throws, but also the position just past the
      // end.
      const std::size_t start = 1 + rng() % (text.size() + 1);
      for (const Compare mode : {Compare::Text, Compare::Exact}) {
        ASSERT_EQ(positionOf(text, needle, mode, start), naive(text, needle, mode, start))
            << show(text) << " / " << show(needle) << " from " << start;
      }
    }
  }
}

struct SplitCase {
  const char* name;
  std::u16string text, separator;
  Compare mode;
  std::vector<std::u16string> expected;
};

// Pieces number one more than the separators found, so ",," gives three empty ones; only the empty
// text gives none at all. Matches do not overlap: in "aaa" the first "aa" is used up and the
// search goes on after it, leaving "" and "a".
TEST(Split, Table) {
  const std::vector<SplitCase> cases = {
      {"empty text gives no pieces", u"", u",", Compare::Text, {}},
      {"no separator gives one piece", u"abc", u",", Compare::Text, {u"abc"}},
      {"separator in other case", u"a<BR>b<br>c", u"<br>", Compare::Text, {u"a", u"b", u"c"}},
      {"exact separator", u"a<BR>b<br>c", u"<br>", Compare::Exact, {u"a<BR>b", u"c"}},
      {"leading and trailing separator", u",a,", u",", Compare::Text, {u"", u"a", u""}},
      {"separator only", u",,", u",", Compare::Text, {u"", u"", u""}},
      {"overlapping separator", u"aaa", u"aa", Compare::Text, {u"", u"a"}},
      {"Chinese separator", u"书一、书二", u"、", Compare::Text, {u"书一", u"书二"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pieces = Split(c.text, c.separator, c.mode);
    // Stops the test on a wrong count, since the loop below indexes both vectors by the same i.
    ASSERT_EQ(pieces.size(), c.expected.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(show(pieces[i]), show(c.expected[i]));
  }
}

// Pieces count from 0, unlike positions in a text, so "b" is piece 1 of "a|b". An index outside
// the pieces throws and is not clamped.
TEST(Piece, MissingPieceFails) {
  const auto pieces = Split(u"a|b", u"|");
  EXPECT_EQ(show(Piece(pieces, 1)), "b");
  EXPECT_EQ(LastIndex(pieces), 1);
  EXPECT_THROW(Piece(pieces, 2), CutError);
  EXPECT_THROW(Piece(pieces, -1), CutError);
  // With no pieces the last index is -1, so the result has to be signed, and even piece 0 is
  // missing.
  EXPECT_EQ(LastIndex(Split(u"", u"|")), -1);
  EXPECT_THROW(Piece(Split(u"", u"|"), 0), CutError);
}

// Only U+0020 is taken, and only from the ends. A tab stops the trimming: from " \tx\t " the outer
// spaces go and both tabs stay.
TEST(Trim, SpacesOnly) {
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"  a b  ", u"a b"},
      {u" \tx\t ", u"\tx\t"},
      {u"\t", u"\t"},
      {u"    ", u""},
      {u"", u""},
      {u"\u3000书\u3000", u"\u3000书\u3000"},  // an ideographic space is no space here
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(show(Trim(in)), show(out)) << show(in);
}

struct SliceCase {
  const char* name;
  // The call is stored, not made, so that a CutError is thrown inside the expectation below and
  // not while the table is being built.
  std::function<std::u16string()> call;
  std::optional<std::u16string> expected;  // nullopt: CutError
};

// Starts count from 1: slice(t, 2, 3) takes characters 2 to 4, "bcd". Too long a length is cut to
// what is there, and a start of 7 in six characters gives an empty text, but a start of 0 or a
// negative length throws.
TEST(Slices, Table) {
  const std::u16string t = u"abcdef";
  const std::vector<SliceCase> cases = {
      {"slice inside", [&] { return slice(t, 2, 3); }, u"bcd"},
      {"slice length past the end", [&] { return slice(t, 5, 10); }, u"ef"},
      {"slice start just past the end", [&] { return slice(t, 7, 1); }, u""},
      {"slice zero length", [&] { return slice(t, 3, 0); }, u""},
      {"slice start 0", [&] { return slice(t, 0, 1); }, std::nullopt},
      {"slice negative length", [&] { return slice(t, 1, -1); }, std::nullopt},
      {"slice to the end", [&] { return slice(t, 4); }, u"def"},
      {"slice to the end, start 0", [&] { return slice(t, 0); }, std::nullopt},
      {"takeLeft", [&] { return takeLeft(t, 2); }, u"ab"},
      {"takeLeft past the length", [&] { return takeLeft(t, 99); }, u"abcdef"},
      {"takeLeft negative", [&] { return takeLeft(t, -1); }, std::nullopt},
      {"takeRight", [&] { return takeRight(t, 2); }, u"ef"},
      {"takeRight past the length", [&] { return takeRight(t, 99); }, u"abcdef"},
      {"takeRight negative", [&] { return takeRight(t, -1); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.expected) {
      EXPECT_EQ(show(c.call()), show(*c.expected));
    } else {
      EXPECT_THROW(c.call(), CutError);
    }
  }
}

TEST(ReplaceAll, ExactComparison) {
  EXPECT_EQ(show(ReplaceAll(u"a&amp;b&amp;", u"&amp;", u"&")), "a&b&");
  EXPECT_EQ(show(ReplaceAll(u"&AMP;", u"&amp;", u"&")), "&AMP;");
  // Replacement goes from the left and continues behind each match, so "aa" is replaced once and
  // the last "a" remains.
  EXPECT_EQ(show(ReplaceAll(u"aaa", u"aa", u"b")), "ba");
  EXPECT_EQ(show(ReplaceAll(u"书&nbsp;名", u"&nbsp;", u"")), "书名");
}

TEST(Utf8, InvalidInputBecomesReplacementCharacter) {
  // A sequence that begins well and is cut off gives one U+FFFD for all its bytes, as with E4 B8.
  // Where the bytes cannot begin a character, each gives its own: two for the overlong form, three
  // for the surrogate, four past U+10FFFF. The first input is written as two literals because b is
  // a hex digit and would be read as part of the escape.
  const std::vector<std::pair<std::string, std::u16string>> cases = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"a\xE4\xB8", u"a\uFFFD"},                          // cut-off sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", u"中\U0001F600"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(FromUtf8(in), out) << in;
  }
  EXPECT_EQ(ToUtf8(u"中 a\U0001F600"), "\xE4\xB8\xAD a\xF0\x9F\x98\x80");
  EXPECT_EQ(ToUtf8(std::u16string(1, char16_t{0xD800}) + u"x"), "\xEF\xBF\xBDx");
}

TEST(UrlEncode, Table) {
  // Everything below U+0080 passes unchanged, even spaces, % and &, so a whole address keeps its
  // structure and an existing escape is not encoded twice. From there on each UTF-16 unit becomes
  // its UTF-8 bytes: two up to U+07FF, three from U+0800. U+20000 is the pair D840 DC00 and so
  // gives two groups of three, not the four bytes of ordinary UTF-8.
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"", u""},
      {u"ab c%&=+#?", u"ab c%&=+#?"},
      {u"\u007F", u"\u007F"},
      {u"\u0080", u"%C2%80"},
      {u"\u07FF", u"%DF%BF"},
      {u"\u0800", u"%E0%A0%80"},
      {u"\uFFFF", u"%EF%BF%BF"},
      {u"中", u"%E4%B8%AD"},
      {u"·", u"%C2%B7"},
      {u"：", u"%EF%BC%9A"},
      {u"\U00020000", u"%ED%A1%80%ED%B0%80"},  // each half of the pair on its own
      {u" 斗破 苍穹 ", u" %E6%96%97%E7%A0%B4 %E8%8B%8D%E7%A9%B9 "},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(show(UrlEncode(in)), show(out)) << show(in);
}

// Only an http or https address with a host is one the tool fetches or opens; "http:///" and
// its kind name no site.
TEST(IsWebAddress, Table) {
  const std::vector<std::pair<std::u16string, bool>> cases = {
      {u"http://example.com/", true},
      {u"HTTPS://Example.com", true},
      {u"http://127.0.0.1:47180/soshu/", true},
      {u"http://user@host/x", true},
      {u"http://[::1]:8080/", true},
      {u"http://例子.测试/目录", true},
      {u"http:///", false},
      {u"http://", false},
      {u"https:///path", false},
      {u"http://?q=1", false},
      {u"http://#top", false},
      {u"http://:80/", false},
      {u"http://user@/x", false},
      {u"http:/host/", false},
      {u"ftp://host/", false},
      {u"javascript:alert(1)", false},
      {u" http://host/", false},
  };
  for (const auto& [url, web] : cases) EXPECT_EQ(IsWebAddress(url), web) << show(url);
}

}  // namespace
