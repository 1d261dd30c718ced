// SPDX-License-Identifier: GPL-3.0-or-later

#include "web/script.h"

#include <gio/gio.h>
#include <opencc/opencc.h>

#include <cstdint>
#include <cstdio>

#include "web/settings.h"
#include "web/text.h"

namespace ModPub {

namespace {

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

ScriptConverter::~ScriptConverter() = default;

const ScriptConverter::Handle* ScriptConverter::open(ScriptConversion conversion) const {
  const auto index = static_cast<std::size_t>(conversion);
  std::lock_guard lock(mutex_);
  if (!tried_[index]) {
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

struct AsyncConversion {
  std::vector<std::u16string> texts;
  ScriptConversion conversion;
  std::function<void(std::vector<std::u16string>)> done;
};

void convertInThread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<AsyncConversion*>(data);
  for (std::u16string& text : job->texts) {
    if (auto converted = scriptConverter().convert(text, job->conversion)) {
      text = std::move(*converted);
    }
  }
  g_task_return_boolean(task, TRUE);
}

void converted(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<AsyncConversion*>(g_task_get_task_data(G_TASK(result)));
  if (job->done) job->done(std::move(job->texts));
}

}  // namespace

void convertScriptAsync(std::vector<std::u16string> texts, ScriptConversion conversion,
                        std::function<void(std::vector<std::u16string>)> done) {
  GTask* task = g_task_new(nullptr, nullptr, &converted, nullptr);
  g_task_set_task_data(task, new AsyncConversion{std::move(texts), conversion, std::move(done)},
                       [](gpointer data) { delete static_cast<AsyncConversion*>(data); });
  g_task_run_in_thread(task, &convertInThread);
  g_object_unref(task);
}

std::u16string searchTitle(std::u16string_view typed) {
  if (!settings::settingBool("Search", "FoldToSimplified", false)) return std::u16string(typed);
  return convertScript(typed, ScriptConversion::ToSimplified);
}

}  // namespace ModPub
