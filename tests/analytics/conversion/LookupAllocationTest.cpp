// Sequence lookups must not allocate: every allocation of the calling thread
// is counted while a lookup runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "analytics/conversion/EventsSequence.h"
#include "support/Fakes.h"

namespace {
// Counting is per thread, so only allocations made by the test thread while `gCounting` is set are
// counted; allocations on other threads never raise the count.
thread_local bool gCounting = false;
thread_local std::size_t gAllocations = 0;
}  // namespace

// Every unaligned form, so that each allocation pairs with its own release.
void* operator new(std::size_t size) {
  // The count rises before `malloc` is tried, so a request that then fails is still counted. A
  // zero-byte request asks `malloc` for one byte, so it gets a distinct non-null pointer as
  // `operator new` requires.
  if (gCounting) ++gAllocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The array form goes through the scalar form, so each array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (gCounting) ++gAllocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// Every form of `operator new` here takes its memory from `malloc`, so each release only calls
// `free`. Releases are not counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace lumora {
namespace {

TEST(LookupAllocationTest, ALookupAllocatesNothing) {
  test::FakePlatform platform;
  platform.bundle->add("MyApp-ios_cv_sequences_us_D0.json",
                       R"([{"page_view__home|payment_start__7": {"cv": 12},
                            "a_rather_long_token_that_no_small_string_holds__x": {"cv": 3}}])");
  auto sequence = EventsSequence::makeDefault(platform.bundle, "MyApp", "US", 0);
  ASSERT_TRUE(sequence);
  // Loading finishes before counting starts, so its allocations stay out of the count. `load()`
  // gives `std::nullopt` when the file loaded without a failure.
  ASSERT_EQ(sequence->load(), std::nullopt);

  // The keys and the `results` array are built before counting starts, so only the lookups
  // themselves are measured.
  const std::string keys[] = {
      "a|b|c|page_view__home|payment_start__7",
      "a||b|||page_view__home||payment_start__7|",
      "x|y|z|w|a_rather_long_token_that_no_small_string_holds__x",
      "not|listed|at|all|anywhere",
  };
  std::optional<std::int64_t> results[4];
  gAllocations = 0;
  gCounting = true;
  for (int i = 0; i < 4; ++i) results[i] = sequence->conversionValueFromEventsSequence(keys[i]);
  // Counting stops before the checks, since the test framework's own assertions allocate.
  gCounting = false;
  EXPECT_EQ(gAllocations, 0u);
  EXPECT_EQ(results[0], 12);
  // The second key holds empty pieces, yet it finds the same stored run as the first key, so the
  // value is 12.
  EXPECT_EQ(results[1], 12);
  EXPECT_EQ(results[2], 3);
  EXPECT_EQ(results[3], std::nullopt);
}

}  // namespace
}  // namespace lumora
