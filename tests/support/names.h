// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Names for the cases of a parameterised suite, so that every test name says which case it
// runs and stays the same from run to run.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

// For a table of cases that each carry a `name`.
struct ByName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

// For a list of plain values: one name per value, in the order of the values.
class Named {
 public:
  Named(std::initializer_list<const char*> names) : names_(names.begin(), names.end()) {}

  template <class Value>
  std::string operator()(const ::testing::TestParamInfo<Value>& info) const {
    if (info.index >= names_.size()) {
      // Registration runs before any test, so a missing name stops the run at once.
      std::fprintf(stderr, "case %zu of a suite has no name\n", info.index);
      std::abort();
    }
    return names_[info.index];
  }

 private:
  std::vector<std::string> names_;
};

}  // namespace testsupport
