// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Conversion between Simplified and Traditional Chinese characters, through OpenCC. Each
// conversion's data is opened on first use, not at start, and kept for the tool's life.

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ModPub {

enum class ScriptConversion {
  ToSimplified,   // t2s: what the aggregators index
  ToTraditional,  // s2t
  ToTaiwan,       // s2twp: Taiwan's characters and phrases
  ToHongKong,     // s2hk
};

class ScriptConverter {
 public:
  // dataDirectory: the folder holding OpenCC's configurations; empty for OpenCC's own.
  explicit ScriptConverter(std::string dataDirectory = {});
  ~ScriptConverter();
  ScriptConverter(const ScriptConverter&) = delete;
  ScriptConverter& operator=(const ScriptConverter&) = delete;

  // text converted, or nothing when the conversion's data cannot be opened; that is said once
  // on stderr. Safe to call from any thread.
  std::optional<std::u16string> convert(std::u16string_view text,
                                        ScriptConversion conversion) const;
  // Opens the conversion's data if not tried yet; false when it cannot be opened.
  bool available(ScriptConversion conversion) const;

 private:
  struct Handle;
  const Handle* open(ScriptConversion conversion) const;

  std::string dataDirectory_;
  mutable std::mutex mutex_;
  mutable std::array<std::unique_ptr<Handle>, 4> handles_;
  mutable std::array<bool, 4> tried_{};
};

// The tool's converter, over OpenCC's installed data.
const ScriptConverter& scriptConverter();

// text converted by the tool's converter; text itself when the conversion is not available.
std::u16string convertScript(std::u16string_view text, ScriptConversion conversion);

// texts converted by the tool's converter on a worker thread; done gets them back on the main
// loop of the calling thread, so a long chapter never holds the window. Texts the conversion
// is not available for come back as they were.
void convertScriptAsync(std::vector<std::u16string> texts, ScriptConversion conversion,
                        std::function<void(std::vector<std::u16string>)> done);

// The title a search sends for what the reader typed: in Simplified characters when
// [Search] FoldToSimplified is on, else exactly as typed.
std::u16string searchTitle(std::u16string_view typed);

}  // namespace ModPub
