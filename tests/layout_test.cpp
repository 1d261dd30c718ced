// SPDX-License-Identifier: GPL-3.0-or-later

// The windows as they are drawn: every control at its place, the pane and the site list
// taking a larger window's room, and every text inside its box with the installed fonts.
// The texts are checked again at GDK_SCALE=2 (registered in CMakeLists.txt).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/form1.h"
#include "app/splash.h"
#include "sample_sites/sample_sites.h"
#include "support/gui.h"
#include "web/endpoints.h"

namespace {

using namespace std::chrono_literals;
using testsupport::pumpFor;
using testsupport::pumpUntil;

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tk::initToolkit()) << "these tests need a display";
    setEndpoints(sites.endpoints());
  }
  void TearDown() override { setEndpoints(defaultEndpoints()); }

  // A main window shown with a client area of width x height pixels.
  std::unique_ptr<Form1> shownForm(int width, int height) {
    auto form = std::make_unique<Form1>();
    form->Form_Load();
    form->window().setClientSize(width * 15.0, height * 15.0);
    form->window().show();
    Gtk::Widget& area = form->window().area();
    EXPECT_TRUE(
        pumpUntil([&] { return area.get_width() == width && area.get_height() == height; }, 5s))
        << "client area " << area.get_width() << "x" << area.get_height();
    pumpFor(200ms);
    return form;
  }

  sample::SampleSites sites{0};
  testsupport::MessageRecorder recorder;
};

struct Box {
  int x, y, w, h;
};

// The widget's border box in the area's coordinates, as GTK laid it out.
Box placeIn(Gtk::Widget& widget, Gtk::Widget& area) {
  graphene_rect_t r;
  if (!gtk_widget_compute_bounds(widget.gobj(), area.gobj(), &r)) return Box{-1, -1, -1, -1};
  return Box{static_cast<int>(r.origin.x), static_cast<int>(r.origin.y),
             static_cast<int>(r.size.width), static_cast<int>(r.size.height)};
}

struct Placed {
  const char* name;
  Gtk::Widget* widget;
  Box table;  // pixels at the layout's own size
};

std::vector<Placed> controlsOf(Form1& f) {
  return {{"Wb", &f.Wb().widget(), {176, 72, 841, 657}},
          {"LV", &f.LV().widget(), {192, 8, 521, 57}},
          {"Text1", &f.Text1().widget(), {720, 8, 209, 25}},
          {"Command1", &f.Command1().widget(), {944, 8, 57, 25}},
          {"OpSH", &f.OpSH().widget(), {720, 40, 73, 25}},
          {"OpSD", &f.OpSD().widget(), {856, 40, 73, 25}},
          {"ImgSo", &f.ImgSo().widget(), {960, 40, 32, 32}},
          {"List1", &f.List1().widget(), {8, 88, 161, 244}},
          {"List2", &f.List2().widget(), {8, 360, 161, 364}}};
}

TEST_F(LayoutTest, ControlsAtTheirPlacesAndThePaneFitsTheWindow) {
  struct Size {
    int width, height;
  };
  // The layout's own size, larger, the restored window, a maximized window on 1024 x 600, and
  // one below the pane's smallest size.
  for (const Size size :
       {Size{1017, 729}, Size{1500, 1100}, Size{1009, 468}, Size{1024, 545}, Size{520, 330}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    auto form = shownForm(size.width, size.height);
    const int growRight = size.width - 1017;
    const int growDown = size.height - 729;
    for (const Placed& c : controlsOf(*form)) {
      Box want = c.table;
      const std::string name = c.name;
      if (name == "Wb") {
        want.w = std::max(want.w + growRight, 400);
        want.h = std::max(want.h + growDown, 300);
      } else if (name == "List2") {
        want.h = std::max(want.h + growDown, 100);
      }
      const Box got = placeIn(*c.widget, form->window().area());
      EXPECT_EQ(got.x, want.x) << c.name;
      EXPECT_EQ(got.y, want.y) << c.name;
      EXPECT_EQ(got.w, want.w) << c.name;
      EXPECT_EQ(got.h, want.h) << c.name;
    }
    const Box wb = placeIn(form->Wb().widget(), form->window().area());
    const Box list2 = placeIn(form->List2().widget(), form->window().area());
    if (size.width >= 176 + 400 && size.height >= 72 + 300) {
      // The pane reaches the right and bottom edges: its last lines and scroll bars show.
      EXPECT_EQ(wb.x + wb.w, size.width);
      EXPECT_EQ(wb.y + wb.h, size.height);
    } else {
      EXPECT_EQ(wb.w, 400) << "no smaller than a usable pane";
      EXPECT_EQ(wb.h, 300);
    }
    if (size.height >= 360 + 100 + 5) {
      // The site list keeps its bottom margin.
      EXPECT_EQ(size.height - (list2.y + list2.h), 5);
    }
  }
}

// Restored, the window shows the whole top row and the site list at its smallest.
TEST_F(LayoutTest, RestoredWindowShowsTheSearchRow) {
  auto form = std::make_unique<Form1>();
  form->window().show();
  Gtk::Widget& area = form->window().area();
  ASSERT_TRUE(pumpUntil([&] { return area.get_width() > 0; }, 5s));
  pumpFor(200ms);
  for (Gtk::Widget* w :
       {&form->Text1().widget(), &form->Command1().widget(), &form->OpSH().widget(),
        &form->OpSD().widget(), &form->ImgSo().widget(), &form->List2().widget()}) {
    const Box b = placeIn(*w, area);
    EXPECT_LE(b.x + b.w, area.get_width()) << G_OBJECT_TYPE_NAME(w->gobj());
    EXPECT_LE(b.y + b.h, area.get_height()) << G_OBJECT_TYPE_NAME(w->gobj());
  }
  const Box wb = placeIn(form->Wb().widget(), area);
  EXPECT_EQ(wb.x + wb.w, area.get_width());
  EXPECT_EQ(wb.y + wb.h, area.get_height());
  EXPECT_GE(wb.w, 400);
  EXPECT_GE(wb.h, 300);
}

// Every label of the window, its own and those inside buttons and the hot list.
void collectLabels(Gtk::Widget& widget, std::vector<Gtk::Label*>& out) {
  // A list entry's payload lies beyond the list's width on purpose.
  if (dynamic_cast<Gtk::ListView*>(&widget) != nullptr) return;
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) out.push_back(label);
  for (Gtk::Widget* c = widget.get_first_child(); c != nullptr; c = c->get_next_sibling()) {
    collectLabels(*c, out);
  }
}

// Each control keeps the size of its box, and each text lies inside its label.
void expectTextsFit(tk::Window& window, const char* which, int atLeast) {
  std::vector<Gtk::Label*> labels;
  collectLabels(window.area(), labels);
  int checked = 0;
  for (Gtk::Label* label : labels) {
    if (!label->get_mapped() || label->get_text().empty()) continue;
    ++checked;
    Pango::Rectangle ink, logical;
    label->get_layout()->get_pixel_extents(ink, logical);
    const std::string text = label->get_text();
    EXPECT_LE(logical.get_width(), label->get_width()) << which << ": " << text;
    EXPECT_LE(logical.get_height(), label->get_height()) << which << ": " << text;
    // The label, and the control that holds it, inside the control's box.
    for (Gtk::Widget* w = label; w != nullptr && w != &window.area(); w = w->get_parent()) {
      int boxW = -1, boxH = -1;
      w->get_size_request(boxW, boxH);
      if (boxW > 0 && boxH > 0) {
        EXPECT_LE(w->get_width(), boxW) << which << ": " << text;
        EXPECT_LE(w->get_height(), boxH) << which << ": " << text;
        break;
      }
    }
  }
  EXPECT_GE(checked, atLeast) << which << ": the labels were not found";
}

TEST_F(LayoutTest, TextsFitTheirBoxes) {
  // Small enough for a screen of 1600 x 1200 at scale 2; what lies beyond is laid out all the
  // same.
  auto form = shownForm(760, 560);
  // A caption that grows with a book's title ends in an ellipsis and keeps the whole in the
  // tooltip.
  const std::u16string longCaption =
      u"正在搜索收录《一本名字非常非常长的网络小说之天下第一》的网站，请稍后。。。。。。";
  form->PicBook().setVisible(true);
  form->PicSo().setVisible(true);
  form->LblBook().setCaption(longCaption);
  pumpFor(300ms);
  EXPECT_TRUE(form->LblBook().gtk().get_layout()->is_ellipsized());
  EXPECT_EQ(form->LblBook().gtk().get_tooltip_text(), tk::toGtk(longCaption));
  expectTextsFit(form->window(), "Form1", 8 + 15);
  form.reset();

  frmSplash splash;
  splash.Load();
  splash.Show();
  ASSERT_TRUE(pumpUntil([&] { return splash.window().area().get_width() > 0; }, 5s));
  pumpFor(300ms);
  expectTextsFit(splash.window(), "frmSplash", 7);
}

}  // namespace
