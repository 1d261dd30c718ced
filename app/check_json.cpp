// SPDX-License-Identifier: GPL-3.0-or-later

// The check's report as one JSON object.

#include <json-glib/json-glib.h>

#include <cmath>
#include <string>

#include "app/check_report.h"
#include "web/text.h"

namespace app {
namespace {

using ModPub::ToUtf8;

// Builds the object with json-glib, whose writer escapes every string and prints every
// number the same way in every locale.
class Json {
 public:
  // Opens the root object, which text() closes; the members added in between land in it unless
  // another object or array is open.
  Json() : b_(json_builder_new()) { json_builder_begin_object(b_); }
  ~Json() { g_object_unref(b_); }
  // A copy would hold the same builder pointer, and the two destructors would release it twice.
  Json(const Json&) = delete;
  Json& operator=(const Json&) = delete;

  Json& member(const char* name, std::string_view text) {
    json_builder_set_member_name(b_, name);
    // A string_view need not end in a NUL, which the C function relies on, hence the copy.
    const std::string value(text);
    json_builder_add_string_value(b_, value.c_str());
    return *this;
  }
  // Needed for literals: without it they would convert equally well to string_view and to
  // std::string, and the call would be ambiguous.
  Json& member(const char* name, const char* text) { return member(name, std::string_view(text)); }
  Json& member(const char* name, const std::string& text) {
    return member(name, std::string_view(text));
  }
  Json& member(const char* name, long long number) {
    json_builder_set_member_name(b_, name);
    json_builder_add_int_value(b_, number);
    return *this;
  }
  // An exact match for int, which would otherwise convert equally well to long long and to size_t
  // and not compile.
  Json& member(const char* name, int number) {
    return member(name, static_cast<long long>(number));
  }
  Json& member(const char* name, std::size_t number) {
    return member(name, static_cast<long long>(number));
  }
  // Seconds to the millisecond.
  Json& seconds(const char* name, double value) {
    json_builder_set_member_name(b_, name);
    // For example 1.23456 becomes 1234.56, rounds to 1235 and is written as 1.235.
    json_builder_add_double_value(b_, std::round(value * 1000.0) / 1000.0);
    return *this;
  }
  // Leaves the member out altogether when the text is empty, so a reader of the JSON must expect
  // it to be absent. Use member() where the key has to be there.
  Json& optional(const char* name, const std::string& text) {
    return text.empty() ? *this : member(name, text);
  }
  // Give a name inside an object and none inside an array, whose elements have no keys. Each begin
  // needs its matching end before text() is called.
  Json& beginObject(const char* name = nullptr) {
    if (name != nullptr) json_builder_set_member_name(b_, name);
    json_builder_begin_object(b_);
    return *this;
  }
  Json& endObject() {
    json_builder_end_object(b_);
    return *this;
  }
  Json& beginArray(const char* name) {
    json_builder_set_member_name(b_, name);
    json_builder_begin_array(b_);
    return *this;
  }
  Json& endArray() {
    json_builder_end_array(b_);
    return *this;
  }
  // A bare value for an array element; inside an object a member name would have to come first.
  Json& string(std::string_view text) {
    const std::string value(text);
    json_builder_add_string_value(b_, value.c_str());
    return *this;
  }

  // Closes the root object and writes it out, so it is the last call on a Json and works once. All
  // nested objects and arrays must be closed by then.
  std::string text() {
    json_builder_end_object(b_);
    JsonNode* root = json_builder_get_root(b_);
    JsonGenerator* generator = json_generator_new();
    json_generator_set_root(generator, root);
    gsize length = 0;
    gchar* data = json_generator_to_data(generator, &length);
    // Copied by length before the buffer is freed; the root node and the generator are references
    // of our own and are released here too.
    std::string out(data, length);
    g_free(data);
    g_object_unref(generator);
    json_node_unref(root);
    return out;
  }

 private:
  JsonBuilder* b_;
};

}  // namespace

// Writes the report in one pass, the totals first. The order of the calls is the nesting of the
// output, so a member moved past a begin or an end lands in another object.
void PrintCheckJson(std::ostream& out, const CheckReport& report) {
  int ok = 0, fail = 0, skipped = 0;
  // The conditional picks one of the three counters itself, and the += 1 goes to it. Steps ok,
  // fail, skip, skip give 1, 1 and 2.
  for (const CheckStep& s : report.steps) {
    (s.status == StepStatus::Ok ? ok : s.status == StepStatus::Fail ? fail : skipped) += 1;
  }
  Json j;
  j.member("status", report.passed() ? "ok" : "fail")
      .member("title", report.title)
      .member("titleSource", report.titleSource)
      .seconds("seconds", report.seconds)
      .beginObject("endpoints")
      .member("SoShuBase", ToUtf8(report.endpoints.SoShuBase))
      .member("SoDuSearchBase", ToUtf8(report.endpoints.SoDuSearchBase))
      .member("SoDuCatalogueLinkPrefix", ToUtf8(report.endpoints.SoDuCatalogueLinkPrefix))
      .member("HotListBase", ToUtf8(report.endpoints.HotListBase))
      .endObject();
  j.beginArray("ignoredSettings");
  for (const std::string& line : report.ignoredSettings) j.string(line);
  j.endArray();
  j.beginObject("counts")
      .member("steps", report.steps.size())
      .member("ok", ok)
      .member("failed", fail)
      .member("skipped", skipped)
      .endObject();
  j.beginArray("steps");
  for (const CheckStep& s : report.steps) {
    // statusWord gives FAIL in capitals for the terminal; the JSON keeps all its status words in
    // lower case.
    j.beginObject()
        .member("name", s.name)
        .member("status", s.status == StepStatus::Fail ? "fail" : statusWord(s.status));
    if (s.status == StepStatus::Skip) {
      // A skipped step ran nothing, so it has only name, status and reason. Its object must be
      // closed here, because continue jumps over the endObject at the bottom of the loop.
      j.member("reason", s.reason).endObject();
      continue;
    }
    j.seconds("seconds", s.seconds);
    // The default of -1 leaves out both count and unit, while a count of 0 is written: a search
    // that found nothing is a result.
    if (s.count >= 0) j.member("count", s.count).member("unit", s.unit);
    // The url is written even when empty, unlike found; the fetches array stays open for the loop
    // below.
    j.optional("found", s.found).member("url", stepUrl(s)).beginArray("fetches");
    for (const CheckFetch& f : s.fetches) {
      j.beginObject()
          .member("url", f.url)
          .member("status", f.status)
          .seconds("seconds", f.seconds)
          .member("chars", f.chars)
          .optional("failure", f.failure)
          .endObject();
    }
    // Closed before the failure is written, so that failure becomes a member of the step and not
    // an element of fetches.
    j.endArray();
    if (s.status == StepStatus::Fail) {
      const CheckFailure& f = s.failure;
      j.beginObject("failure")
          .member("kind", f.kind)
          .member("message", f.message)
          .member("url", f.url)
          .member("status", f.status)
          .optional("engine", f.engine)
          .optional("page", f.page)
          .optional("step", f.step)
          .optional("marker", f.marker)
          .optional("fault", f.fault)
          .optional("description", f.description)
          .optional("detail", f.detail)
          .endObject();
    }
    j.endObject();
  }
  j.endArray();
  // The generator does not indent unless told to, so the object takes a single line and the
  // newline ends it.
  out << j.text() << '\n';
}

}  // namespace app
