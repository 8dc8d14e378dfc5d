// An App on a fake platform for tests that drive it with page events: load a character, read the
// page a render draws, and check that an action is refused without touching anything.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "fake_platform.hpp"
#include "page_driver.hpp"

namespace hm::test {

class AppTest : public ::testing::Test {
 protected:
  FakePlatform p;
  App app{p};

  void load(Value record) {
    app.store.replace(std::move(record));
    app.store.undo.clear();
  }
  // The page markup a render of `tab` draws now.
  std::string pageOf(std::string tab) {
    app.tab = std::move(tab);
    app.render();
    Fx fx{app.fx.ops};
    app.fx.ops = Array{};
    return fx.text("render", "main");
  }
  // The action is refused with that notice, and the record is exactly as before.
  void refused(const Event& e, const std::string& notice) {
    Value before = app.store.S;
    size_t undo = app.store.undo.size();
    Fx fx{app.handle(e)};
    EXPECT_EQ(fx.text("notice"), notice) << e.action << " " << e.get("id");
    EXPECT_EQ(app.store.S, before) << e.action << " " << e.get("id");
    EXPECT_EQ(app.store.undo.size(), undo) << e.action << " " << e.get("id");
  }
};

}  // namespace hm::test
