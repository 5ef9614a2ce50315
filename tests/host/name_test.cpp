// Object names: each object reads the name it was given last, whatever was given to others
// before or after it, renamed or destroyed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PelSG.h"

namespace {

struct Naming {
  int object;  // which of the objects is named
  std::string name;
};

struct NameCase {
  const char* name;
  std::vector<Naming> namings;
  std::vector<std::string> names;  // what the objects read at the end
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// clang-format off
const NameCase kNameCases[] = {
    {"never_named", {}, {"", "", ""}},
    {"a_run_of_one_name", {{0, "Car"}, {1, "Car"}, {2, "Car"}}, {"Car", "Car", "Car"}},
    {"renaming_one_of_a_run", {{0, "Car"}, {1, "Car"}, {1, "Wheel"}}, {"Car", "Wheel", ""}},
    {"a_name_again_after_another", {{0, "Car"}, {1, "Wheel"}, {2, "Car"}}, {"Car", "Wheel", "Car"}},
    {"named_after_itself", {{0, "Car"}, {0, "Car"}}, {"Car", "", ""}},
    {"unnamed_by_the_empty_name", {{0, "Car"}, {1, "Car"}, {0, ""}}, {"", "Car", ""}},
    {"long_names", {{0, std::string(100, 'x')}, {2, std::string(100, 'x')}, {1, std::string(99, 'x')}},
     {std::string(100, 'x'), std::string(99, 'x'), std::string(100, 'x')}},
};
// clang-format on

class ObjectNames : public testing::TestWithParam<NameCase> {};

TEST_P(ObjectNames, EachReadsItsLastName) {
  const NameCase& c = GetParam();
  std::vector<std::unique_ptr<sglGroup>> objects;
  for (int i = 0; i < 3; ++i) objects.push_back(std::make_unique<sglGroup>());
  for (const Naming& n : c.namings) objects[static_cast<size_t>(n.object)]->setName(n.name);
  for (size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(objects[i]->getName(), c.names[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Host, ObjectNames, testing::ValuesIn(kNameCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A name taken from another object (as an importer names a child after its parent) stays when
// that object is renamed or goes, and naming an object after itself keeps its name.
TEST(ObjectNames, ANameTakenFromAnotherOutlivesIt) {
  auto parent = std::make_unique<sglGroup>();
  sglGeode child;
  parent->setName("Parent");
  child.setName(parent->getName());
  parent->setName(parent->getName());
  EXPECT_EQ(parent->getName(), "Parent");
  parent->setName("Renamed");
  EXPECT_EQ(child.getName(), "Parent");
  child.setName(parent->getName());
  parent.reset();
  EXPECT_EQ(child.getName(), "Renamed");
  child.setName(child.getName());
  EXPECT_EQ(child.getName(), "Renamed");
}

}  // namespace
