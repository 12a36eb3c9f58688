// The rules for a captured page's records against the record library and this
// session: which are new and which reach the result list.
#include "core/record_sightings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {
namespace {

// MurmurHash3 x64_128 with seed 0, as published for these inputs: the library
// keeps the low half on disk, so the function must never change.
TEST(RecordSightingsTest, KeysAreMurmurHash3) {
    EXPECT_EQ(RecordKeyOf(""), (RecordKey{0, 0}));
    EXPECT_EQ(RecordKeyOf("Hello World! Hello World! Hello World!"),
              (RecordKey{0xf6cada2f71087efeULL, 0x66e67752734b005dULL}));
    EXPECT_EQ(RecordKeyOf("メロスは激怒した"),
              (RecordKey{0x4bd0cb475c7d2af2ULL, 0x760d8d7840f9c39dULL}));
    EXPECT_EQ(RecordHash("Hello World! Hello World! Hello World!"), 0xf6cada2f71087efeULL);
    // Every tail length, and bytes with the high bit set, give distinct keys.
    std::vector<RecordKey> keys;
    std::string text;
    for (int n = 0; n < 40; ++n) {
        keys.push_back(RecordKeyOf(text));
        text += static_cast<char>(0x80 + n);
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (std::size_t j = i + 1; j < keys.size(); ++j) EXPECT_NE(keys[i], keys[j]) << i << j;
    }
}

TEST(RecordSightingsTest, NewAndAppendedRecords) {
    using Known = std::optional<std::vector<bool>>;
    struct Case {
        const char* name;
        std::vector<std::string> seen_before;  // by this session, on earlier pages
        std::vector<std::string> page;
        Known library_known;  // nullopt: the library could not be asked
        bool new_only;
        std::vector<bool> is_new;
        std::vector<bool> append;
    };
    const Case cases[] = {
        {"nothing known, new-only off",
         {},
         {"a", "b"},
         Known{{false, false}},
         false,
         {true, true},
         {true, true}},
        {"nothing known, new-only on",
         {},
         {"a", "b"},
         Known{{false, false}},
         true,
         {true, true},
         {true, true}},
        {"held by the library, new-only off: appended, not new",
         {},
         {"a", "b"},
         Known{{true, false}},
         false,
         {false, true},
         {true, true}},
        {"held by the library, new-only on: left out",
         {},
         {"a", "b"},
         Known{{true, false}},
         true,
         {false, true},
         {false, true}},
        {"twice on one page, new-only on: the first only",
         {},
         {"a", "a", "b", "a"},
         Known{{false, false, false, false}},
         true,
         {true, false, true, false},
         {true, false, true, false}},
        {"twice on one page, new-only off: both appended, new once",
         {},
         {"a", "a"},
         Known{{false, false}},
         false,
         {true, false},
         {true, true}},
        {"seen on an earlier page of this session",
         {"a"},
         {"a", "b"},
         Known{{false, false}},
         true,
         {false, true},
         {false, true}},
        {"library unavailable: this session decides",
         {"a"},
         {"a", "b", "b"},
         std::nullopt,
         true,
         {false, true, false},
         {false, true, false}},
        {"library unavailable, new-only off",
         {"a"},
         {"a", "b"},
         std::nullopt,
         false,
         {false, true},
         {true, true}},
        {"a short answer counts the rest as not held",
         {},
         {"a", "b"},
         Known{{true}},
         true,
         {false, true},
         {false, true}},
        {"an empty page", {"a"}, {}, Known{std::vector<bool>{}}, true, {}, {}},
        {"records differ by their bytes only",
         {},
         {"a", "A", "a ", std::string("a\0", 2)},
         Known{{false, false, false, false}},
         true,
         {true, true, true, true},
         {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeenRecords session;
        for (const std::string& text : c.seen_before) session.Add(text);
        const SightingDecision decision = DecideSightings(
            c.page, c.library_known ? &*c.library_known : nullptr, c.new_only, session);
        EXPECT_EQ(decision.is_new, c.is_new);
        EXPECT_EQ(decision.append, c.append);
        EXPECT_EQ(decision.new_count,
                  static_cast<std::size_t>(std::count(c.is_new.begin(), c.is_new.end(), true)));
        EXPECT_EQ(decision.append_count,
                  static_cast<std::size_t>(std::count(c.append.begin(), c.append.end(), true)));
        // Every record of the page now counts as seen by this session.
        for (const std::string& text : c.page) EXPECT_TRUE(session.Contains(text)) << text;
    }
}

// After a page, its records are known to this session: the next page that
// holds them again gets nothing new, even when the library could not record
// the first page (another instance held it too long).
TEST(RecordSightingsTest, ASessionRemembersPagesTheLibraryMissed) {
    SeenRecords session;
    const std::vector<std::string> page = {"x", "y"};
    const std::vector<bool> not_held = {false, false};
    EXPECT_EQ(DecideSightings(page, nullptr, true, session).new_count, 2u);
    const SightingDecision again = DecideSightings(page, &not_held, true, session);
    EXPECT_EQ(again.new_count, 0u);
    EXPECT_EQ(again.append_count, 0u);
    EXPECT_EQ(session.size(), 2u);
}

}  // namespace
}  // namespace quillmere
