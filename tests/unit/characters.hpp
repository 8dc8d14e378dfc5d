// Characters for the rules tests: a record of one class, with its class training and chosen
// members set by dot path.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "fake_platform.hpp"
#include "sheet/rules/classview.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/rules/training.hpp"

namespace hm::test {

// Sets a member by dot path, creating objects on the way.
inline void put(Value& v, std::string_view path, Value x) {
  Value* cur = &v;
  while (true) {
    size_t dot = path.find('.');
    std::string part(path.substr(0, dot));
    if (!cur->is_object()) *cur = Object{};
    if (dot == std::string_view::npos) {
      cur->as_object()[part] = std::move(x);
      return;
    }
    cur = &cur->as_object()[part];
    path.remove_prefix(dot + 1);
  }
}

// A character of one class with class training and every score `score`, then the members set.
inline Value character(std::string_view cls, int level, std::initializer_list<std::pair<std::string_view, Value>> set = {},
                       double score = 14) {
  FakePlatform p;
  Value r = defaults(p);
  auto& o = r.as_object();
  o["classKey"] = cls;
  o["className"] = classLabel(cls);
  o["level"] = level;
  classTraining(r);
  for (auto a : ABILITIES) o["abilities"].as_object()[a] = score;
  for (auto& [path, v] : set) put(r, path, v);
  return r;
}

// A further class row of `key` at `level`, automated, with the class's casting ability.
inline Value row(std::string id, std::string key, int level, std::string subclass = "") {
  return Object{{"id", id},       {"key", key},       {"level", level}, {"subclass", subclass},
                {"castingAbility", coreClass(key) ? coreClass(key)->cast : "cha"}, {"cult", "none"},
                {"rules", Object{{"automatic", true}, {"manualClass", false}, {"active", Object{}}}}};
}

// A further row at a higher level, set up directly: raising a level in the page goes through the
// guided level up, one level and its choices at a time.
inline void raiseRow(Value& record, const std::string& row, int level) {
  for (auto& r : record.at("multiclass").as_array())
    if (text(r.at("id")) == row) r.as_object()["level"] = level;
  mcSync(record);
}

}  // namespace hm::test
