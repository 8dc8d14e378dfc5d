// One event from the page, as plain data: what the platform layer read off the DOM or an
// asynchronous operation that finished.
#pragma once
#include <map>
#include <string>

#include "sheet/record/json.hpp"

namespace hm {

struct Event {
  std::string type;     // click, input, change, pointerdown, pointerup, start, file and save results, ...
  std::string action;   // data-action of the element acted on
  std::map<std::string, std::string> data;  // its data-* attributes, without the "data-" prefix
  std::string field;    // data-field of a control
  std::string value;    // the control's value as text
  bool checked = false;
  std::string inputType;  // input type: "checkbox", "number", "text", ...; "select", "textarea"
  bool numberControl = false;  // carries data-number
  std::string mc;       // nearest class-scope row id
  bool inDialog = false;
  bool inButton = false;  // pointerdown inside a button
  std::map<std::string, std::string> form;  // values of the dialog's form controls (data-form)
  Value payload;        // results of asynchronous work (file name, size, text, ...)

  bool has(const std::string& k) const { return data.count(k) > 0; }
  std::string get(const std::string& k) const {
    auto it = data.find(k);
    return it == data.end() ? std::string() : it->second;
  }
  static Event fromJson(const Value& v);
};

}  // namespace hm
