#pragma once
// The whole start of the program; returns only if the event loop does, or at once when another
// copy of the program runs for this user (it is asked to show its main window).

namespace tavu {

struct RunOptions {
  bool page_automation = false;  // WebDriver may drive the pages: test entry points only
};

void run(RunOptions options = {});

}  // namespace tavu
