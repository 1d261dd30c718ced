#pragma once

// A toolkit list box as the engines see it: the window hands this to an engine, so the
// toolkit itself knows nothing of engines.

#include <memory>
#include <string>

#include "app/tk_lists.h"
#include "engines/window_ops.h"

namespace app {

class ListBoxTarget final : public engines::ListTarget {
 public:
  // Follows the owner's pointer, so it may be made before the list box itself.
  explicit ListBoxTarget(const std::unique_ptr<tk::ListBox>& list) : list_(list) {}
  void clear() override { list_->clear(); }
  void addItem(std::u16string text) override { list_->addItem(std::move(text)); }
  int count() const override { return list_->count(); }
  std::u16string item(int index) const override { return list_->item(index); }
  std::u16string selectedText() const override { return list_->selectedText(); }

 private:
  const std::unique_ptr<tk::ListBox>& list_;
};

}  // namespace app
