// The host log's one-message-per-object rule, and property identifiers.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "PelDoc.h"

namespace {

TEST(LogStream, EachObjectIsOneMessage) {
  std::vector<std::pair<int, std::string>> messages;
  // The sink holds a reference to the local vector, so it has to be taken out before the test
  // returns.
  sglOStream::setSink(
      [&](int level, const std::string& text) { messages.emplace_back(level, text); });
  {
    // The object lives in its own block because the message is complete only when it goes; the two
    // std::endl inside must not split it.
    sglOStream os(sglOStream::PrintLevelEnum(2));
    os.getOStream() << "\tLine " << 3 << std::endl
                    << "\t>>"
                    << "text" << std::endl;
  }
  {
    sglOStream os(4);
    os.getOStream() << "second\n";
  }
  { sglOStream silent(2); }
  // Resetting comes before the first ASSERT, which would leave the test early on failure with the
  // sink still set.
  sglOStream::resetSink();
  // Three objects give two messages, since the one nothing was written to delivers none.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].first, 2);
  EXPECT_EQ(messages[0].second, "\tLine 3\n\t>>text\n");
  EXPECT_EQ(messages[1], (std::pair<int, std::string>{4, "second\n"}));
}

TEST(PropertyIds, StablePerNameAndNeverZero) {
  CPelPropIDServer* server = GetPropIDServer();
  ASSERT_NE(server, nullptr);
  const std::uint32_t path = server->GetPropID("Texture.Map.Path");
  const std::uint32_t fov = server->GetPropID("Navigator.Camera.Fov");
  EXPECT_NE(path, 0u);
  EXPECT_NE(fov, 0u);
  EXPECT_NE(path, fov);
  EXPECT_EQ(GetPropIDServer()->GetPropID("Texture.Map.Path"), path);
  EXPECT_EQ(server->GetPropName(path), "Texture.Map.Path");
  // The empty name gets 0, the value that real identifiers never take.
  EXPECT_EQ(server->GetPropID(""), 0u);

  struct Refusing : CPelPropIDServer {
    std::uint32_t GetPropID(const std::string&) override { return 0; }
  } refusing;
  // The replacement server is a local object, so it must be uninstalled before the test ends.
  // Passing null brings back the earlier server with its identifiers intact, as the last check
  // shows.
  SetPropIDServer(&refusing);
  EXPECT_EQ(GetPropIDServer()->GetPropID("Texture.Map.Path"), 0u);
  SetPropIDServer(nullptr);
  EXPECT_EQ(GetPropIDServer()->GetPropID("Texture.Map.Path"), path);
}

TEST(PropertySets, HoldOnePropertyPerIdentifier) {
  CPelPropertySet set;
  auto* path = new CPelPropPath("/tex/wood.png");
  set.SetProperty("Texture.Map.Path", path);
  set.SetProperty("Texture.Map.Path", path);  // the same object again stays alive
  const std::uint32_t id = GetPropIDServer()->GetPropID("Texture.Map.Path");
  ASSERT_EQ(set.GetProperty(id), path);
  EXPECT_EQ(dynamic_cast<CPelPropPath*>(set.GetProperty(id))->GetPath(), "/tex/wood.png");
  EXPECT_EQ(dynamic_cast<CPelProp<bool>*>(set.GetProperty(id)), nullptr);

  // A second property under the same identifier replaces the first, so path is not used from here
  // on.
  set.SetProperty(id, new CPelPropNumerical<float>(0.5f));
  auto* fov = dynamic_cast<CPelPropNumerical<float>*>(set.GetProperty(id));
  ASSERT_NE(fov, nullptr);
  EXPECT_EQ(fov->GetValue(), 0.5f);
  set.SetProperty(id, nullptr);
  EXPECT_EQ(set.GetProperty(id), nullptr);
  EXPECT_EQ(set.GetCount(), 0u);
}

}  // namespace
