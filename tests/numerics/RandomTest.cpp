#include "numerics/RANSAC.h"
#include "numerics/Random.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

// Each suite here needs the sequence in its initial state, so each runs in a process of its
// own (one CTest entry per suite, selected by --gtest_filter).

namespace {

TEST(RandomFirstDraws, MatchTheLinearCongruentialSequence) {
    EXPECT_EQ(Random::Draw(), 41);
    EXPECT_EQ(Random::Draw(), 18467);
    EXPECT_EQ(Random::Draw(), 6334);
    EXPECT_EQ(Random::Draw(), 26500);

    // The following draws follow the recurrence, state started at 1 and four steps taken.
    uint32_t state = 1u;
    for (int i = 0; i < 4; i++) state = state * 214013u + 2531011u;
    for (int i = 0; i < 100000; i++) {
        state = state * 214013u + 2531011u;
        const int expected = static_cast<int>((state >> 16) & 0x7fffu);
        const int draw = Random::Draw();
        ASSERT_EQ(draw, expected) << i;
        ASSERT_LE(draw, Random::kMaxDraw);
    }
}

TEST(RandomRestart, StartsTheSequenceAgain) {
    for (int i = 0; i < 5; i++) Random::Draw();
    Random::Restart();
    EXPECT_EQ(Random::Draw(), 41);
    EXPECT_EQ(Random::Draw(), 18467);
    Random::Restart();
    EXPECT_EQ(Random::Draw(), 41);
}

TEST(RansacFirstDraws, FirstHypothesisUsesTheFirstThreeDraws) {
    // With 10 matches the first draws 41, 18467, 6334 pick matches 1, 7 and 4. Those three
    // follow one translation, all others another: one hypothesis keeps exactly them.
    CValueArray<Vec2fPair> matches(16);
    for (int i = 0; i < 10; i++) {
        const Vec2f training{static_cast<float>((i * 37) % 100),
                             static_cast<float>((i * i * 13) % 80)};
        const bool sampled = i == 1 || i == 4 || i == 7;
        const Vec2f shift = sampled ? Vec2f{10.0f, 20.0f} : Vec2f{100.0f, -50.0f};
        matches.AddElement(Vec2fPair{{training.x + shift.x, training.y + shift.y}, training});
    }
    const std::vector<Vec2fPair> all(matches.data, matches.data + matches.count);
    CValueArray<Vec2fPair> result(16);
    ASSERT_TRUE(RANSAC::RANSACAffineTransformation(&matches, &result, 5.0f, 1));
    ASSERT_EQ(result.count, 3);
    const int kept[3] = {1, 4, 7};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(result.data[i].p1.x, all[kept[i]].p1.x) << i;
        EXPECT_EQ(result.data[i].p2.y, all[kept[i]].p2.y) << i;
    }
}

TEST(RansacRedraws, RepeatedIndicesAreDrawnAgain) {
    // No hypothesis, no draw.
    CValueArray<Vec2fPair> matches(8);
    const Vec2f training[3] = {{0, 0}, {50, 0}, {0, 40}};
    for (const Vec2f& t : training) {
        matches.AddElement(Vec2fPair{{t.x + 10.0f, t.y + 20.0f}, t});
    }
    CValueArray<Vec2fPair> result(8);
    ASSERT_TRUE(RANSAC::RANSACAffineTransformation(&matches, &result, 5.0f, 0));

    // With 3 matches the first seven draws 41, 18467, 6334, 26500, 19169, 15724, 11478 give the
    // indices 2, 2 (again), 1, then 1, 2, 1 (each again) and 0: one hypothesis takes seven.
    ASSERT_TRUE(RANSAC::RANSACAffineTransformation(&matches, &result, 5.0f, 1));
    EXPECT_EQ(result.count, 3);
    EXPECT_EQ(Random::Draw(), 29358);
}

}  // namespace
