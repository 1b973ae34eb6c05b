/*
 * Checks the framework's core rules against the platform's numbering: error numbers and
 * descriptions, checked division, reference casts, the component registry, variant conversions and
 * the descriptor owner. Each failing case runs inside a lambda given to ErrorNumberOf, which
 * yields the number of the Error raised, so the tests compare numbers rather than messages. The
 * registry test changes global state and undoes it at its end with Unregister and ClearRunning.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "velmora/framework/components.h"
#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/object.h"
#include "velmora/framework/testing/error_capture.h"
#include "velmora/framework/unique_fd.h"
#include "velmora/framework/variant.h"

namespace velmora {
namespace {

// Circle derives from Shape and Text does not, so a Circle passes Is<Shape> and fails As<Text>.
struct Shape : virtual Object {
  static constexpr const char* kComponentName = "Shape";
};
struct Circle : Shape {};
struct Text : virtual Object {};

using velmora::testing::ErrorNumberOf;

TEST(Errors, PlatformNumbersCarryTheirStandardDescriptions) {
  const struct {
    Error error;
    int32_t number;
    const char* description;
  } cases[] = {
      {Error::InvalidCall(), 5, "Invalid procedure call or argument"},
      {Error::Overflow(), 6, "Overflow"},
      {Error::SubscriptOutOfRange(), 9, "Subscript out of range"},
      {Error::DivisionByZero(), 11, "Division by zero"},
      {Error::TypeMismatch(), 13, "Type mismatch"},
      {Error::FileNotFound(), 53, "File not found"},
      {Error::ObjectNotSet(), 91, "Object variable or With block variable not set"},
      {Error::CannotCreate(), 429, "ActiveX component can't create object"},
      {Error::Cancel(), static_cast<int32_t>(0x80004004u), "Cancel"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.number(), c.number);
    EXPECT_EQ(c.error.description(), c.description);
  }
  // Cast to int32_t, the unsigned cancel constant becomes negative. Description text alone does
  // not make a cancel: an error numbered 1 that reads "Cancelled" is not one.
  EXPECT_EQ(Error::Cancel().number(), -2147467260);
  EXPECT_TRUE(Error::Cancel().IsCancel());
  EXPECT_FALSE(Error(1, "Cancelled").IsCancel());
}

TEST(Errors, CheckedDivisionRaisesElevenOnZero) {
  EXPECT_DOUBLE_EQ(CheckedDivide(6.0, 3.0), 2.0);
  EXPECT_EQ(ErrorNumberOf([] { CheckedDivide(1.0, 0.0); }), 11);
  // A divisor of -0.0 compares equal to zero, so it raises 11 like 0.0.
  EXPECT_EQ(ErrorNumberOf([] { CheckedDivide(0.0, -0.0); }), 11);
}

TEST(References, EmptyRaises91AndCastsFollowThePlatform) {
  Ref<Shape> nothing;
  EXPECT_TRUE(nothing.IsNothing());
  // Get on an empty reference raises 91; As to a type the object lacks raises 13.
  EXPECT_EQ(ErrorNumberOf([&] { nothing.Get(); }), 91);

  Ref<Object> circle = MakeRef<Circle>();
  EXPECT_TRUE(Is<Shape>(circle));
  EXPECT_FALSE(Is<Text>(circle));
  EXPECT_FALSE(As<Shape>(circle).IsNothing());
  EXPECT_EQ(ErrorNumberOf([&] { As<Text>(circle); }), 13);
  // Casting Nothing gives Nothing, not an error.
  EXPECT_TRUE(As<Shape>(Ref<Object>()).IsNothing());
  // As returns a reference to the same object, so it compares equal to the original.
  EXPECT_TRUE(As<Shape>(circle) == circle);
}

TEST(Components, NewCreateAndGetObjectRaise429WhenAbsent) {
  EXPECT_EQ(ErrorNumberOf([] { New<Shape>(); }), 429);
  EXPECT_EQ(ErrorNumberOf([] { GetObject("Velmora.NotRunning"); }), 429);

  // Names match without regard to case: "SHAPE" and "velmora.test" find entries registered as
  // "Shape" and "Velmora.Test".
  Components::Register("Shape", [] { return std::make_shared<Circle>(); });
  EXPECT_TRUE(Is<Circle>(New<Shape>()));
  EXPECT_TRUE(Is<Circle>(CreateObject("SHAPE")));
  // A factory that gives the wrong kind of object is a type mismatch at New<T>.
  Components::Register("Shape", [] { return std::make_shared<Text>(); });
  EXPECT_EQ(ErrorNumberOf([] { New<Shape>(); }), 13);
  // A factory that throws surfaces as 429, not as its own exception.
  Components::Register("Shape", []() -> std::shared_ptr<Object> { throw std::runtime_error("no"); });
  EXPECT_EQ(ErrorNumberOf([] { New<Shape>(); }), 429);
  // Removing the entry leaves no "Shape" factory behind for later tests.
  Components::Unregister("Shape");

  auto running = MakeRef<Circle>();
  Components::SetRunning("Velmora.Test", running);
  EXPECT_TRUE(GetObject("velmora.test") == running);
  Components::ClearRunning("Velmora.Test");
  EXPECT_EQ(ErrorNumberOf([] { GetObject("Velmora.Test"); }), 429);
}

TEST(Variants, ConversionsFollowThePlatform) {
  // The decimal separator is fixed as '.' while dot is in scope, so "1.5E2" and 0.001 parse and
  // print the same everywhere.
  ScopedDecimalSeparator dot('.');
  EXPECT_EQ(Variant(true).ToInt16(), -1);
  // Halves go to the even integer: 2.5 gives 2 and 3.5 gives 4.
  EXPECT_EQ(Variant(2.5).ToInt16(), 2);
  EXPECT_EQ(Variant(3.5).ToInt32(), 4);
  EXPECT_EQ(Variant("12").ToInt16(), 12);
  EXPECT_DOUBLE_EQ(Variant(" 1.5E2 ").ToDouble(), 150.0);
  EXPECT_EQ(Variant().ToString(), "");
  EXPECT_EQ(Variant(int16_t{7}).ToString(), "7");
  EXPECT_EQ(Variant(0.001).ToString(), "0.001");
  EXPECT_TRUE(Variant("true").ToBool());
  EXPECT_FALSE(Variant("0").ToBool());
  EXPECT_EQ(ErrorNumberOf([] { Variant("abc").ToDouble(); }), 13);
  // 40000 lies outside the int16_t range, so the conversion raises 6.
  EXPECT_EQ(ErrorNumberOf([] { Variant(40000.0).ToInt16(); }), 6);
  EXPECT_EQ(ErrorNumberOf([] { Variant(Ref<Object>(MakeRef<Circle>())).ToString(); }), 13);
  EXPECT_TRUE(Variant().ToObject().IsNothing());
}

TEST(Variants, ArraysAreCopiedByValue) {
  // The array holds two items with a lower bound of 1; the copy b keeps that bound.
  Variant a(VariantArray{{Variant(1), Variant(2)}, 1});
  Variant b = a;
  b.ToArray().items[0] = Variant(99);
  EXPECT_EQ(a.ToArray().items[0].ToInt32(), 1);
  EXPECT_EQ(b.ToArray().lowerBound, 1);
}

// A descriptor is closed exactly once, by its last owner: a moved-from owner that
// closed it too would close whatever file the number is given to next.
TEST(UniqueFds, TheLastOwnerClosesTheDescriptorOnce) {
  // fcntl with F_GETFD returns -1 for a descriptor that is not open, so this tells whether fd is
  // still open.
  auto open = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
  int fd = -1;
  {
    UniqueFd first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    fd = first.get();
    ASSERT_TRUE(open(fd));
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first);
    UniqueFd third;
    third = std::move(second);
    EXPECT_EQ(third.get(), fd);
    { UniqueFd gone(std::move(first)); }  // an empty owner closes nothing
    EXPECT_TRUE(open(fd));
  }
  // third was the last owner; leaving the block destroyed it and closed fd.
  EXPECT_FALSE(open(fd));
  UniqueFd kept(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  // release hands the number back and empties kept, so destroying the owner moved from kept leaves
  // the descriptor open; the test closes it itself.
  const int released = kept.release();
  { UniqueFd empty(std::move(kept)); }
  EXPECT_TRUE(open(released));
  ::close(released);
}

}  // namespace
}  // namespace velmora
