// --confine as a conversion service uses it: an uploaded world may name any file by an
// absolute, "../", file: or escaped url, or through a symbolic link; only what lies below the
// confined folder (or a search-path folder) is read, the rest is said to be outside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "PelSG.h"
#include "process_runner.h"

namespace {

namespace fs = std::filesystem;
using test_process::run_pelvrml;
using test_process::run_pelvrml_with;
using test_process::write_text;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

void write_png(const std::string& file, std::uint8_t grey) {
  const std::vector<std::uint8_t> pixels(4 * 3, grey);
  ASSERT_TRUE(sglImageLoader::writeImageData(file, pixels.data(), 2, 2, 3));
}

std::string shape(const std::string& texture) {
  return "Shape { appearance Appearance { texture ImageTexture { url \"" + texture +
         "\" } } geometry Box {} }\n";
}

// upload/ (the confined folder): world.wrl, what it names; server/: what it must not reach.
class Confine : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = test_process::temp_dir();
    fs::create_directories(m_dir + "/upload/parts");
    fs::create_directories(m_dir + "/server");
    write_text(m_dir + "/server/secret.wrl", "#VRML V2.0 utf8\nShape { geometry Sphere {} }\n");
    write_png(m_dir + "/server/secret.png", 200);
    write_png(m_dir + "/upload/own.png", 100);
    write_text(m_dir + "/upload/parts/part.wrl", "#VRML V2.0 utf8\nShape { geometry Cone {} }\n");
    fs::create_symlink(m_dir + "/server/secret.png", m_dir + "/upload/link.png");
    fs::create_symlink("../server/secret.wrl", m_dir + "/upload/link.wrl");
    write_text(m_dir + "/upload/world.wrl", "#VRML V2.0 utf8\n" + shape("own.png") +
                                                shape("../server/secret.png") + shape("link.png") +
                                                shape(m_dir + "/server/secret.png") +
                                                "Inline { url \"parts/part.wrl\" }\n"
                                                "Inline { url \"file:..%2Fserver%2Fsecret.wrl\" }\n"
                                                "Inline { url \"link.wrl\" }\n");
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string upload(const std::string& name) const { return m_dir + "/upload/" + name; }
  std::vector<std::string> confined() const { return {"--confine", m_dir + "/upload"}; }
  std::string m_dir;
};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST_F(Confine, EveryCommandReadsOnlyWhatLiesInside) {
  const std::string out = m_dir + "/converted";
  fs::create_directories(out);
  // clang-format off
  const std::vector<std::vector<std::string>> commands = {
      {"import", upload("world.wrl")},
      {"convert", upload("world.wrl"), out + "/world.wrl"},
      {"render", upload("world.wrl"), m_dir + "/world.png"},
      {"check", upload("world.wrl")},
  };
  // clang-format on
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    const auto r = run_pelvrml(with(command, confined()));
    EXPECT_EQ(r.status, 0) << r.err;
    // The three Inlines: one read, two refused, each once.
    EXPECT_TRUE(
        contains(r.err, "Inline '" + upload("") +
                            "../server/secret.wrl' is outside the confined folder: skipped") ||
        contains(r.err, "Inline '" + upload("") +
                            "..%2Fserver%2Fsecret.wrl' is outside the confined folder: skipped"))
        << r.err;
    EXPECT_TRUE(contains(
        r.err, "Inline '" + upload("link.wrl") + "' is outside the confined folder: skipped"))
        << r.err;
    if (command[0] == "check") continue;  // the parser kit alone reads no texture
    for (const std::string& url : {std::string("../server/secret.png"), std::string("link.png"),
                                   m_dir + "/server/secret.png"})
      EXPECT_TRUE(contains(r.err, "Texture: " + url + " is outside the confined folder.")) << r.err;
    EXPECT_FALSE(contains(r.err, "own.png")) << r.err;
  }
  // What the conversion hands back: its own picture, none of the server's.
  EXPECT_EQ(test_process::files_in(out + "/Textures"), std::vector<std::string>{"own.jpg"});
  // Without --confine the same world reaches the server's files.
  const auto free = run_pelvrml({"import", upload("world.wrl")});
  EXPECT_EQ(free.status, 0);
  EXPECT_FALSE(contains(free.err, "outside the confined folder")) << free.err;
}

// The world itself outside (named so, or through a link): refused and never read.
TEST_F(Confine, AWorldOutsideIsRefused) {
  for (const std::string& world :
       {m_dir + "/server/secret.wrl", upload("link.wrl"), upload("../server/secret.wrl")}) {
    for (const std::string command : {"import", "check"}) {
      SCOPED_TRACE(command + " " + world);
      const auto r = run_pelvrml(with({command, world}, confined()));
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(contains(r.err, "outside the confined folder")) << r.err;
    }
    const auto converted = run_pelvrml(with({"convert", world, m_dir + "/out.wrl"}, confined()));
    EXPECT_EQ(converted.status, 1);
    EXPECT_TRUE(contains(converted.err, "outside the confined folder")) << converted.err;
    EXPECT_FALSE(fs::exists(m_dir + "/out.wrl"));
  }
}

// A search-path folder is inside too: a world there and the texture it names are read.
TEST_F(Confine, SearchPathFoldersAreInside) {
  fs::create_directories(m_dir + "/shared");
  write_png(m_dir + "/shared/stone.png", 50);
  write_text(upload("stone.wrl"), "#VRML V2.0 utf8\n" + shape("stone.png"));
  const auto r = run_pelvrml(
      with({"import", upload("stone.wrl"), "--search-path", m_dir + "/shared"}, confined()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\ntextures: 1\n")) << r.out;
  EXPECT_FALSE(contains(r.err, "outside")) << r.err;
}

TEST_F(Confine, TheConfinedFolderMustBeOne) {
  const std::vector<std::vector<std::string>> commands = {
      {"import", upload("world.wrl")},
      {"check", upload("world.wrl")},
      {"convert", upload("world.wrl"), m_dir + "/out.wrl"},
      {"render", upload("world.wrl"), m_dir + "/out.png"}};
  for (const std::vector<std::string>& command : commands)
    for (const std::string& no_folder : {m_dir + "/nowhere", upload("own.png")}) {
      const auto r = run_pelvrml(with(command, {"--confine", no_folder}));
      EXPECT_EQ(r.status, 2) << command[0];
      EXPECT_TRUE(contains(r.err, "--confine wants a folder, not '" + no_folder + "'")) << r.err;
    }
}

}  // namespace

// A name pelvrml looks up before the import (to say why it cannot be read) is judged as the
// import judges it: the search-path candidate "shared/../../server/x.wrl" lies outside, so
// whether a file is there changes nothing of what is said.
TEST_F(Confine, WhatLiesOutsideBehindTheSearchPathChangesNothing) {
  fs::create_directories(upload("work/deeper"));
  fs::create_directories(m_dir + "/shared/s");
  const std::string name = "../../server/probe.wrl";  // from upload/work/deeper: upload/server
  auto run = [&](const std::string& command) {
    const std::string work = upload("work/deeper");
    return run_pelvrml_with(with({command, name, "--search-path", m_dir + "/shared/s"}, confined()),
                            [work] { (void)chdir(work.c_str()); });
  };
  for (const std::string command : {"import", "check"}) {
    SCOPED_TRACE(command);
    const auto absent = run(command);
    write_text(m_dir + "/shared/../server/probe.wrl",
               "#VRML V2.0 utf8\nShape { geometry Box {} }\n");
    const auto present = run(command);
    fs::remove(m_dir + "/server/probe.wrl");
    EXPECT_EQ(absent.status, present.status);
    EXPECT_EQ(absent.err, present.err);
    EXPECT_FALSE(contains(present.err, "Box")) << present.err;
  }
}
