// The shared-output cache: sibling outputs of one computation in one evaluation scope cost
// one TA-Lib call, an entry leaves with its last sibling and everything goes with its scope,
// identity (never content) of the input arrays decides a hit, entries never keep their inputs
// alive, and siblings evaluated on several threads receive correct values, from one call when
// they ask at once.
#include "Lumo.Factor.Extension/Operators/Talib/TalibOperatorMath.h"
#include "Lumo.Factor.Extension/Operators/Talib/TalibOutputCache.h"
#include "TalibTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <latch>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Lumo::Factor::Extension::Operators {
namespace {

using Array = TalibOperatorMath::Array;

// MACD through TA-Lib, counting its calls.
struct CountedMacd {
    std::atomic<int> Calls{0};

    TalibTripleEval Eval(const Array& input)
    {
        return [this, input](TalibInputRange in, double* macd, double* signal, double* hist, TalibOutputRange& r) {
            ++Calls;
            return TA_MACD(in.StartIndex, in.EndIndex, input.data(), 12, 26, 9, &r.BeginIndex, &r.ElementCount, macd,
                           signal, hist);
        };
    }
};

std::array<std::vector<double>, 3> DirectMacd(const Array& input)
{
    const int n = static_cast<int>(input.size());
    std::array<std::vector<double>, 3> packed{std::vector<double>(input.size()), std::vector<double>(input.size()),
                                              std::vector<double>(input.size())};
    int begin = 0;
    int count = 0;
    EXPECT_EQ(TA_MACD(0, n - 1, input.data(), 12, 26, 9, &begin, &count, packed[0].data(), packed[1].data(),
                      packed[2].data()),
              TA_SUCCESS);
    std::array<std::vector<double>, 3> rows;
    for (std::size_t k = 0; k < 3; ++k) {
        rows[k].assign(input.size(), std::numeric_limits<double>::quiet_NaN());
        std::copy_n(packed[k].begin(), count, rows[k].begin() + begin);
    }
    return rows;
}

bool BitEqual(const Array& actual, const std::vector<double>& expected)
{
    if (actual.size() != expected.size()) {
        return false;
    }
    return std::memcmp(actual.data(), expected.data(), expected.size() * sizeof(double)) == 0;
}

Array RunMacd(Core::FactorEvaluationScope* scope, const std::string& key, int32_t index, const Array& input,
              const TalibTripleEval& eval)
{
    const std::array<Array, 1> inputs{input};
    return TalibOperatorMath::RunTripleShared(scope, key, "TSMacd", static_cast<int32_t>(input.size()), index, inputs,
                                              eval);
}

TEST(TalibOutputCacheTest, ThreeMacdOutputsCostOneCallAndTheKeyLeavesWithTheLast)
{
    const std::string key = "TEST|macd|siblings";
    const Testing::Bars bars(120);
    CountedMacd macd;
    const auto expected = DirectMacd(bars.Close);
    Core::FactorEvaluationScope scope;
    auto& cache = scope.Get<TalibOutputCache<3>>();

    EXPECT_TRUE(BitEqual(RunMacd(&scope, key, 0, bars.Close, macd.Eval(bars.Close)), expected[0]));
    ASSERT_NE(cache.Find(key), nullptr);
    EXPECT_EQ(cache.Find(key)->RemainingUses(), 2);
    EXPECT_TRUE(BitEqual(RunMacd(&scope, key, 1, bars.Close, macd.Eval(bars.Close)), expected[1]));
    EXPECT_EQ(cache.Find(key)->RemainingUses(), 1);
    EXPECT_TRUE(BitEqual(RunMacd(&scope, key, 2, bars.Close, macd.Eval(bars.Close)), expected[2]));
    EXPECT_EQ(macd.Calls.load(), 1);
    EXPECT_EQ(cache.Find(key), nullptr);

    // Every caller gets its own array, never the cached one.
    const Array first = RunMacd(&scope, key, 0, bars.Close, macd.Eval(bars.Close));
    const Array second = RunMacd(&scope, key, 0, bars.Close, macd.Eval(bars.Close));
    EXPECT_FALSE(first.SameAs(second));
    EXPECT_EQ(macd.Calls.load(), 2);
}

TEST(TalibOutputCacheTest, EqualButDistinctArraysNeverMatch)
{
    Core::FactorEvaluationScope scope;
    const std::string key = "TEST|macd|identity";
    const Testing::Bars bars(60);
    const Array copy = Array::Copy(bars.Close.span());
    CountedMacd macd;
    RunMacd(&scope, key, 0, bars.Close, macd.Eval(bars.Close));
    RunMacd(&scope, key, 1, copy, macd.Eval(copy));
    EXPECT_EQ(macd.Calls.load(), 2);
    // The copy's computation replaced the first; the original misses again.
    RunMacd(&scope, key, 2, bars.Close, macd.Eval(bars.Close));
    EXPECT_EQ(macd.Calls.load(), 3);
}

TEST(TalibOutputCacheTest, EntriesDoNotKeepTheirInputsAliveAndAFreedBufferNeverMatchesANewOne)
{
    Core::FactorEvaluationScope scope;
    const std::string key = "TEST|macd|freed";
    // One storage reused by two arrays with different owners: the second array has the same
    // address and the same values as the first, as when an allocator hands a freed block out again.
    const Testing::Bars bars(61);
    auto storage = std::make_shared<std::vector<double>>(bars.Close.begin(), bars.Close.end() - 1);
    const auto adopt = [&] {
        return Array::Adopt(std::shared_ptr<const double[]>(storage->data(), [keep = storage](const double*) {}),
                            storage->size());
    };
    CountedMacd macd;
    {
        const Array first = adopt();
        const long before = first.Buffer().use_count();
        RunMacd(&scope, key, 0, first, macd.Eval(first));
        EXPECT_EQ(first.Buffer().use_count(), before);
    }
    const Array second = adopt();
    RunMacd(&scope, key, 1, second, macd.Eval(second));
    EXPECT_EQ(macd.Calls.load(), 2);

    // Two views into one block, at different offsets, are different arrays.
    auto block = std::make_shared<std::vector<double>>(bars.Close.begin(), bars.Close.end());
    const Array front = Array::Adopt(std::shared_ptr<const double[]>(block, block->data()), 60);
    const Array back = Array::Adopt(std::shared_ptr<const double[]>(block, block->data() + 1), 60);
    RunMacd(&scope, key, 0, front, macd.Eval(front));
    RunMacd(&scope, key, 1, back, macd.Eval(back));
    EXPECT_EQ(macd.Calls.load(), 4);
}

TEST(TalibOutputCacheTest, ADifferentThirdInputDoesNotShare)
{
    Core::FactorEvaluationScope scope;
    const std::string key = "TEST|stoch|inputs";
    const Testing::Bars bars(80);
    std::atomic<int> calls{0};
    const auto eval = [&](const Array& close) -> TalibDoubleEval {
        return [&, close](TalibInputRange in, double* k, double* d, TalibOutputRange& r) {
            ++calls;
            return TA_STOCH(in.StartIndex, in.EndIndex, bars.High.data(), bars.Low.data(), close.data(), 5, 3,
                            TA_MAType_SMA, 3, TA_MAType_SMA, &r.BeginIndex, &r.ElementCount, k, d);
        };
    };
    const std::array<Array, 3> withClose{bars.High, bars.Low, bars.Close};
    const std::array<Array, 3> withOpen{bars.High, bars.Low, bars.Open};
    TalibOperatorMath::RunDoubleShared(&scope, key, "TSStochK", 80, 0, withClose, eval(bars.Close));
    const Array d = TalibOperatorMath::RunDoubleShared(&scope, key, "TSStochD", 80, 1, withOpen, eval(bars.Open));
    EXPECT_EQ(calls.load(), 2);
    // The second call's own close decided its values.
    const Array dAgain =
        TalibOperatorMath::RunDoubleShared(nullptr, "TEST|stoch|fresh", "TSStochD", 80, 1, withOpen, eval(bars.Open));
    EXPECT_EQ(std::memcmp(d.data(), dAgain.data(), 80 * sizeof(double)), 0);
}

TEST(TalibOutputCacheTest, InstrumentsEvaluatedAlternatelyReplaceEachOtherAndStayCorrect)
{
    Core::FactorEvaluationScope scope;
    const std::string key = "TEST|macd|alternate";
    const Testing::Bars a(90, 1);
    const Testing::Bars b(70, 2);
    const auto expectedA = DirectMacd(a.Close);
    const auto expectedB = DirectMacd(b.Close);
    CountedMacd macd;
    for (int32_t index = 0; index < 3; ++index) {
        const auto row = static_cast<std::size_t>(index);
        EXPECT_TRUE(BitEqual(RunMacd(&scope, key, index, a.Close, macd.Eval(a.Close)), expectedA[row]));
        EXPECT_TRUE(BitEqual(RunMacd(&scope, key, index, b.Close, macd.Eval(b.Close)), expectedB[row]));
    }
    EXPECT_EQ(macd.Calls.load(), 6);
}

TEST(TalibOutputCacheTest, SiblingsOnSeveralThreadsGetCorrectValues)
{
    // One scope for every thread, as the instruments of a request evaluated in parallel share it.
    Core::FactorEvaluationScope scope;
    const std::string key = "TEST|macd|threads";
    constexpr int Threads = 8;
    constexpr int Rounds = 200;
    std::vector<Testing::Bars> instruments;
    std::vector<std::array<std::vector<double>, 3>> expected;
    for (int i = 0; i < 4; ++i) {
        instruments.emplace_back(60 + 7 * i, static_cast<unsigned>(i + 10));
        expected.push_back(DirectMacd(instruments.back().Close));
    }
    CountedMacd macd;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < Rounds; ++round) {
                // Threads share instruments, so hits, removals and replacements interleave.
                const std::size_t which = static_cast<std::size_t>((t + round) % 4);
                const Array& input = instruments[which].Close;
                for (int32_t index = 0; index < 3; ++index) {
                    const int32_t output = (index + t) % 3;
                    if (!BitEqual(RunMacd(&scope, key, output, input, macd.Eval(input)),
                                  expected[which][static_cast<std::size_t>(output)])) {
                        ++wrong;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(macd.Calls.load(), Threads * Rounds * 3);
}

// The three MACD outputs asked for on three threads at once, as the expressions of one instrument
// run side by side: one TA-Lib call serves all three, each value that of MACD run directly, and the
// key leaves with the last. When TA-Lib fails, each sibling fails with its own name, as it would
// asked alone, and nothing is kept. Each call lingers until the three are in TA-Lib together or
// a while has passed, so that siblings that do not wait for one another meet there for sure.
TEST(TalibOutputCacheTest, SiblingsAskedOnThreeThreadsAtOnceShareOneCall)
{
    struct Case {
        TA_RetCode Code;
        int Calls;
    };
    const std::array<const char*, 3> names{"TSMacd", "TSMacdSig", "TSMacdHist"};
    const Testing::Bars bars(150);
    const auto expected = DirectMacd(bars.Close);
    const std::array<Array, 1> inputs{bars.Close};
    for (const Case& c : {Case{TA_SUCCESS, 1}, Case{TA_BAD_PARAM, 3}}) {
        Core::FactorEvaluationScope scope;
        const std::string key = "TEST|macd|together";
        std::mutex mutex;
        std::condition_variable entered;
        int calls = 0;
        const TalibTripleEval eval = [&](TalibInputRange in, double* macd, double* signal, double* hist,
                                         TalibOutputRange& r) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++calls;
                entered.notify_all();
                entered.wait_for(lock, std::chrono::milliseconds(200), [&] { return calls == 3; });
            }
            if (c.Code != TA_SUCCESS) {
                return c.Code;
            }
            return TA_MACD(in.StartIndex, in.EndIndex, bars.Close.data(), 12, 26, 9, &r.BeginIndex, &r.ElementCount,
                           macd, signal, hist);
        };
        std::latch start(3);
        std::array<Array, 3> results;
        std::array<std::string, 3> errors;
        std::vector<std::thread> threads;
        for (std::size_t index = 0; index < 3; ++index) {
            threads.emplace_back([&, index] {
                start.arrive_and_wait();
                errors[index] = Testing::MessageOf([&] {
                    results[index] = TalibOperatorMath::RunTripleShared(&scope, key, names[index], 150,
                                                                        static_cast<int32_t>(index), inputs, eval);
                });
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(calls, c.Calls) << c.Code;
        for (std::size_t index = 0; index < 3; ++index) {
            if (c.Code == TA_SUCCESS) {
                EXPECT_EQ(errors[index], "no error");
                EXPECT_TRUE(BitEqual(results[index], expected[index])) << names[index];
            } else {
                EXPECT_EQ(errors[index], std::string("TALib ") + names[index] + " failed with code BadParam.");
            }
        }
        EXPECT_EQ(scope.Get<TalibOutputCache<3>>().Find(key), nullptr) << c.Code;
    }
}

TEST(TalibOutputCacheTest, WithoutAScopeEveryOutputIsComputedAlone)
{
    const Testing::Bars bars(100);
    const auto expected = DirectMacd(bars.Close);
    CountedMacd macd;
    for (int32_t index = 0; index < 3; ++index) {
        EXPECT_TRUE(BitEqual(RunMacd(nullptr, "TEST|macd|alone", index, bars.Close, macd.Eval(bars.Close)),
                             expected[static_cast<std::size_t>(index)]));
    }
    EXPECT_EQ(macd.Calls.load(), 3);
}

// Counts the blocks it has handed out and not yet taken back.
template <class T>
struct CountingAllocator {
    using value_type = T;

    explicit CountingAllocator(std::atomic<int>* live) : Live(live) {}
    template <class U>
    CountingAllocator(const CountingAllocator<U>& other) : Live(other.Live)
    {
    }

    T* allocate(std::size_t n)
    {
        ++*Live;
        return std::allocator<T>{}.allocate(n);
    }
    void deallocate(T* p, std::size_t n)
    {
        --*Live;
        std::allocator<T>{}.deallocate(p, n);
    }
    friend bool operator==(const CountingAllocator& a, const CountingAllocator& b) { return a.Live == b.Live; }

    std::atomic<int>* Live;
};

TEST(TalibOutputCacheTest, ScopesShareNothingAndAnInputsMemoryIsReturnedWhenItsScopeEnds)
{
    const std::string key = "TEST|macd|scopes";
    const Testing::Bars bars(90);
    const auto expected = DirectMacd(bars.Close);
    CountedMacd macd;
    std::atomic<int> live{0};
    {
        Core::FactorEvaluationScope request;
        // Values and reference counts in one block, as every array the library makes.
        std::shared_ptr<double[]> block =
            std::allocate_shared<double[]>(CountingAllocator<double>(&live), bars.Close.size());
        std::copy(bars.Close.begin(), bars.Close.end(), block.get());
        const Array input = Array::Adopt(std::move(block), bars.Close.size());
        EXPECT_TRUE(BitEqual(RunMacd(&request, key, 0, input, macd.Eval(input)), expected[0]));
        ASSERT_NE(request.Get<TalibOutputCache<3>>().Find(key), nullptr);
        // Another request's scope does not see the entry.
        Core::FactorEvaluationScope other;
        EXPECT_TRUE(BitEqual(RunMacd(&other, key, 1, input, macd.Eval(input)), expected[1]));
        EXPECT_EQ(macd.Calls.load(), 2);
    }
    EXPECT_EQ(live.load(), 0);
}

} // namespace
} // namespace Lumo::Factor::Extension::Operators
