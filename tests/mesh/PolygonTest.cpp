// Polygon corners and normals, and the order a PolygonList keeps.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "mesh/PolygonList.h"

namespace {

Polygon MakePolygon(std::initializer_list<Vector3> corners) {
  Polygon polygon;
  for (const Vector3& corner : corners) polygon.AddVertex(corner);
  return polygon;
}

std::string SixDecimals(const Vector3& v) {
  char text[128];
  std::snprintf(text, sizeof text, "%.6f,%.6f,%.6f", v.x, v.y, v.z);
  return text;
}

TEST(PolygonTest, StartsEmptyAsOuter) {
  const Polygon polygon;
  EXPECT_STREQ(polygon.item, "Outer");
  EXPECT_EQ(polygon.flags, 0);
  EXPECT_EQ(polygon.vertexCount, 0);
  EXPECT_TRUE(polygon.Vertices().empty());
  EXPECT_TRUE(polygon.normal.Equals(Vector3(0, 0, 0)));
  EXPECT_TRUE(polygon.textureU.Equals(Vector3(0, 0, 0)));
}

TEST(PolygonTest, KeepsCornersInOrderPastFour) {
  Polygon polygon;
  for (int i = 0; i < 7; ++i) polygon.AddVertex(Vector3(i, 10 * i, 100 * i));
  const Polygon copy = polygon;
  for (const Polygon* p : {static_cast<const Polygon*>(&polygon), &copy}) {
    ASSERT_EQ(p->vertexCount, 7);
    ASSERT_EQ(p->Vertices().size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(p->Vertex(i).Equals(Vector3(i, 10 * i, 100 * i))) << i;
  }
}

TEST(PolygonTest, NormalOfTheFirstThreeCornersHasFloatLength) {
  Polygon triangle = MakePolygon({{0, 0, 0}, {32, 0, -40}, {32, 32, -27}});
  triangle.ComputeNormal();
  // The raw normal is (1280, -416, 1024); with a double-precision length the z would read 0.605501.
  EXPECT_EQ(SixDecimals(triangle.normal), "0.756876,-0.245985,0.605500");
}

TEST(PolygonTest, NormalIgnoresCornersPastTheThird) {
  // The first three lie in z = 0, counter-clockwise from above; the rest of the outline is lifted.
  Polygon polygon = MakePolygon({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 3, 5}, {0, 2, 9}});
  polygon.ComputeNormal();
  EXPECT_EQ(polygon.normal.x, 0.0);
  EXPECT_EQ(polygon.normal.y, 0.0);
  EXPECT_EQ(polygon.normal.z, 1.0);
}

TEST(PolygonTest, FewerThanThreeCornersLeaveTheNormal) {
  Polygon polygon = MakePolygon({{0, 0, 0}, {1, 0, 0}});
  polygon.ComputeNormal();
  EXPECT_TRUE(polygon.normal.Equals(Vector3(0, 0, 0)));
  polygon.normal = Vector3(5, 6, 7);
  polygon.ComputeNormal();
  EXPECT_TRUE(polygon.normal.Equals(Vector3(5, 6, 7)));
}

struct DegenerateCase {
  const char* name;
  std::vector<Vector3> corners;
  Vector3 expected;
};

TEST(PolygonTest, DegenerateFirstCornersFallBackToTheOutline) {
  const DegenerateCase cases[] = {
      // First two corners coincide; the outline is a triangle of area 1/2 facing up.
      {"repeated corner", {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 0, 1}},
      // First three on one line along x; the fourth closes a rectangle facing -y.
      {"collinear start", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}}, {0, -1, 0}},
      // Every corner on one line, or all in one point: no area, no direction.
      {"segment", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {0, 0, 0}},
      {"point", {{0, 0, -16}, {0, 0, -16}, {0, 0, -16}, {0, 0, -16}}, {0, 0, 0}},
  };
  for (const DegenerateCase& c : cases) {
    SCOPED_TRACE(c.name);
    Polygon polygon;
    for (const Vector3& corner : c.corners) polygon.AddVertex(corner);
    polygon.ComputeNormal();
    EXPECT_EQ(polygon.normal.x, c.expected.x);
    EXPECT_EQ(polygon.normal.y, c.expected.y);
    EXPECT_EQ(polygon.normal.z, c.expected.z);
  }
}

TEST(PolygonTest, NormalsBeyondFloatRangeStayNumbers) {
  // The squared length underflows (1e-120) or overflows (1e120) float: a plain reciprocal would
  // give infinities and non-numbers, or a zero normal.
  for (const double size : {1e-30, 1e30}) {
    SCOPED_TRACE(size);
    Polygon triangle = MakePolygon({{0, 0, 0}, {size, 0, 0}, {0, size, 0}});
    triangle.ComputeNormal();
    EXPECT_EQ(triangle.normal.x, 0.0);
    EXPECT_EQ(triangle.normal.y, 0.0);
    EXPECT_NEAR(triangle.normal.z, 1.0, 1e-7);
  }
}

Polygon Named(const char* name) {
  Polygon polygon;
  std::strncpy(polygon.item, name, sizeof polygon.item - 1);
  return polygon;
}

std::string Names(const PolygonList& list) {
  std::string names;
  list.ForEach([&names](const Polygon& polygon) { names += polygon.item; });
  std::string byIndex;
  for (size_t i = 0; i < list.Size(); ++i) byIndex += list.At(i).item;
  EXPECT_EQ(names, byIndex) << "ForEach and At must agree on the order";
  return names;
}

TEST(PolygonListTest, PushFrontPutsThePolygonAtTheHead) {
  PolygonList list;
  EXPECT_TRUE(list.Empty());
  list.PushFront(Named("A"));
  Polygon& pushed = list.PushFront(Named("B"));
  EXPECT_STREQ(pushed.item, "B");
  EXPECT_EQ(&pushed, &list.At(0));
  EXPECT_EQ(Names(list), "BA");
  EXPECT_EQ(list.Size(), 2u);
}

TEST(PolygonListTest, PushChainReversesTheChain) {
  PolygonList list;
  list.PushChain({});
  EXPECT_TRUE(list.Empty());
  list.PushChain({Named("A"), Named("B"), Named("C")});
  EXPECT_EQ(Names(list), "CBA");

  PolygonList holdingC;
  holdingC.PushFront(Named("C"));
  holdingC.PushChain({});
  EXPECT_EQ(Names(holdingC), "C");
  holdingC.PushChain({Named("A"), Named("B")});
  EXPECT_EQ(Names(holdingC), "BAC");
}

TEST(PolygonListTest, PushChainKeepsCornersOfLargePolygons) {
  PolygonList list;
  PolygonChain chain(2);
  for (int i = 0; i < 6; ++i) chain[1].AddVertex(Vector3(i, 0, 0));
  list.PushFront(Named("X"));
  list.PushChain(std::move(chain));
  ASSERT_EQ(list.Size(), 3u);
  ASSERT_EQ(list.At(0).vertexCount, 6);
  EXPECT_EQ(list.At(0).Vertex(5).x, 5.0);
  EXPECT_EQ(list.At(1).vertexCount, 0);
  EXPECT_STREQ(list.At(2).item, "X");
}

}  // namespace
