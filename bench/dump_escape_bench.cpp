// In-process kernels of the dump writer: escaping and hex encoding of row values, which must run
// at memory speed for the document tables.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "dump_escape.h"

using namespace dalmoset::sqlscript;

namespace {

std::string RandomBytes(size_t n) {
    std::mt19937 rng(42);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

std::string Text(size_t n) {
    std::string s;
    while (s.size() < n) s += "Ordinary text, a line with \"quotes\" and O'Brien's name\r\n";
    s.resize(n);
    return s;
}

void EscapeRandom64K(benchmark::State& state) {
    std::string in = RandomBytes(64 * 1024);
    std::vector<char> out(EscapedBound(in.size()));
    for (auto _ : state) benchmark::DoNotOptimize(EscapeWithBackslashes(out.data(), in.data(), in.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(EscapeRandom64K);

void EscapeText64K(benchmark::State& state) {
    std::string in = Text(64 * 1024);
    std::vector<char> out(EscapedBound(in.size()));
    for (auto _ : state) benchmark::DoNotOptimize(EscapeWithBackslashes(out.data(), in.data(), in.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(EscapeText64K);

void HexRandom64K(benchmark::State& state) {
    std::string in = RandomBytes(64 * 1024);
    std::vector<char> out(2 * in.size());
    for (auto _ : state) benchmark::DoNotOptimize(HexEncode(out.data(), in.data(), in.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(HexRandom64K);

}  // namespace

BENCHMARK_MAIN();
