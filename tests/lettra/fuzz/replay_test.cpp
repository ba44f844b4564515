// Replays the committed fuzz corpus through every target's entry function,
// so that the normal (and the sanitizer) test run covers what the fuzzers
// found, crashes included once they are fixed and their inputs committed.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/lettra/bench/fonts.h"
#include "tests/lettra/fuzz/fuzz_targets.h"

namespace lettra_fuzz {
void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }
}  // namespace lettra_fuzz

namespace {

std::vector<std::string> corpus_files(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') out.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class Fuzz_Replay : public testing::TestWithParam<lettra_fuzz::Target> {};

TEST_P(Fuzz_Replay, EveryCorpusFileRunsCleanly) {
    const lettra_fuzz::Target& t = GetParam();
    auto files = corpus_files(bench::source_path(std::string("tests/lettra/fuzz/corpus/") + t.corpus));
    ASSERT_FALSE(files.empty()) << "no corpus for " << t.name;
    for (const std::string& f : files) {
        auto bytes = bench::read_file(f);
        SCOPED_TRACE(f);
        EXPECT_EQ(t.run(bytes.data(), bytes.size()), 0);
    }
    printf("%s: %zu inputs replayed\n", t.name, files.size());
}

INSTANTIATE_TEST_SUITE_P(Targets, Fuzz_Replay, testing::ValuesIn(lettra_fuzz::TARGETS),
                         [](const testing::TestParamInfo<lettra_fuzz::Target>& i) { return std::string(i.param.name); });

}  // namespace
