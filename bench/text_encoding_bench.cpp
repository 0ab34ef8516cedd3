// The cost of decoding a short string of a national character set, as the
// text module does for every string it draws in such a set.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/fonts/fonts.h"
#include "platform/os/text_encoding.h"

namespace {

void BM_DecodeShiftJisLine(benchmark::State& state) {
  const std::string line = "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD score 12345";
  for (auto _ : state) {
    std::u32string out;
    platform::os::DecodeCharset("CP932", line, &out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_DecodeShiftJisLine);

void BM_DecodeCharSetTextHangul(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(platform::fonts::DecodeCharSetText("\xB0\xA1\xB0\xA1 level 3", 129));
}
BENCHMARK(BM_DecodeCharSetTextHangul);

}  // namespace
