# Sourced by the build scripts: when ccache is installed, compiles go through it, with paths
# taken relative to the checkout, so a fresh clone anywhere reuses what an earlier build of the
# same sources compiled. Without ccache nothing changes.
CACHE_ARGS=()
if command -v ccache >/dev/null 2>&1 && [ "${DALMOSET_CCACHE:-1}" != 0 ]; then
  CACHE_ARGS=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
fi
