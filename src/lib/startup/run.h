#pragma once
// The whole start of the program; returns only if the event loop does.

namespace tavu {

void run();

}  // namespace tavu
