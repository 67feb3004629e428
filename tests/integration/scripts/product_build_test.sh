#!/usr/bin/env bash
# The build of scripts/run, configured into a fresh folder, with the build step replaced by a
# listing of what it would build: the executable and nothing under tests/ or bench/, and
# warnings are not errors. Usage: product_build_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d /tmp/tavu-product-build-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# What configuring asks of ninja (its version, tools, probe programs built in CMakeFiles/) runs
# for real; the build itself only lists its targets.
ninja=$(command -v ninja)
cat > "$work/listing-ninja" <<NINJA
#!/bin/sh
case " \$* " in *" --version "* | *" -t "*) exec "$ninja" "\$@" ;; esac
case "\$PWD" in */CMakeFiles/*) exec "$ninja" "\$@" ;; esac
exec "$ninja" "\$@" -t targets all
NINJA
chmod +x "$work/listing-ninja"

grep -q 'scripts/build-product' "$source_dir/scripts/run" || fail "scripts/run does not build through scripts/build-product"
TAVU_BUILD_DIR="$work/build" "$source_dir/scripts/build-product" -DCMAKE_MAKE_PROGRAM="$work/listing-ninja" \
  > "$work/log" 2>&1 || { cat "$work/log" >&2; fail "the product build failed"; }
grep 'EXECUTABLE_LINKER' "$work/log" > "$work/executables" || true

grep -q '^src/tavu:' "$work/executables" || { cat "$work/log" >&2; fail "the executable is not built"; }
if grep -E '^(tests|bench)/' "$work/executables" >&2; then fail "test or benchmark executables are built"; fi
if grep -q -- '-Werror' "$work/build/compile_commands.json"; then fail "warnings are errors in the product build"; fi
echo "the product build makes src/tavu and no test or benchmark"
