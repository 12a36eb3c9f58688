/*
 * Tests pin down a byte buffer with a cursor: Write overwrites from the cursor and grows the
 * buffer only past its old end, Append always adds at the end whatever the cursor, and SetPosition
 * and Read keep the cursor within the bytes held.
 */
#include "core/capture_stream.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(CaptureStreamTest, WritesAtPositionReplaceAndExtend) {
    CaptureStream stream;
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 0);
    stream.Write("abcdef");
    EXPECT_EQ(stream.Position(), 6);
    stream.SetPosition(4);
    stream.Write("XYZ");  // replaces "ef", extends by one
    EXPECT_EQ(stream.View(), "abcdXYZ");
    stream.SetPosition(1);
    stream.Write("q");  // the size never shrinks
    EXPECT_EQ(stream.View(), "aqcdXYZ");
    EXPECT_EQ(stream.Size(), 7);
}

TEST(CaptureStreamTest, AppendGoesBehindEverythingWhereverThePositionIs) {
    CaptureStream stream;
    EXPECT_EQ(stream.Append("page one"), 0);
    stream.SetPosition(2);
    // Append returns 8, the size before appending, which is where View(8) starts, and leaves the
    // cursor at the new end, 16.
    EXPECT_EQ(stream.Append("page two"), 8);
    EXPECT_EQ(stream.View(), "page onepage two");
    EXPECT_EQ(stream.View(8), "page two");
    EXPECT_EQ(stream.Position(), 16);
}

TEST(CaptureStreamTest, ReadsAndPositionsStayInside) {
    CaptureStream stream;
    stream.Write("hello");
    stream.SetPosition(-3);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.Read(2), "he");
    EXPECT_EQ(stream.Read(100), "llo");
    EXPECT_EQ(stream.Read(1), "");
    stream.SetPosition(99);
    EXPECT_EQ(stream.Position(), 5);
    EXPECT_EQ(stream.View(6), "");
}

}  // namespace
}  // namespace quillmere
