// The page's file operations: save, download, load, drop, the portrait picker.
#pragma once

namespace hm {

class App;

void registerFiles(App& app);

}  // namespace hm
