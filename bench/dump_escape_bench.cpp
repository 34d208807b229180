// In-process kernels of the dump writer: escaping and hex encoding of row values, which must run
// at memory speed for the document tables, and the content digest that every row passes through.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "content_digest.h"
#include "dump_escape.h"

using namespace dalmoset::sqlscript;

namespace {

// Fixed seed 42, so every run and every benchmark sees the same bytes; each byte is the low 8 bits
// of one generator output, cut off by the cast to char.
std::string RandomBytes(size_t n) {
    std::mt19937 rng(42);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Appends the whole sample line until there are at least n bytes, then cuts to exactly n, so the
// last copy may end mid-line.
std::string Text(size_t n) {
    std::string s;
    while (s.size() < n) s += "Ordinary text, a line with \"quotes\" and O'Brien's name\r\n";
    s.resize(n);
    return s;
}

void EscapeRandom64K(benchmark::State& state) {
    std::string in = RandomBytes(64 * 1024);
    // The output buffer is sized once by EscapedBound and allocated outside the timed loop, so
    // only the escaping itself is measured.
    std::vector<char> out(EscapedBound(in.size()));
    for (auto _ : state) benchmark::DoNotOptimize(EscapeWithBackslashes(out.data(), in.data(), in.size()));
    // Throughput counts input bytes, not the escaped output, so text that grows when escaped does
    // not look faster.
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
    // Hex output is exactly two characters per input byte: 64 KiB in, 128 KiB out.
    std::vector<char> out(2 * in.size());
    for (auto _ : state) benchmark::DoNotOptimize(HexEncode(out.data(), in.data(), in.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(HexRandom64K);

}  // namespace

// A row like those of the dump benchmark's "mixed" table: ten short values, one of them NULL.
void DigestMixedRow(benchmark::State& state) {
    const std::vector<std::string> values = {"123456",
                                             "-3999992081",
                                             "749.99",
                                             "142.85734285714287",
                                             "2024-08-14",
                                             "12:34:56",
                                             "2002-11-30 10:00:00",
                                             "Customer 123456 O'Brien",
                                             "Line one of 123456\nline \"two\" 0123456789abcdef\r\nend \\ ok"};
    // The row holds views into the strings of values, so values must outlive row; the appended
    // nullopt makes the tenth value NULL.
    std::vector<std::optional<std::string_view>> row(values.begin(), values.end());
    row.push_back(std::nullopt);
    ContentDigest digest;
    // One digest accumulates every iteration's row; taking Hex after the loop keeps the hashing
    // from being dropped as unused.
    for (auto _ : state) digest.AddRow(row);
    benchmark::DoNotOptimize(digest.Hex());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(DigestMixedRow);

// One 64 KiB document per row, hashed in pieces.
void DigestDocumentRow(benchmark::State& state) {
    const std::string doc = RandomBytes(64 * 1024);
    // The fourth value views doc, which must outlive row.
    const std::vector<std::optional<std::string_view>> row = {"17", "document_17.pdf", "2024-01-01 10:00:00", doc};
    ContentDigest digest;
    for (auto _ : state) digest.AddRow(row);
    benchmark::DoNotOptimize(digest.Hex());
    // Only the document's bytes are counted, not the three short values beside it.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(DigestDocumentRow);

BENCHMARK_MAIN();
