# Sourced by the benchmark scripts: installs what they need and builds the benchmarks in
# Release in build-bench/ (with ccache where there is one). `build_bench [TARGET...]` builds
# the targets named, or all of them.
build=build-bench
build_bench() {
  scripts/install-deps.sh
  local launcher=()
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZRN_BUILD_BENCH=ON -DZRN_BUILD_TESTS=OFF "${launcher[@]}" >/dev/null
  local targets=()
  for target in "$@"; do targets+=(--target "$target"); done
  cmake --build "$build" "${targets[@]}" -j "${ZRN_JOBS:-$(nproc)}" >/dev/null
}
