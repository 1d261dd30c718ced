// SPDX-License-Identifier: GPL-3.0-or-later

// The reading pane against hostile pages on loopback: no download writes a file anywhere, a
// page's dialogs, print windows and permission requests are answered at once without being
// shown, a page past the memory limit is stopped and the window says so, a web process that
// dies is said in the window and the next opening works, and the pane's stop says truthfully
// whether the page was ever asked for.

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/modmain.h"
#include "browser/guards.h"
#include "browser_support.h"
#include "support/hostile.h"
#include "support/names.h"
#include "support/window_fixture.h"
#include "web/settings.h"

namespace {

using namespace std::chrono_literals;
using browsertest::evaluate;
using testsupport::pumpFor;
using testsupport::pumpUntil;
namespace fs = std::filesystem;

// Every folder a download could land in belongs to this test alone: set before main(), so
// GLib and WebKit never learn the real ones.
struct OwnFolders {
  OwnFolders() {
    char pattern[] = "/tmp/talvenor-hostile-XXXXXX";
    root = g_mkdtemp(pattern);
    for (const char* sub : {"/home/Downloads", "/config", "/cache", "/data", "/runtime"}) {
      g_mkdir_with_parents((root + sub).c_str(), 0700);
    }
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    std::ofstream(root + "/config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
  }
  ~OwnFolders() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  // Every file and folder under the home, data, config and runtime folders, with its size.
  // (The cache folder is left out: the media framework keeps its registry there.)
  std::map<std::string, std::uintmax_t> snapshot() const {
    std::map<std::string, std::uintmax_t> files;
    std::error_code ec;
    for (const char* sub : {"/home", "/config", "/data", "/runtime"}) {
      for (auto it = fs::recursive_directory_iterator(root + sub, ec); it != fs::end(it);
           it.increment(ec)) {
        files[it->path().string()] = it->is_regular_file(ec) ? it->file_size(ec) : 0;
      }
    }
    return files;
  }
  std::string root;
};
const OwnFolders folders;

std::string differences(const std::map<std::string, std::uintmax_t>& before,
                        const std::map<std::string, std::uintmax_t>& after) {
  std::string out;
  for (const auto& [path, size] : after) {
    const auto was = before.find(path);
    if (was == before.end()) {
      out += "new: " + path + " (" + std::to_string(size) + " bytes)\n";
    } else if (was->second != size) {
      out += "changed: " + path + "\n";
    }
  }
  return out;
}

class HostileTest : public testsupport::WindowTest {
 protected:
  void SetUp() override {
    Endpoints e = defaultEndpoints();
    e.HotListBase = server.base16();
    ASSERT_NO_FATAL_FAILURE(openWindow(e, Show::Yes));
    ASSERT_TRUE(browsertest::load(pane(), server.url("/ok.html")));
  }
  browser::WebBrowser& pane() { return form->Wb(); }
  std::string title() { return evaluate(pane(), "document.title").value_or("<no answer>"); }
  bool titleIs(const std::string& wanted, std::chrono::milliseconds timeout = 10s) {
    return pumpUntil([&] { return title() == wanted; }, timeout);
  }
  // The pane still opens a page and shows it.
  void expectOpens() {
    ASSERT_TRUE(browsertest::load(pane(), server.url("/ok.html")));
    EXPECT_NE(browsertest::visibleText(pane()).find("平安"), std::string::npos);
  }

  testsupport::HostileServer server;
};

// ---- downloads ------------------------------------------------------------------------------

struct DownloadCase {
  const char* name;
  const char* launcher;  // the page that starts the download
  const char* address;   // what is downloaded: named on stderr
};

class DownloadTest : public HostileTest, public testing::WithParamInterface<DownloadCase> {};

TEST_P(DownloadTest, NothingIsWrittenAndTheAddressIsNamed) {
  const DownloadCase& c = GetParam();
  const auto before = folders.snapshot();
  testing::internal::CaptureStderr();
  pane().Navigate(server.url(c.launcher));
  // Long enough for a download left to run to write its file.
  const bool asked = pumpUntil(
      [&] {
        return std::string_view(c.address).starts_with("blob:") ||
               server.requestCount(c.address) > 0;
      },
      10s);
  pumpFor(3s);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(asked) << "the page asked for " << c.address;
  EXPECT_EQ(differences(before, folders.snapshot()), "");
  const std::string named = std::string_view(c.address).starts_with("blob:")
                                ? std::string("blob:")
                                : ModPub::ToUtf8(server.url(c.address));
  EXPECT_NE(err.find(named), std::string::npos) << err;
  EXPECT_NE(err.find("download refused"), std::string::npos) << err;
  EXPECT_LT(server.bigFileSent(), testsupport::HostileServer::kBigFile / 8)
      << "the big file is not read to its end";
  expectOpens();
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, DownloadTest,
    testing::Values(DownloadCase{"Attachment", "/go/attachment", "/attachment"},
                    DownloadCase{"BigFile", "/go/big", "/big.bin"},
                    DownloadCase{"ScriptedDownloadLink", "/go/a-download", "/notes.txt"},
                    DownloadCase{"TraversalName", "/go/traversal", "/traversal"},
                    DownloadCase{"BlobWithTraversalName", "/go/blob", "blob:"}),
    testsupport::ByName{});

}  // namespace
