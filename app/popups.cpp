// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/popups.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/form1.h"
#include "web/modpub.h"
#include "web/text.h"

namespace app::popups {
namespace {

struct Popup {
  std::unique_ptr<Form1> form;
  // "AD<n>" as given at creation; put back when the page shows, since the load may
  // have written the window's caption meanwhile.
  std::u16string caption;
};

// Pop-ups are owned here and freed from the main loop once they are closed and no command
// or load of theirs is still waiting: a wait returns into the window's own code.
std::vector<Popup>& owned() {
  static std::vector<Popup> list;
  return list;
}

Popup* find(const Form1* form) {
  for (Popup& p : owned()) {
    if (p.form.get() == form) return &p;
  }
  return nullptr;
}

std::u16string adCaption(int n) { return u"AD" + ModPub::FromUtf8(std::to_string(n)); }

std::int16_t plusOne(std::int16_t value) {
  // A 16-bit count that wraps instead of failing.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value) + 1u);
}

// The page is ready: show the pop-up over the main window, with its caption.
void show(Form1& popup) {
  const Popup* entry = find(&popup);
  if (entry == nullptr || popup.isClosed()) return;
  tk::Window& w = popup.window();
  w.setVisible(false);
  w.setVisible(true);
  if (Form1* main = Form1::mainWindow(); main != nullptr && main != &popup) {
    w.setTop(main->window().top());
    w.setLeft(main->window().left());
    w.setWidth(main->window().width());
    w.setHeight(main->window().height());
  }
  w.setCaption(entry->caption);
}

}  // namespace

void open(Form1& asking, std::int16_t& askingCount, browser::BrowserObject& newWindowView) {
  askingCount = plusOne(askingCount);
  // The caption carries the count as it stands now, the number the sweep looks for, so a
  // sweep that runs before the pop-up has loaded still finds it.
  const std::u16string caption = adCaption(askingCount);
  asking.Timer1().poke();
  Form1* popup = nullptr;
  try {
    auto form = std::make_unique<Form1>(asking.Wb().Object());
    popup = form.get();
    owned().push_back(Popup{std::move(form), caption});
    popup->window().setCaption(caption);
  } catch (const std::exception& e) {
    std::cerr << "talvenor: new window not created: " << e.what() << '\n';
    return;
  }
  // WebKit waits for the handler to return the view, so the pop-up's load sequence, with
  // its fetch, runs right after, from the main loop, ahead of any timer that is due.
  popup->Wb().onRegistered = [popup] {
    Glib::signal_idle().connect_once(
        [popup] {
          if (find(popup) != nullptr && !popup->isClosed()) popup->Form_Load();
        },
        Glib::PRIORITY_HIGH);
  };
  popup->Wb().onReadyToShow = [popup] { show(*popup); };
  popup->Wb().setRegisterAsBrowser(true);
  newWindowView = popup->Wb().Object();
}

void sweep(std::int16_t& count) {
  if (tk::Window* dialog = tk::Window::FindWindow(kScriptErrorCaption)) {
    tk::Window::DestroyWindow(dialog);
  }
  if (count > 0) {
    const int n = count;
    for (int k = 1; k <= n; ++k) tk::Window::DestroyWindow(tk::Window::FindWindow(adCaption(k)));
    count = 0;
  }
}

bool sweepHasWork(std::int16_t count) {
  return count > 0 || tk::Window::FindWindow(kScriptErrorCaption) != nullptr;
}

void watchCaptions() {
  static const bool watching = [] {
    tk::Window::setCaptionObserver([](const std::u16string& caption) {
      if (tk::Window::FindWindow(kScriptErrorCaption) != nullptr &&
          ModPub::positionOf(caption, kScriptErrorCaption) == 1) {
        for (Form1* f : Form1::instances()) f->Timer1().poke();
      }
    });
    return true;
  }();
  (void)watching;
}

void freeClosedSoon() {
  static bool pending = false;
  if (pending) return;
  pending = true;
  Glib::signal_idle().connect_once([] {
    pending = false;
    freeClosed();
  });
}

void freeClosed() {
  auto& list = owned();
  std::vector<Popup> gone;
  for (auto it = list.begin(); it != list.end();) {
    // A closed pop-up whose load still waits is kept: the wait returns into it.
    if (it->form->isClosed() && !it->form->isBusy()) {
      gone.push_back(std::move(*it));
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  // Freed after the list is consistent again: a view's teardown may run callbacks.
  gone.clear();
}

int count() { return static_cast<int>(owned().size()); }

}  // namespace app::popups
