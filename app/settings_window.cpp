// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/settings_window.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventcontrollerkey.h>

#include <algorithm>

#include "app/form1.h"
#include "app/modmain.h"
#include "web/endpoints.h"
#include "web/text.h"

namespace {

namespace settings = ModPub::settings;
using settings::Kind;

constexpr char16_t kTitle[] = u"网站设置";
// Rows of 660 twips: the control, and under it the reason when its value cannot be used.
constexpr double kTop = 240, kRowHeight = 660, kLeft = 120, kLabelWidth = 2280;
constexpr double kEditLeft = 2520, kEditWidth = 5400, kOptionWidth = 1320;
constexpr std::string_view kReasonCss = "color: rgb(200,0,0); font-size: 9pt;";

std::unique_ptr<SettingsWindow>& theWindow() {
  static std::unique_ptr<SettingsWindow> window;
  return window;
}

// What the window calls the words of a choice; a word it does not know is shown as it is.
std::u16string choiceCaption(std::string_view word) {
  if (word == "original") return u"不转换";
  if (word == "traditional") return u"繁体";
  if (word == "taiwan") return u"台湾繁体";
  if (word == "hongkong") return u"香港繁体";
  return ModPub::FromUtf8(std::string(word));
}

// The value that holds when neither the file nor the environment gives one, as the window
// shows it; empty for the User-Agent, which is worked out at start.
std::string builtIn(const settings::Setting& s) {
  switch (s.kind) {
    case Kind::Address:
      for (const ModPub::EndpointSetting& e : ModPub::endpointSettings()) {
        if (s.group == "Endpoints" && s.key == e.key) {
          return ModPub::ToUtf8(defaultEndpoints().*e.field);
        }
      }
      return {};
    case Kind::Text:
    case Kind::Number:
      return {};
    case Kind::Boolean:
      return s.builtInBool ? "true" : "false";
    case Kind::Choice:
      return std::string(settings::choicesOf(s).front());
  }
  return {};
}

// What the reader sees now: for night mode the run's own value, which Ctrl+Shift+N may have
// changed since the file was read, so that Save keeps it instead of undoing it.
std::string valueInUse(const settings::Setting& s) {
  if (auto running = ModMain::ReadingValueInUse(s.group, s.key)) return *running;
  return settings::settingString(s.group, s.key).value_or(builtIn(s));
}

}  // namespace

SettingsWindow::SettingsWindow(std::string file) : fileName_(std::move(file)) {
  tk::initToolkit();
  window_.setCaption(kTitle);
  const auto& table = settings::table();
  const double buttonsTop = kTop + kRowHeight * static_cast<double>(table.size()) + 120;
  window_.setClientSize(kEditLeft + kEditWidth + 240, buttonsTop + 375 + 600);
  window_.setResizable(false);
  for (const settings::Setting& s : table) {
    const double top = kTop + kRowHeight * static_cast<double>(rows_.size());
    Row row;
    row.setting = &s;
    row.label =
        std::make_unique<tk::Label>(window_, tk::Rect{kLeft, top, kLabelWidth, 375}, s.label);
    const std::string value = valueInUse(s);
    if (s.kind == Kind::Address || s.kind == Kind::Text || s.kind == Kind::Number) {
      row.text = std::make_unique<tk::TextBox>(window_, tk::Rect{kEditLeft, top, kEditWidth, 375});
      // A screen reader names the box by its caption.
      gtk_accessible_update_relation(GTK_ACCESSIBLE(row.text->gtk().gobj()),
                                     GTK_ACCESSIBLE_RELATION_LABELLED_BY,
                                     GTK_ACCESSIBLE(row.label->gtk().gobj()), nullptr, -1);
      row.text->setText(ModPub::FromUtf8(value));
      // Enter in a box presses 保存, the window's default button.
      row.text->gtk().set_activates_default(true);
      if (s.kind == Kind::Text || s.kind == Kind::Number) {
        row.text->gtk().set_placeholder_text("（默认）");
      }
      if (settings::sourceOf(s.group, s.key) == settings::Source::Environment) {
        row.text->gtk().set_tooltip_text("环境变量 " + std::string(s.environment) +
                                         " 设定的值优先于这里保存的值");
      }
    } else {
      std::vector<std::pair<std::string, std::u16string>> words;
      if (s.kind == Kind::Boolean) {
        words = {{"true", u"是"}, {"false", u"否"}};
      } else {
        for (const auto word : settings::choicesOf(s)) {
          words.emplace_back(std::string(word), choiceCaption(word));
        }
      }
      for (const auto& [word, caption] : words) {
        const double left = kEditLeft + kOptionWidth * static_cast<double>(row.options.size());
        auto option = std::make_unique<tk::OptionButton>(
            window_, tk::Rect{left, top, kOptionWidth, 375}, caption);
        if (!row.options.empty()) option->joinGroup(*row.options.front().second);
        // One choice of the row: heard as a radio button with the row's caption and its own.
        g_object_set(G_OBJECT(option->gtk().gobj()), "accessible-role", GTK_ACCESSIBLE_ROLE_RADIO,
                     nullptr);
        const std::string name = ModPub::ToUtf8(std::u16string(s.label) + u"：" + caption);
        gtk_accessible_update_property(GTK_ACCESSIBLE(option->gtk().gobj()),
                                       GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(), -1);
        option->setValue(word == value);
        row.options.emplace_back(word, std::move(option));
      }
    }
    row.reason = std::make_unique<tk::Label>(
        window_, tk::Rect{kEditLeft, top + 375, kEditWidth, 255}, u"", kReasonCss);
    rows_.push_back(std::move(row));
  }
  for (Row& row : rows_) {
    if (row.text) row.text->gtk().signal_changed().connect([this, &row] { check(row); });
  }
  status_ = std::make_unique<tk::Label>(window_, tk::Rect{kLeft, buttonsTop, 4200, 375}, u"");
  save_ = std::make_unique<tk::CommandButton>(
      window_, tk::Rect{kEditLeft + kEditWidth - 2760, buttonsTop, 1320, 375}, u"保存");
  cancel_ = std::make_unique<tk::CommandButton>(
      window_, tk::Rect{kEditLeft + kEditWidth - 1320, buttonsTop, 1320, 375}, u"取消");
  file_ = std::make_unique<tk::Label>(
      window_, tk::Rect{kLeft, buttonsTop + 480, kEditLeft + kEditWidth - kLeft, 375},
      u"保存到 " + ModPub::FromUtf8(fileName_), "font-size: 9pt; color: rgb(96,96,96);");
  save_->setOnClick([this] { Save(); });
  cancel_->setOnClick([this] { Cancel(); });
  window_.gtk().set_default_widget(save_->gtk());
  // Escape leaves the window as 取消 does, once nothing inside it has used the key.
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) {
        const auto kModifiers = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK |
                                Gdk::ModifierType::ALT_MASK;
        if (keyval != GDK_KEY_Escape || (state & kModifiers) != Gdk::ModifierType{}) return false;
        Cancel();
        return true;
      },
      false);
  window_.gtk().add_controller(keys);
  for (Row& row : rows_) check(row);
}

SettingsWindow::~SettingsWindow() { window_.gtk().unset_default_widget(); }

SettingsWindow& SettingsWindow::open() {
  auto& w = theWindow();
  if (w && w->window().isDestroyed()) w.reset();
  if (!w) {
    w = std::make_unique<SettingsWindow>();
    w->window().setOnDestroyed([] {
      // Freed from the main loop: the window may go inside one of its own handlers.
      tk::deferToMainLoop(&SettingsWindow::freeClosed);
    });
  }
  if (Form1* main = Form1::mainWindow(); main != nullptr && !main->isClosed()) {
    w->window().gtk().set_transient_for(main->window().gtk());
  }
  w->window().show();
  w->window().gtk().present();
  return *w;
}

SettingsWindow* SettingsWindow::current() {
  auto& w = theWindow();
  return w && !w->window().isDestroyed() ? w.get() : nullptr;
}

void SettingsWindow::closeIfOpen() {
  if (SettingsWindow* w = current()) w->window().destroy();
}

void SettingsWindow::freeClosed() {
  if (theWindow() && theWindow()->window().isDestroyed()) theWindow().reset();
}

SettingsWindow::Row* SettingsWindow::rowOf(std::string_view group, std::string_view key) {
  for (Row& row : rows_) {
    if (row.setting->group == group && row.setting->key == key) return &row;
  }
  return nullptr;
}

const SettingsWindow::Row* SettingsWindow::rowOf(std::string_view group,
                                                 std::string_view key) const {
  return const_cast<SettingsWindow*>(this)->rowOf(group, key);
}

tk::TextBox* SettingsWindow::textOf(std::string_view group, std::string_view key) {
  Row* row = rowOf(group, key);
  return row != nullptr ? row->text.get() : nullptr;
}

tk::OptionButton* SettingsWindow::optionOf(std::string_view group, std::string_view key,
                                           std::string_view word) {
  Row* row = rowOf(group, key);
  if (row == nullptr) return nullptr;
  for (auto& [w, option] : row->options) {
    if (w == word) return option.get();
  }
  return nullptr;
}

std::u16string SettingsWindow::reasonOf(std::string_view group, std::string_view key) const {
  const Row* row = rowOf(group, key);
  return row != nullptr ? row->reason->caption() : std::u16string();
}

std::optional<std::string> SettingsWindow::valueOf(const Row& row) const {
  std::string value;
  if (row.text) {
    value = ModPub::ToUtf8(ModPub::Trim(row.text->text()));
  } else {
    for (const auto& [word, option] : row.options) {
      if (option->value()) value = word;
    }
  }
  // An empty box, or the built-in value, leaves the key out: the built-in value holds.
  if (value.empty() || value == builtIn(*row.setting)) return std::nullopt;
  return value;
}

bool SettingsWindow::check(Row& row) {
  const std::optional<std::string> value = valueOf(row);
  const settings::Problem problem =
      value ? settings::check(*row.setting, *value) : settings::Problem{};
  row.reason->setCaption(problem.window);
  return !problem;
}

bool SettingsWindow::Save() {
  bool usable = true;
  for (Row& row : rows_) usable = check(row) && usable;
  if (!usable) {
    status_->setCaption(u"有设置不能使用，请按红字修改。");
    return false;
  }
  std::vector<settings::Change> changes;
  for (const Row& row : rows_) {
    const settings::Setting& s = *row.setting;
    // A value an environment variable gives, left as shown, stays out of the file: the file
    // keeps its own, which holds again once the variable is gone.
    if (row.text && settings::sourceOf(s.group, s.key) == settings::Source::Environment &&
        ModPub::ToUtf8(ModPub::Trim(row.text->text())) ==
            settings::settingString(s.group, s.key).value_or("")) {
      continue;
    }
    changes.push_back({row.setting, valueOf(row)});
  }
  const std::string failed = settings::save(changes, fileName_);
  if (!failed.empty()) {
    status_->setCaption(u"没有保存：" + ModPub::FromUtf8(failed));
    return false;
  }
  // The next command uses the new sites, the next page fetch the new User-Agent.
  ModMain::ApplySettings();
  window_.destroy();
  return true;
}

void SettingsWindow::Cancel() { window_.destroy(); }
