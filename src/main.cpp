/*
 * Starts the program through run_guarded_main and returns 0 once run returns.
 */
#include "app/run.h"
#include "support/fatal.h"

int main() {
  tavu::run_guarded_main([] { tavu::run(); });
  return 0;
}
