// SPDX-License-Identifier: GPL-3.0-or-later

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/names.h"
#include "web/script.h"
#include "web/text.h"

using ModPub::ScriptConversion;
using ModPub::ScriptConverter;

namespace {

// convertScriptAsync's answer, waited for on this thread's default main loop.
std::optional<std::vector<std::u16string>> convertAndWait(std::vector<std::u16string> texts,
                                                          ScriptConversion conversion) {
  // Stays empty until the callback has run, so a caller can tell no answer from an answer with no
  // texts.
  std::optional<std::vector<std::u16string>> got;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // The callback writes to this function's locals by reference. That holds because g_main_loop_run
  // returns only after the callback has quit the loop, so both outlive it. A quit before the run
  // starts would be lost, so the answer has to arrive through the loop.
  ModPub::convertScriptAsync(std::move(texts), conversion, [&](std::vector<std::u16string> result) {
    got = std::move(result);
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return got;
}

struct ScriptCase {
  const char* name;
  ScriptConversion conversion;
  std::u16string text, expected;
};

class ScriptConversionTable : public testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptConversionTable, ConvertsAsReadersWriteIt) {
  const ScriptCase& c = GetParam();
  const auto converted = ModPub::scriptConverter().convert(c.text, c.conversion);
  // An assertion, not an expectation, because the next line dereferences the optional.
  ASSERT_TRUE(converted.has_value()) << "OpenCC's data did not open";
  EXPECT_EQ(ModPub::ToUtf8(*converted), ModPub::ToUtf8(c.expected));
  // The free function gives the same, for callers that do not care whether it ran.
  EXPECT_EQ(ModPub::ToUtf8(ModPub::convertScript(c.text, c.conversion)),
            ModPub::ToUtf8(c.expected));
}

// The Taiwan row changes words and not only letters: five characters go in and six come out, so
// the length of a result cannot be taken from its input. GoogleTest requires the names that ByName
// supplies to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ScriptConversionTable,
    testing::Values(
        ScriptCase{"TraditionalTitleFolds", ScriptConversion::ToSimplified, u"劍客", u"剑客"},
        ScriptCase{"TraditionalPhraseFolds", ScriptConversion::ToSimplified, u"鬥羅大陸",
                   u"斗罗大陆"},
        ScriptCase{"SimplifiedTitleUnchanged", ScriptConversion::ToSimplified, u"剑客", u"剑客"},
        ScriptCase{"LatinDigitsAndTabUnchanged", ScriptConversion::ToSimplified,
                   u"第12章 Hello 劍\t", u"第12章 Hello 剑\t"},
        ScriptCase{"EmptyStaysEmpty", ScriptConversion::ToSimplified, u"", u""},
        ScriptCase{"SimplifiedToTraditional", ScriptConversion::ToTraditional, u"剑道之巅",
                   u"劍道之巔"},
        ScriptCase{"TaiwanTakesItsPhrases", ScriptConversion::ToTaiwan, u"软件和内存",
                   u"軟體和記憶體"},
        ScriptCase{"HongKongTakesItsForms", ScriptConversion::ToHongKong, u"里面", u"裏面"}),
    testsupport::ByName{});

TEST(ScriptConverterData, MissingDataLeavesConversionOffAndSaysSo) {
  const std::filesystem::path nowhere =
      std::filesystem::temp_directory_path() / "talvenor-no-opencc-data-here";
  // A folder left under that name would spoil the case; remove_all does not mind when there is
  // none.
  std::filesystem::remove_all(nowhere);
  ScriptConverter converter(nowhere.string());
  // Capture starts after the converter is built, so the one line expected below has to come from
  // its first use.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(converter.available(ScriptConversion::ToSimplified));
  EXPECT_FALSE(converter.convert(u"劍客", ScriptConversion::ToSimplified).has_value());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("t2s.json"), std::string::npos) << said;
  // Said once, on one line, not on every call.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

// Nothing uses the converter before the threads start, so eight first calls can overlap.
TEST(ScriptConverterData, ConvertsFromManyThreadsAtOnce) {
  ScriptConverter converter;
  std::vector<std::thread> threads;
  // Sized before the threads start: each writes only its own element, so no lock is needed and the
  // vector never reallocates under them.
  std::vector<std::u16string> results(8);
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      results[i] = converter.convert(u"鬥羅大陸", ScriptConversion::ToSimplified).value_or(u"");
    });
  }
  // The threads are joined before results is read; destroying a joinable std::thread would end the
  // process.
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(ModPub::ToUtf8(r), "斗罗大陆");
}

}  // namespace

namespace {

TEST(ScriptConverterAsync, GivesTheTextsBackOnTheCallersLoopInOrder) {
  std::vector<std::u16string> texts = {u"剑道之巅", u"第一章 山门", u"", u"Latin 123"};
  // A chapter long enough that a conversion on the window's thread would be felt.
  std::u16string longText;
  for (int i = 0; i < 2000; ++i) longText += u"剑客说了这里的话。";
  texts.push_back(longText);
  std::optional<std::vector<std::u16string>> got;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const GThread* caller = g_thread_self();
  bool onCaller = false;
  // texts is not moved from, since its size is compared with the answer's below.
  ModPub::convertScriptAsync(texts, ScriptConversion::ToTraditional,
                             [&](std::vector<std::u16string> result) {
                               onCaller = g_thread_self() == caller;
                               got = std::move(result);
                               g_main_loop_quit(loop);
                             });
  EXPECT_FALSE(got.has_value()) << "the answer comes through the main loop, not at once";
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(onCaller);
  ASSERT_EQ(got->size(), texts.size());
  EXPECT_EQ(ModPub::ToUtf8((*got)[0]), "劍道之巔");
  EXPECT_EQ(ModPub::ToUtf8((*got)[1]), "第一章 山門");
  EXPECT_EQ((*got)[2], u"");
  EXPECT_EQ((*got)[3], u"Latin 123");
  // Nine characters 2000 times make 18,000, and each maps to one character, so the length must not
  // change; the next line reads the first sentence only.
  EXPECT_EQ((*got)[4].size(), longText.size());
  EXPECT_EQ((*got)[4].substr(0, 9), u"劍客說了這裏的話。");
}

}  // namespace

namespace {

// A chapter of many paragraphs is converted in pieces side by side; each paragraph comes back
// in its own place.
TEST(ScriptConverterAsync, ManyParagraphsComeBackEachInItsPlace) {
  std::vector<std::u16string> paragraphs;
  // Each paragraph carries its own number, so one that is lost or swapped shows: 第7段 must come
  // back at index 7.
  for (int i = 0; i < 400; ++i) {
    paragraphs.push_back(ModPub::FromUtf8("第" + std::to_string(i) + "段：剑客说这里的话。"));
  }
  const auto got = convertAndWait(paragraphs, ScriptConversion::ToTraditional);
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), paragraphs.size());
  for (int i = 0; i < 400; ++i) {
    EXPECT_EQ(ModPub::ToUtf8((*got)[i]), "第" + std::to_string(i) + "段：劍客說這裏的話。");
  }
}

}  // namespace

namespace {

// Texts are joined for the conversion by a private-use character; a text holding it still
// comes back whole and in its place.
TEST(ScriptConverterAsync, TextsHoldingTheJoiningCharacterComeBackWhole) {
  // Joined with U+E000, these four texts hold four of it in all, and a plain split would give five
  // pieces and push 远方 out of its place. The empty text must keep its slot too.
  const std::vector<std::u16string> texts = {u"剑客", u"这\uE000里", u"", u"远方"};
  const auto got = convertAndWait(texts, ScriptConversion::ToTraditional);
  ASSERT_TRUE(got.has_value());
  const std::vector<std::u16string> expected = {u"劍客", u"這\uE000裏", u"", u"遠方"};
  EXPECT_EQ(*got, expected);
}

}  // namespace
