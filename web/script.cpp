// SPDX-License-Identifier: GPL-3.0-or-later

#include "web/script.h"

#include <gio/gio.h>
#include <opencc/opencc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "web/settings.h"
#include "web/text.h"

namespace ModPub {

namespace {

// Converts UTF-16 text between Chinese scripts with OpenCC, at once or on worker threads. A
// converter opens its OpenCC handle for a conversion on first use, under a lock, and keeps it, so
// direct calls and workers share it. The asynchronous path cuts the texts into runs, converts each
// run in a GTask, writes the results back in place and calls done on the caller's loop after the
// last run. Both paths hand text back unchanged when it cannot be converted.
const char* configurationName(ScriptConversion conversion) {
  switch (conversion) {
    case ScriptConversion::ToSimplified:
      return "t2s.json";
    case ScriptConversion::ToTraditional:
      return "s2t.json";
    case ScriptConversion::ToTaiwan:
      return "s2twp.json";
    case ScriptConversion::ToHongKong:
      return "s2hk.json";
  }
  return "t2s.json";
}

// opencc_open's answer for a file it could not open.
const opencc_t kNotOpened = reinterpret_cast<opencc_t>(static_cast<std::intptr_t>(-1));

}  // namespace

struct ScriptConverter::Handle {
  opencc_t converter;
  ~Handle() { opencc_close(converter); }
};

ScriptConverter::ScriptConverter(std::string dataDirectory)
    : dataDirectory_(std::move(dataDirectory)) {}

// Defined here because destroying the unique_ptrs needs Handle to be complete, and the header only
// declares it.
ScriptConverter::~ScriptConverter() = default;

// The lock covers the lookup and the opening. The returned pointer is used after the lock is
// released, which works because a filled slot is not replaced while the converter lives.
const ScriptConverter::Handle* ScriptConverter::open(ScriptConversion conversion) const {
  const auto index = static_cast<std::size_t>(conversion);
  std::lock_guard lock(mutex_);
  if (!tried_[index]) {
    // Set before opening, so a conversion that failed is not tried again and its message is
    // printed once.
    tried_[index] = true;
    std::string path = configurationName(conversion);
    if (!dataDirectory_.empty()) {
      path = dataDirectory_ + "/" + path;
    }
    // OpenCC reports a missing or broken file by throwing inside and returning -1 here.
    opencc_t converter = opencc_open(path.c_str());
    if (converter == kNotOpened) {
      std::fprintf(stderr,
                   "talvenor: cannot open the character conversion %s (%s); "
                   "conversion stays off\n",
                   path.c_str(), opencc_error());
    } else {
      handles_[index].reset(new Handle{converter});
    }
  }
  return handles_[index].get();
}

bool ScriptConverter::available(ScriptConversion conversion) const {
  return open(conversion) != nullptr;
}

std::optional<std::u16string> ScriptConverter::convert(std::u16string_view text,
                                                       ScriptConversion conversion) const {
  const Handle* handle = open(conversion);
  if (handle == nullptr) {
    return std::nullopt;
  }
  // Tested after the handle, so empty text still yields nothing when the conversion is
  // unavailable.
  if (text.empty()) {
    return std::u16string();
  }
  const std::string utf8 = ToUtf8(text);
  char* converted = opencc_convert_utf8(handle->converter, utf8.data(), utf8.size());
  if (converted == nullptr) {
    return std::nullopt;
  }
  std::u16string result = FromUtf8(converted);
  opencc_convert_utf8_free(converted);
  return result;
}

const ScriptConverter& scriptConverter() {
  static const ScriptConverter converter;
  return converter;
}

std::u16string convertScript(std::u16string_view text, ScriptConversion conversion) {
  if (auto converted = scriptConverter().convert(text, conversion)) {
    return std::move(*converted);
  }
  return std::u16string(text);
}

namespace {

// One conversion of many texts, cut into pieces that worker threads convert side by side.
struct AsyncConversion {
  // Workers write to their own ranges of this vector without a lock, so it must not be resized
  // until they have all finished.
  std::vector<std::u16string> texts;
  ScriptConversion conversion;
  std::function<void(std::vector<std::u16string>)> done;
  int piecesLeft = 0;  // counted on the caller's loop only
};

struct ConversionPiece {
  std::shared_ptr<AsyncConversion> job;
  std::size_t begin, end;  // texts[begin, end)
};

// Below this many code units a text set goes in one piece: a thread costs more than it saves.
constexpr std::size_t kPieceUnits = 2500;
constexpr unsigned kMostPieces = 4;

// The texts of a piece go to OpenCC as one text, joined by a private-use character that it
// passes through, since each call costs more than the characters it converts.
constexpr char16_t kJoin = u'\uE000';

void convertEachAlone(AsyncConversion& job, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    if (auto converted = scriptConverter().convert(job.texts[i], job.conversion)) {
      job.texts[i] = std::move(*converted);
    }
  }
}

// Runs on a worker thread. Three texts go in as one string with two joins and must come back as
// three parts, which are then stored in order.
void convertInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* piece = static_cast<ConversionPiece*>(data);
  AsyncConversion& job = *piece->job;
  std::u16string joined;
  bool joinable = true;
  for (std::size_t i = piece->begin; i < piece->end && joinable; ++i) {
    // A text that already holds the join character would be split in the wrong place, so the piece
    // is then converted text by text.
    joinable = job.texts[i].find(kJoin) == std::u16string::npos;
    if (i != piece->begin) joined += kJoin;
    joined += job.texts[i];
  }
  const auto converted = joinable ? scriptConverter().convert(joined, job.conversion)
                                  : std::optional<std::u16string>();
  std::size_t i = piece->begin;
  if (converted) {
    std::vector<std::u16string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = converted->find(kJoin, from)) != std::u16string::npos;
         from = at + 1) {
      parts.push_back(converted->substr(from, at - from));
    }
    parts.push_back(converted->substr(from));
    // An empty range gives one empty part for zero texts, so it falls through to the loop over
    // single texts, which then does nothing.
    if (parts.size() == piece->end - piece->begin) {
      for (auto& part : parts) job.texts[i++] = std::move(part);
    }
  }
  // Not joinable, not converted, or the joins did not come back one for one.
  if (i == piece->begin) convertEachAlone(job, piece->begin, piece->end);
  g_task_return_boolean(task, TRUE);
}

// Runs on the caller's loop, so the count needs no atomic. The last piece to arrive hands over the
// texts, still in their first order because they were replaced in place.
void pieceConverted(GObject*, GAsyncResult* result, gpointer) {
  const std::shared_ptr<AsyncConversion> job =
      static_cast<ConversionPiece*>(g_task_get_task_data(G_TASK(result)))->job;
  if (--job->piecesLeft == 0 && job->done) job->done(std::move(job->texts));
}

}  // namespace

void convertScriptAsync(std::vector<std::u16string> texts, ScriptConversion conversion,
                        std::function<void(std::vector<std::u16string>)> done) {
  auto job = std::make_shared<AsyncConversion>(
      AsyncConversion{std::move(texts), conversion, std::move(done)});
  std::size_t units = 0;
  for (const auto& text : job->texts) units += text.size();
  const unsigned cores = std::max(1u, g_get_num_processors());
  // With 9000 units, 8 cores and 10 texts this gives 9000 / 2500 = 3 pieces; 2000 units give 0,
  // which the clamp raises to 1.
  const std::size_t pieces = std::clamp<std::size_t>(
      std::min<std::size_t>(units / kPieceUnits, std::min(cores, kMostPieces)), 1,
      std::max<std::size_t>(job->texts.size(), 1));
  // Pieces of about equal length, each a run of whole texts, in order.
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  std::size_t begin = 0, taken = 0;
  for (std::size_t i = 0; i < job->texts.size(); ++i) {
    taken += job->texts[i].size();
    const bool last = i + 1 == job->texts.size();
    // A range closes when the running length reaches its share: for 3 pieces of 9000 units, at
    // 3000, 6000 and 9000. One long text can pass several shares at once and leave fewer ranges
    // than pieces, so piecesLeft is counted from the ranges.
    if (last || taken * pieces >= units * (ranges.size() + 1)) {
      ranges.emplace_back(begin, i + 1);
      begin = i + 1;
    }
  }
  // Without a range no task would run, and done would not be called for an empty list.
  if (ranges.empty()) ranges.emplace_back(0, 0);
  job->piecesLeft = static_cast<int>(ranges.size());
  for (const auto& [first, past] : ranges) {
    GTask* task = g_task_new(nullptr, nullptr, &pieceConverted, nullptr);
    g_task_set_task_data(task, new ConversionPiece{job, first, past},
                         [](gpointer data) { delete static_cast<ConversionPiece*>(data); });
    g_task_run_in_thread(task, &convertInThread);
    g_object_unref(task);
  }
}

std::u16string searchTitle(std::u16string_view typed) {
  if (!settings::settingBool("Search", "FoldToSimplified", false)) return std::u16string(typed);
  return convertScript(typed, ScriptConversion::ToSimplified);
}

}  // namespace ModPub
