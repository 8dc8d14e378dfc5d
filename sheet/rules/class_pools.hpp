// The seam through which each class's feature file declares the pools of its rows: classPools
// (pools.hpp) asks the provider registered for the row's class.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/rules/pools.hpp"

namespace hm {

class ClassPoolList {
 public:
  ClassPoolList(const Ctx& c, const ClassRow& r, std::vector<Pool>& out);
  // A pool of the row under its class key; the pointer is good until the next add.
  Pool* add(std::string id, std::string name, int max, std::string recovery = "long", int shortAmount = 0);
  // A pool made elsewhere, key and all.
  void append(Pool p) { out_.push_back(std::move(p)); }
  // The row has this published subclass (a personal subclass replaces the published one's pools).
  bool subIs(std::string_view subclass) const;
  // The row's class-table column at its level; a column written as text counts by its first number.
  int column(std::string_view name) const;
  // One of the row's chosen class options (invocations, metamagic).
  bool hasOption(std::string_view name) const;

  const Ctx& c;
  const ClassRow& r;
  const int level;

 private:
  std::vector<Pool>& out_;
  bool customSub_;
};
using ClassPoolProvider = std::function<void(ClassPoolList&)>;
// One provider per class key; registering again replaces it.
void addClassPools(std::string classKey, ClassPoolProvider provider);
// At least one use, from an ability modifier.
inline int atLeast1(double v) { return static_cast<int>(v > 1 ? v : 1.0); }

}  // namespace hm
