/*
 * Tests CQWF_String, a growable text whose characters live in its own CQWF_Mem block of the
 * reported capacity, with a tag and an error code kept apart from the text. The checks cover how
 * the capacity grows, which assignments carry the tag, self-overlapping sources, hex output,
 * reversed-sign comparisons, backward searches counted from the end, C-locale formatting and the
 * state left after an allocation fails. Allocation failures are injected through
 * qwf::SetAllocFailureAfter, which must be reset to -1 before the next check.
 */
#include "framework/core/qwf_string.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

// An empty string starts at 20; a text gets at least its length plus the NUL. Appending 't' to
// nineteen needs 21 bytes, one short of 20, so it grows by the default 20 to 40. "x" plus 50 needs
// 52, a shortfall of 32, which exceeds 20, so the capacity becomes exactly 52. For c, a shortfall
// of 2 with growBy 100 gives 20 + 100 = 120.
TEST(String, CapacityFollowsTheGrowthRules)
{
    CQWF_String empty;
    EXPECT_EQ(empty.GetCapacity(), 20u);
    EXPECT_EQ(empty.GetLength(), 0u);
    EXPECT_STREQ(empty.GetBuffer(), "");

    CQWF_String nineteen("abcdefghijklmnopqrs");
    EXPECT_EQ(nineteen.GetCapacity(), 20u);
    CQWF_String twenty("abcdefghijklmnopqrst");
    EXPECT_EQ(twenty.GetCapacity(), 21u);

    nineteen.AppendChar('t');
    EXPECT_EQ(nineteen.GetCapacity(), 40u);
    EXPECT_STREQ(nineteen.GetBuffer(), "abcdefghijklmnopqrst");

    // A shortfall above 20 grows by exactly the shortfall (or growBy when larger).
    CQWF_String a("x");
    CQWF_String big(std::string(50, 'y').c_str());
    a.Append(big, 0);
    EXPECT_EQ(a.GetCapacity(), 52u);
    EXPECT_EQ(a.GetLength(), 51u);
    CQWF_String b(std::string(17, 'x').c_str());
    b.Append(CQWF_String("yy"), 0);
    EXPECT_EQ(b.GetCapacity(), 20u);  // fits exactly with its NUL, no growth
    CQWF_String c(std::string(19, 'c').c_str());
    c.Append(CQWF_String("dd"), 100);
    EXPECT_EQ(c.GetCapacity(), 120u);

    // Copies keep the source's capacity and tag.
    c.SetTag(7);
    CQWF_String copy(c);
    EXPECT_EQ(copy.GetCapacity(), 120u);
    EXPECT_EQ(copy.GetTag(), 7u);
    EXPECT_STREQ(copy.GetBuffer(), c.GetBuffer());
    // The capacity is the string's own buffer block, which holds the characters.
    const CQWF_String& held = copy;
    EXPECT_EQ(held.GetMem().GetSize(), 120u);
    EXPECT_EQ(static_cast<const void*>(copy.GetMem().GetData()), static_cast<const void*>(copy.GetBuffer()));
}

TEST(String, AssignmentsAndTags)
{
    CQWF_String s("hello");
    s.SetTag(5);
    CQWF_String t("other");
    t.SetTag(9);
    // Plain assignment copies only the text, so s keeps its own tag 5.
    s = t;  // text only
    EXPECT_STREQ(s.GetBuffer(), "other");
    EXPECT_EQ(s.GetTag(), 5u);
    s.AssignString(t);  // text and tag
    EXPECT_EQ(s.GetTag(), 9u);
    s.Assign("abc");
    EXPECT_EQ(s.GetTag(), 9u);
    EXPECT_EQ(s.GetLength(), 3u);
    // A null source yields an empty string, not a failure.
    s.Assign(nullptr);
    EXPECT_STREQ(s.GetBuffer(), "");

    // Assigning a text that lies inside the string itself.
    CQWF_String self("abcdefghijklmnopqrstuvwxyz");
    // The source starts 20 bytes into the string's own buffer, so it must be read before that
    // buffer is overwritten.
    self.Assign(self.GetBuffer() + 20);
    EXPECT_STREQ(self.GetBuffer(), "uvwxyz");
    self = self;
    EXPECT_STREQ(self.GetBuffer(), "uvwxyz");
}

TEST(String, SetLengthGivesSpaces)
{
    // SetLength discards the old text and fills the new length with spaces. Length 5 fits in 20;
    // length 25 needs 26 bytes, so the capacity grows by 20 to 40.
    CQWF_String s("hello world");
    ASSERT_NE(s.SetLength(5), nullptr);
    EXPECT_STREQ(s.GetBuffer(), "     ");
    EXPECT_EQ(s.GetCapacity(), 20u);
    ASSERT_NE(s.SetLength(25), nullptr);
    EXPECT_EQ(s.GetCapacity(), 40u);
    EXPECT_EQ(std::string(s.GetBuffer()), std::string(25, ' '));
}

TEST(String, BytesHexAndDigits)
{
    CQWF_Mem block(6);
    std::memcpy(block.GetData(), "ab\0cd", 6);
    CQWF_String s;
    // AssignBytes stops at the first NUL, or at the given count if that comes first; a block
    // without a NUL is taken whole.
    s.AssignBytes(block);
    EXPECT_STREQ(s.GetBuffer(), "ab");
    s.AssignBytes(block, 1);
    EXPECT_STREQ(s.GetBuffer(), "a");
    CQWF_Mem noNul(3);
    std::memcpy(noNul.GetData(), "xyz", 3);
    s.AssignBytes(noNul);
    EXPECT_STREQ(s.GetBuffer(), "xyz");

    const uint8_t bytes[] = {0x0F, 0xA0};
    // Each byte becomes two upper-case hex digits, high nibble first.
    EXPECT_STREQ(s.AssignHex(bytes, 2), "0FA0");
    EXPECT_STREQ(s.AssignHex(nullptr, 0), "");  // no bytes: no digits
    // A null source with a nonzero count fails and returns nullptr, unlike the empty result for a
    // count of 0.
    EXPECT_EQ(s.AssignHex(nullptr, 2), nullptr);
    CQWF_Mem hexBlock(3);
    std::memcpy(hexBlock.GetData(), "\x01\xff\x10", 3);
    EXPECT_STREQ(s.AssignHex(hexBlock), "01FF10");
    EXPECT_STREQ(s.AssignHex(hexBlock, 1), "01");
    // A count beyond the block's size is clamped to the block, 3 bytes here.
    EXPECT_STREQ(s.AssignHex(hexBlock, 9), "01FF10");
    // Hex of the string's own bytes.
    CQWF_String own("AB");
    EXPECT_STREQ(own.AssignHex(own.GetBuffer(), 2), "4142");

    // Values 0 to 15 map to their hex digit; anything outside that range maps to '0'.
    EXPECT_EQ(std::string({CQWF_String::DigitChar(9), CQWF_String::DigitChar(15), CQWF_String::DigitChar(16),
                           CQWF_String::DigitChar(-1)}), "9F00");
}

TEST(String, GetAtIsSigned)
{
    CQWF_String s("a\xe9");
    // Characters come back as signed chars, so 0xE9 reads as -23. The NUL position and any index
    // past the end both give 0.
    EXPECT_EQ((std::vector<int>{s.GetAt(0), s.GetAt(1), s.GetAt(2), s.GetAt(100)}), (std::vector<int>{'a', -23, 0, 0}));
}

TEST(String, AppendInsertDelete)
{
    CQWF_String s("ab");
    s += "cd";
    s += CQWF_String("ef");
    s += 'g';
    EXPECT_STREQ(s.GetBuffer(), "abcdefg");
    s.Append(s, 0);  // appending to itself
    EXPECT_STREQ(s.GetBuffer(), "abcdefgabcdefg");

    CQWF_String t("hello");
    t.Insert(0, CQWF_String(">"));
    EXPECT_STREQ(t.GetBuffer(), ">hello");
    t.InsertChar(3, '-');
    EXPECT_STREQ(t.GetBuffer(), ">he-llo");
    // The text has length 7, so inserting at 10 first pads three spaces, giving length 11.
    t.Insert(10, CQWF_String("X"));  // past the end: the gap is spaces
    EXPECT_STREQ(t.GetBuffer(), ">he-llo   X");
    EXPECT_EQ(t.GetLength(), 11u);
    t.Insert(2, t);
    EXPECT_STREQ(t.GetBuffer(), ">h>he-llo   Xe-llo   X");

    CQWF_String d("abcdef");
    d.Delete(1, 2);
    EXPECT_STREQ(d.GetBuffer(), "adef");
    // A count running past the end is clamped; a start past the end, or a count of 0, changes
    // nothing.
    d.Delete(2, 100);
    EXPECT_STREQ(d.GetBuffer(), "ad");
    d.Delete(5, 1);
    d.Delete(0, 0);
    EXPECT_STREQ(d.GetBuffer(), "ad");

    CQWF_String l("left");
    l.SetTag(3);
    CQWF_String joined = l + "-" + CQWF_String("right") + '!';
    EXPECT_STREQ(joined.GetBuffer(), "left-right!");
    EXPECT_STREQ(("pre" + l).GetBuffer(), "preleft");
}

TEST(String, PiecesAndCase)
{
    CQWF_String s("abcdefg");
    std::vector<std::string> pieces;
    // With forward false, Mid's start counts back from the last character and the piece ends
    // there. For Mid(5, 10, false) that is index 7 - 1 - 5 = 1 ('b'), clamped at the front to
    // "ab".
    for (const CQWF_String& p : {s.Left(3), s.Left(30), s.Right(2), s.Right(30), s.Mid(2, 3), s.Mid(2, 3, false), s.Mid(0, 2, false),
                                 s.Mid(5, 10), s.Mid(5, 10, false), s.Mid(50, 10)})
        pieces.push_back(p.GetBuffer());
    EXPECT_EQ(pieces, (std::vector<std::string>{"abc", "abcdefg", "fg", "abcdefg", "cde", "cde", "fg", "fg", "ab", ""}));
    EXPECT_STREQ(s.Reverse(), "gfedcba");

    CQWF_String u("abz{`\xe9Z");
    // Only ASCII a to z change case; '{', '`' and 0xE9 stay as they are.
    u.MakeUpper();
    EXPECT_STREQ(u.GetBuffer(), "ABZ{`\xe9Z");

    CQWF_String t("  \tab  ");
    // Only spaces are trimmed, so the tab stops TrimLeft.
    t.TrimRight();
    EXPECT_STREQ(t.GetBuffer(), "  \tab");
    t.TrimLeft();
    EXPECT_STREQ(t.GetBuffer(), "\tab");
    CQWF_String spaces("    ");
    spaces.TrimRight();
    EXPECT_STREQ(spaces.GetBuffer(), "");
    EXPECT_EQ(spaces.GetLength(), 0u);
    CQWF_String both("  x y  ");
    EXPECT_STREQ(both.Trim(), "x y");
}

// Compare returns 1 when this string sorts first. For example "B" against "a" gives 1 because 'B'
// (66) is below 'a' (97). CompareNoCase turns that into 'b' against 'a', giving -1. A shorter
// prefix sorts first.
TEST(String, CompareHasTheReversedSign)
{
    CQWF_String abc("abc"), abd("abd"), ab("ab");
    CQWF_String B("B");
    // The last but one compares unsigned bytes.
    EXPECT_EQ((std::vector<int>{abc.Compare(abd), abd.Compare(abc), ab.Compare(abc), abc.Compare(ab), abc.Compare("abc"),
                                B.Compare("a"), B.CompareNoCase("a"), CQWF_String("abc").CompareNoCase("ABC"),
                                CQWF_String("\xe9").Compare("z"), CQWF_String("a").Compare('a')}),
              (std::vector<int>{1, -1, 1, -1, 0, 1, -1, 0, -1, 0}));
    EXPECT_TRUE(abc == "abc");
    EXPECT_TRUE(abc != "abd");

    // Non-const comparisons clear an older error; const ones work on const strings.
    CQWF_String e("x");
    e.SetError(5);
    e.Compare("x");
    EXPECT_FALSE(e.HasError());
    const CQWF_String& constRef = abc;
    EXPECT_EQ(constRef.Compare(abd), 1);
}

// A backward result is the length minus the match length minus the match's index. For the "ab" at
// index 2 of t, that is 8 - 2 - 2 = 4. The backward start offset excludes matches closer to the
// end than it.
TEST(String, FindForwardAndBackward)
{
    CQWF_String s("a>b>c");
    CQWF_String t("xxabyyab");
    // Backward finds count from the end: the last ">" of s, at 3, is 1 from the end.
    EXPECT_EQ((std::vector<int64_t>{s.Find(">"), s.Find(">", 2), s.Find(">", 0, false), s.FindChar('a', 0, false),
                                s.FindChar('c', 1, false), s.Find("x"), s.Find(">", 5), t.Find(CQWF_String("ab"), 0, false),
                                t.Find("ab", 1, false), t.Find("ab", 3)}),
              (std::vector<int64_t>{1, 3, 1, 4, -1, -1, -1, 0, 4, 6}));
}

TEST(String, FormatIsSelfSafeAndUsesTheCLocale)
{
    CQWF_String s;
    EXPECT_STREQ(s.Format("%d-%s-%.2f", 42, "x", 1.5), "42-x-1.50");
    // Formatting to an empty text still returns a non-null buffer.
    EXPECT_TRUE(s.GetLength() == 9u && s.Format("%s", "") && s.GetLength() == 0u);  // an empty result is text too
    CQWF_String self("abcdefghijklmnopqrstuvwxyz0123456789");
    // Both arguments point into the buffer being rewritten, so the output is built before it
    // replaces the text.
    self.Format("[%s|%s]", self.GetBuffer(), self.GetBuffer() + 30);
    EXPECT_STREQ(self.GetBuffer(), "[abcdefghijklmnopqrstuvwxyz0123456789|456789]");
    EXPECT_EQ(self.GetLength(), 45u);

    // setlocale returns null when the locale is not installed, and the check is then skipped.
    // Format keeps the '.' decimal point either way.
    const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (old) {
        CQWF_String n;
        n.Format("%.1f", 2.5);
        EXPECT_STREQ(n.GetBuffer(), "2.5");
        std::setlocale(LC_NUMERIC, "C");
    }
}

TEST(String, AllocationFailureLeavesTheTextOrAnEmptyString)
{
    CQWF_String t("abcdefghijklmnopqrs");
    CQWF_String more("tuv");
    // Appending 3 characters to 19 needs 23 bytes, above the capacity of 20, so the injected
    // failure hits the growth. The old text and buffer are kept.
    qwf::SetAllocFailureAfter(0);
    EXPECT_EQ(t.Append(more, 0), nullptr);
    qwf::SetAllocFailureAfter(-1);
    EXPECT_EQ(t.GetError(), QWF_ERR_MEMORY);
    EXPECT_STREQ(t.GetBuffer(), "abcdefghijklmnopqrs");

    qwf::SetAllocFailureAfter(0);
    EXPECT_EQ(t.SetLength(100), nullptr);
    qwf::SetAllocFailureAfter(-1);
    EXPECT_STREQ(t.GetBuffer(), "abcdefghijklmnopqrs");

    qwf::SetAllocFailureAfter(0);
    // "new text" would fit in the current 20 bytes, yet the assignment still allocates. Its
    // failure drops the buffer, leaving capacity 0.
    t.Assign("new text");
    qwf::SetAllocFailureAfter(-1);
    EXPECT_EQ(t.GetError(), QWF_ERR_MEMORY);
    EXPECT_EQ(t.GetLength(), 0u);
    EXPECT_EQ(t.GetCapacity(), 0u);
    // Even without a buffer, reads fall back to an empty text rather than null.
    ASSERT_NE(t.GetBuffer(), nullptr);  // a string without a buffer still reads as ""
    EXPECT_STREQ(t.GetBuffer(), "");
    EXPECT_EQ(t.GetAt(0), 0);
    EXPECT_EQ(t.Compare(""), 0);
    // It recovers on the next assignment or append.
    t.Append(CQWF_String("ok"), 0);
    EXPECT_STREQ(t.GetBuffer(), "ok");
}
