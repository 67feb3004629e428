#pragma once
// The whole start of the program; returns only if the event loop does.

namespace tavu {

struct RunOptions {
  bool page_automation = false;  // WebDriver may drive the pages: test entry points only
};

void run(RunOptions options = {});

}  // namespace tavu
